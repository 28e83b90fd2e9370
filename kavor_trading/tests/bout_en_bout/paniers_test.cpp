// Every basket in the history exactly once, at what it realised, through the real binary against the EA
// simulator: stop losses the broker hits between two statuses (the balance moves by the realised loss,
// far from the last floating profit) trip the scalper's session loss limit; a basket closed 4 s after
// STOP by a slow EA; a basket open at a kill and closed by the broker while the engine is down; a history
// another program holds for longer than SQLite's 5 s wait; a basket whose first BUY the EA refused.

#include "moteur_lance.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "bridge/commande.hpp"
#include "db/clotures_en_attente.hpp"
#include "db/db_path.hpp"
#include "db/history.hpp"
#include "db/sqlite.hpp"

namespace {

namespace fs = std::filesystem;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;
using kavor_trading::db::TradeHistoryRow;
using namespace std::chrono_literals;

using bout_en_bout::attendre_que;

constexpr std::string_view ecoute_scalper = "🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active.";

class Paniers : public bout_en_bout::MoteurTest {
protected:
    void TearDown() override {
        if (ea) ea->arreter();
        MoteurTest::TearDown();
    }
    fs::path base() const { return kavor_trading::db::resolve_db_path(); }
    std::vector<TradeHistoryRow> lignes() const {
        auto r = kavor_trading::db::get_recent_trades(base(), 100);
        return r ? *r : std::vector<TradeHistoryRow>{};
    }
    bool attendre_lignes(std::size_t n, std::chrono::milliseconds delai = 10s) {
        return attendre_que([&] { return lignes().size() >= n; }, delai);
    }
    std::string integrite() const {
        auto connexion = kavor_trading::db::sqlite::Connexion::ouvrir(base(), 5000);
        if (!connexion) return connexion.error();
        auto requete = connexion->preparer("PRAGMA integrity_check");
        if (!requete) return requete.error();
        auto ligne = requete->avancer();
        return ligne && *ligne ? requete->texte(0) : std::string("pas de réponse");
    }
    // The scalper's EA, its timer loop running, with one position of 0.01 lot opened by hand.
    SimulateurEa& ea_scalper() {
        ea = std::make_unique<SimulateurEa>(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::Scalper,
                                            "XAUUSD_1");
        ea->definir_prix(2000.0, 2000.2);
        ouvrir_position();
        ea->ecrire_status();
        ea->demarrer(100ms);
        return *ea;
    }
    // Taken at once, or by the EA's own timer loop when it runs.
    void ouvrir_position() {
        const std::size_t avant = ea->positions().size();
        ASSERT_TRUE(bridge::envoyer_commande_dossier(ea->dossier(), "BUY", 0.01));
        (void)ea->traiter_commande();
        ASSERT_TRUE(attendre_que([&] { return ea->positions().size() == avant + 1; }));
    }
    void demarrer_scalper(std::string_view reglages = R"({"basket_sl_amount":1000.0,"basket_tp_amount":1000.0})") {
        ASSERT_EQ(requete(fmt::format(R"({{"type":"UPDATE_CONFIG","strategy":"scalper","config":{}}})", reglages))["success"],
                  true);
        ASSERT_EQ(requete(R"({"type":"START","strategy":"scalper"})")["success"], true);
        ASSERT_TRUE(journal_contient(ecoute_scalper)) << sortie();
        ASSERT_TRUE(ea->attendre_periodes(ea->periodes() + 10, 10s));
    }
    // The run has seen the EA's positions (its note is on disk, from the first fill).
    bool note_ecrite() const {
        return attendre_que([&] {
            auto notes = kavor_trading::db::lire_clotures(kavor_trading::db::chemin_clotures(base()));
            return notes && !notes->empty();
        });
    }

    std::unique_ptr<SimulateurEa> ea;
};

// Four stop losses of -4.40 (a floating -0.40 each time): four rows of -4.40, and the session's limit
// of -15 stops the run after the fourth; no fifth basket is opened.
TEST_F(Paniers, BrokerStopLossesAreRecordedAtTheirRealisedLossAndTripTheSessionLimit) {
    ea_scalper();
    lancer();
    demarrer_scalper(R"({"basket_sl_amount":1000.0,"basket_tp_amount":1000.0,"daily_loss_limit":-15.0})");
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        if (i > 1) ouvrir_position();
        ea->definir_prix(1999.6, 1999.8);  // floating -0.40
        ASSERT_TRUE(ea->attendre_periodes(ea->periodes() + 5, 10s));
        ea->cloturer_par_courtier(-4.40);
        ea->definir_prix(2000.0, 2000.2);
        ASSERT_TRUE(attendre_lignes(static_cast<std::size_t>(i))) << sortie();
    }
    ASSERT_TRUE(journal_contient("Limite de perte de session atteinte (-17.60$ / limite -15.00$)")) << sortie();
    ASSERT_TRUE(journal_contient("🏁 [SCALPER DEMARREUR] Fin de la session KAVOR Scalper.")) << sortie();
    const auto rangs = lignes();
    ASSERT_EQ(rangs.size(), 4u);
    for (const auto& r : rangs) {
        EXPECT_NEAR(r.total_profit, -4.40, 1e-9);
        EXPECT_TRUE(r.is_emergency);
    }
    // The four BUYs are the test's own: the engine opened nothing.
    std::size_t achats = 0;
    for (const auto& c : ea->commandes_recues()) achats += c.action == "BUY" || c.action == "SELL";
    EXPECT_EQ(achats, 4u);
    EXPECT_EQ(integrite(), "ok");
}

// The EA takes STOP's CLOSE_ALL 4 s late, after the run's 2.5 s: the basket is recorded in this run, at
// the balance change, and once only, also after a restart and a START.
TEST_F(Paniers, ABasketAnEaClosesFourSecondsAfterStopIsRecordedOnce) {
    ea_scalper();
    lancer();
    demarrer_scalper();
    ASSERT_TRUE(note_ecrite());
    ea->definir_prix(1999.4, 1999.6);  // floating -0.80
    ASSERT_TRUE(ea->attendre_periodes(ea->periodes() + 5, 10s));
    const double solde = ea->solde();
    ea->definir_delai_commande(4s);
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
    ASSERT_TRUE(attendre_que([&] { return ea->positions().empty(); }, 15s)) << sortie();
    ASSERT_TRUE(attendre_lignes(1, 15s)) << sortie();
    const double realise = ea->solde() - solde;
    auto rangs = lignes();
    ASSERT_EQ(rangs.size(), 1u);
    EXPECT_NEAR(rangs[0].total_profit, realise, 1e-6);

    relancer();
    ea->definir_delai_commande(0ms);
    ASSERT_EQ(requete(R"({"type":"START","strategy":"scalper"})")["success"], true);
    ASSERT_TRUE(journal_contient(ecoute_scalper)) << sortie();
    ASSERT_TRUE(ea->attendre_periodes(ea->periodes() + 10, 10s));
    EXPECT_EQ(lignes().size(), 1u);
    EXPECT_EQ(integrite(), "ok");
}

// Killed with the basket open; the broker closes it at -2.00 meanwhile: the next start records it once
// from its note, at -2.00.
TEST_F(Paniers, ABasketOpenAtAKillAndClosedMeanwhileIsRecordedAtTheNextStart) {
    ea_scalper();
    lancer();
    demarrer_scalper();
    ASSERT_TRUE(note_ecrite());
    clients.clear();
    (void)moteur->terminer(5s);  // as a kill: no handler runs
    moteur.reset();
    ea->cloturer_par_courtier(-2.00);
    ASSERT_TRUE(ea->attendre_periodes(ea->periodes() + 3, 10s));
    ASSERT_TRUE(lignes().empty());

    lancer();
    ASSERT_TRUE(attendre_lignes(1)) << sortie();
    const auto rangs = lignes();
    ASSERT_EQ(rangs.size(), 1u);
    EXPECT_NEAR(rangs[0].total_profit, -2.00, 1e-9);
    EXPECT_EQ(rangs[0].strategy, "KAVOR Scalper Pro");
    relancer();
    EXPECT_EQ(lignes().size(), 1u);
    EXPECT_EQ(integrite(), "ok");
}

// Another program holds the history's write lock: the broker's close waits in the durable queue (one
// WARN), lands once the lock goes (one INFO), once.
TEST_F(Paniers, ABasketClosedWhileAnotherProgramHoldsTheHistoryLandsOnceItIsFree) {
    ea_scalper();
    lancer();
    demarrer_scalper();
    ASSERT_TRUE(note_ecrite());
    auto verrou = kavor_trading::db::sqlite::Connexion::ouvrir(base(), 0);
    ASSERT_TRUE(verrou);
    ASSERT_TRUE(verrou->executer("BEGIN IMMEDIATE;"));
    const auto pris = std::chrono::steady_clock::now();
    ea->cloturer_par_courtier(-3.10);
    ASSERT_TRUE(moteur->attendre_sortie("reste dans la file d'attente durable et sera réessayé", 20s)) << sortie();
    // Held 8 s in all, as a database browser would.
    ASSERT_TRUE(attendre_que([&] { return std::chrono::steady_clock::now() - pris >= 8s; }, 10s));
    EXPECT_TRUE(lignes().empty());
    ASSERT_TRUE(verrou->executer("COMMIT;"));
    ASSERT_TRUE(moteur->attendre_sortie("enregistré dans l'historique après", 20s)) << sortie();
    const auto rangs = lignes();
    ASSERT_EQ(rangs.size(), 1u);
    EXPECT_NEAR(rangs[0].total_profit, -3.10, 1e-9);
    EXPECT_EQ(lignes_journal("sera réessayé"), 1u);
    EXPECT_EQ(integrite(), "ok");
}

// The EA takes the scalper's first BUY and opens nothing; after 30 s of statuses without it the order
// is dropped, the next BUY fills lower and the broker closes the basket: its row has the fill's price,
// one position, and a life counted from the fill, not from the refused order 30 s earlier.
TEST_F(Paniers, ABasketAfterARefusedBuyIsRecordedAtTheFillAlone) {
    ea = std::make_unique<SimulateurEa>(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::Scalper,
                                        "XAUUSD_refus");
    // Rising one-minute candles, then a pullback under EMA 8 and a small rebound: the scalper buys.
    const auto minute = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
    std::vector<banc_essai::BougieSimulee> bougies;
    double c = 2000.0;
    for (std::int64_t i = 60; i > 0; --i, c += 0.1)
        bougies.push_back({std::chrono::duration_cast<std::chrono::seconds>((minute - std::chrono::minutes(i)).time_since_epoch()).count(),
                           c, c + 0.15, c - 0.05, c + 0.1, 10});
    ea->definir_bougies_m1(std::move(bougies));
    ea->definir_prix(c + 0.2, c + 0.4);
    ea->ecrire_status();
    ea->suivre_prix({{c + 0.2, c + 0.4}, {c, c + 0.2}, {c - 0.4, c - 0.2}, {c - 0.3, c - 0.1}});
    ea->refuser_ouvertures(1);
    lancer();
    ASSERT_EQ(requete(R"({"type":"UPDATE_CONFIG","strategy":"kavor_scalper","config":{"sr_filter_enabled":false,)"
                      R"("anti_exhaustion_filter":false,"max_basket_size":1,"duo_sniper_mode":false,)"
                      R"("basket_sl_amount":1000.0,"basket_tp_amount":1000.0}})")["success"],
              true);
    ea->demarrer(50ms);
    ASSERT_EQ(requete(R"({"type":"START"})")["success"], true);
    ASSERT_TRUE(ea->attendre_action("BUY", 20s)) << sortie();
    const auto refus = std::chrono::steady_clock::now();
    const std::size_t apres_refus = ea->commandes_recues().size();
    EXPECT_TRUE(ea->positions().empty());
    // A lower low and a rebound: the next BUY is sent and filled at c - 0.3, the refused one was at c - 0.1.
    ea->suivre_prix({{c - 0.6, c - 0.4}, {c - 0.5, c - 0.3}});

    // Held by the order in flight for 30 s of statuses, then dropped with its WARN; the scalper buys again.
    ASSERT_TRUE(moteur->attendre_sortie("pris par l'EA sans effet", 60s)) << sortie();
    EXPECT_GE(std::chrono::steady_clock::now() - refus, 29s);
    ASSERT_TRUE(ea->attendre_action("BUY", 30s, apres_refus)) << sortie();
    ASSERT_TRUE(attendre_que([&] { return ea->positions().size() == 1; })) << sortie();
    const auto rempli = std::chrono::steady_clock::now();
    const double prix_rempli = ea->positions()[0].prix_ouverture;
    ASSERT_TRUE(ea->attendre_periodes(ea->periodes() + 20, 10s));

    ea->cloturer_par_courtier(-1.25);
    ASSERT_TRUE(attendre_lignes(1, 20s)) << sortie();
    const auto vie = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - rempli).count();
    const auto rangs = lignes();
    ASSERT_EQ(rangs.size(), 1u);
    EXPECT_EQ(rangs[0].direction, "BUY");
    EXPECT_EQ(rangs[0].nb_positions, 1);
    EXPECT_NEAR(prix_rempli, c - 0.3, 1e-6);
    EXPECT_NEAR(rangs[0].avg_entry, prix_rempli, 1e-6);
    EXPECT_NEAR(rangs[0].total_profit, -1.25, 1e-9);
    EXPECT_LE(rangs[0].duration_secs, vie + 2) << vie;
    EXPECT_LT(rangs[0].duration_secs, 25) << vie;
    EXPECT_EQ(integrite(), "ok");
    std::size_t achats = 0;
    for (const auto& cmd : ea->commandes_recues()) achats += cmd.action == "BUY";
    EXPECT_EQ(achats, 2u);
}

}  // namespace
