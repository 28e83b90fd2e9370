// What the trade history says, through the real binary against the EA simulator: a reinforced basket
// with its mean entry and its whole life, a basket closed by STOP recorded once, the statistics
// from the rows, a basket whose CLOSE_ALL the EA took while the engine was dead recorded once at the
// next start, the gold sniper's daily breaker across STOP and START, and a grid chart whose folder
// goes away and comes back.

#include "moteur_lance.hpp"

#include <chrono>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "banc_essai/support/lecture_fichier.hpp"
#include "banc_essai/support/sous_wine.hpp"
#include "bridge/commande.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "db/clotures_en_attente.hpp"
#include "db/db_path.hpp"
#include "db/history.hpp"

namespace {

namespace fs = std::filesystem;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;
using kavor_trading::db::TradeHistoryRow;
using namespace std::chrono_literals;

using bout_en_bout::attendre_que;

class Enregistrements : public bout_en_bout::MoteurTest {
protected:
    void TearDown() override {
        for (auto& s : eas) s->arreter();
        MoteurTest::TearDown();
    }

    fs::path communs() const { return banc_essai::fichiers_communs_de(temp.roaming()); }

    SimulateurEa& nouvel_ea(TypeEa type, std::string instance) {
        eas.push_back(std::make_unique<SimulateurEa>(communs(), type, std::move(instance)));
        return *eas.back();
    }


    std::vector<TradeHistoryRow> lignes() const {
        auto r = kavor_trading::db::get_recent_trades(kavor_trading::db::resolve_db_path(), 100);
        return r ? *r : std::vector<TradeHistoryRow>{};
    }
    bool attendre_lignes(std::size_t n) {
        return attendre_que([&] { return lignes().size() >= n; });
    }

    fs::path dossier_session(std::string_view morceau) const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(temp.donnees() / "kavor_logs" / "sessions", ec)) {
            if (::commun::fichiers::texte_chemin(e.path().filename()).find(morceau) != std::string::npos) return e.path();
        }
        return {};
    }

    // --- The step EA, driven by hand: each status is written, then the engine's live line for it
    // is waited for.
    SimulateurEa& step() {
        if (!ea_step) {
            ea_step = &nouvel_ea(TypeEa::Step, "Step_1");
            ea_step->definir_symbole("Step Index");
            ea_step->definir_solde(1000.0);
            ea_step->definir_tendances("UP", "UP");
            ea_step->surcharger_status({{"m1_high_30", 1002.0}, {"m1_low_30", 998.0}});
            publier(999.0);
        }
        return *ea_step;
    }
    void publier(double bid) {
        ea_step->definir_prix(bid, bid + 0.02);
        ea_step->definir_heure(std::chrono::system_clock::now());
        ea_step->ecrire_status();
    }
    void pas(double bid) {
        publier(bid);
        ASSERT_TRUE(journal_contient(fmt::format("Bid: {:.2f} |", bid))) << sortie();
    }
    // Steps of `increment` from `depart` until the EA takes a command (at most `delai`).
    std::optional<banc_essai::CommandeRecue> pas_jusqua_commande(double& bid, double increment,
                                                                 std::chrono::milliseconds delai = 10s) {
        const auto limite = std::chrono::steady_clock::now() + delai;
        while (std::chrono::steady_clock::now() < limite) {
            bid += increment;
            pas(bid);
            // An order is written by a task of its own: it is taken at the price it was decided on.
            (void)attendre_que([&] { return fs::exists(ea_step->chemin_commande()); }, 250ms);
            if (auto c = ea_step->traiter_commande()) return c;
        }
        return std::nullopt;
    }
    void demarrer_step(std::string_view reglages) {
        step();
        lancer();
        ASSERT_EQ(requete(fmt::format(R"({{"type":"UPDATE_CONFIG","strategy":"step","config":{}}})", reglages))["success"],
                  true);
        ASSERT_EQ(requete(R"({"type":"SELECT_STRATEGY","strategy":"KavorStep"})")["strategy_key"], "KavorStep");
        ASSERT_EQ(requete(R"({"type":"START"})")["success"], true);
        ASSERT_TRUE(journal_contient("🎧 [STEP DEMARREUR] Moteur mathématique en écoute active...")) << sortie();
    }

    std::vector<std::unique_ptr<SimulateurEa>> eas;
    SimulateurEa* ea_step = nullptr;
};

// One position, a second one 0.9 lower two seconds later, the basket's take-profit: one row of two
// positions at the mean of both entries, over the basket's whole life. Then a new basket closed by
// STOP: recorded once, as the loop would. The statistics are those of the rows.
TEST_F(Enregistrements, BasketWithReinforcementThenBasketClosedByStop) {
    demarrer_step(R"({"cluster_mode":false,"duo_approach":"TENDANCE","duo_recovery_distance":0.3,)"
                  R"("duo_exit_mode":"CONSERVATEUR","cooldown_seconds":2,"single_pos_sl_amount":100.0,)"
                  R"("basket_sl_amount":100.0,"anti_stagnation_seconds":600,"anti_piege_seconds":600,)"
                  R"("trailing_profit_lock":false,"post_close_cooldown_seconds":0,"basket_tp_amount":0.35,)"
                  R"("target_profit_min":100.0,"session_profit_target":1000.0,"daily_loss_limit":-1000.0})");

    double bid = 999.0;
    auto entree = pas_jusqua_commande(bid, 0.05);
    ASSERT_TRUE(entree) << sortie();
    ASSERT_EQ(entree->action, "BUY") << entree->texte;
    const auto premiere_entree = std::chrono::steady_clock::now();
    ASSERT_EQ(step().positions().size(), 1u);
    const double a1 = step().positions()[0].prix_ouverture;

    // 0.9 below the entry, then a little lower at each step until the cooldown lets the second one go.
    bid = a1 - 0.9;
    pas(bid);
    auto renfort = pas_jusqua_commande(bid, -0.01);
    ASSERT_TRUE(renfort) << sortie();
    ASSERT_EQ(renfort->action, "BUY") << renfort->texte;
    ASSERT_EQ(step().positions().size(), 2u);
    const double a2 = step().positions()[1].prix_ouverture;
    EXPECT_GE(a1 - a2, 0.8);
    const double moyenne = (a1 + a2) / 2.0;

    // Back above the mean: the basket's take-profit.
    bid = moyenne + 0.05;
    auto sortie_panier = pas_jusqua_commande(bid, 0.01);
    ASSERT_TRUE(sortie_panier) << sortie();
    ASSERT_EQ(sortie_panier->action, "CLOSE_ALL") << sortie_panier->texte;
    const auto fin_panier = std::chrono::steady_clock::now();
    pas(bid + 0.01);
    ASSERT_TRUE(attendre_lignes(1)) << sortie();
    const TradeHistoryRow renforce = lignes().front();
    EXPECT_EQ(renforce.strategy, "KAVOR_STEP");
    EXPECT_EQ(renforce.direction, "BUY");
    EXPECT_EQ(renforce.nb_positions, 2);
    EXPECT_NEAR(renforce.avg_entry, moyenne, 1e-6);
    const auto vie = std::chrono::duration_cast<std::chrono::seconds>(fin_panier - premiere_entree).count();
    EXPECT_GE(renforce.duration_secs, std::max<std::int64_t>(vie, 2)) << "vie observée " << vie << " s";
    EXPECT_LE(renforce.duration_secs, vie + 2);
    EXPECT_GT(renforce.total_profit, 0.0);

    // A new basket from the middle of the 30-minute range, still open when STOP comes.
    bid = 998.95;
    pas(bid);
    auto deuxieme = pas_jusqua_commande(bid, 0.05);
    ASSERT_TRUE(deuxieme) << sortie();
    ASSERT_EQ(deuxieme->action, "BUY") << deuxieme->texte;
    pas(bid - 0.03);  // a floating loss of 0.03 x 0.1 x 100 (minus the spread)
    const double flottant = step().profit_flottant();
    ASSERT_LT(flottant, 0.0);
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
    // The EA takes the CLOSE_ALL (STOP's, then the step's own) and shows the basket gone.
    ASSERT_TRUE(attendre_que([&] {
        (void)step().traiter_commande();
        return step().positions().empty();
    })) << sortie();
    ASSERT_TRUE(journal_contient("🏁 [STEP DEMARREUR] Fin de la session KAVOR Step.")) << sortie();
    ASSERT_TRUE(attendre_lignes(2)) << sortie();
    ASSERT_TRUE(journal_contient("🛑 Moteur HFT arrêté. Retour au mode Veille Stricte."));
    const auto toutes = lignes();
    ASSERT_EQ(toutes.size(), 2u);
    const TradeHistoryRow& arret = toutes.front();
    EXPECT_EQ(arret.nb_positions, 1);
    EXPECT_EQ(arret.direction, "BUY");
    EXPECT_NEAR(arret.total_profit, flottant, 1e-6);
    EXPECT_TRUE(arret.is_emergency);
    const std::string journal = banc_essai::lire_fichier(dossier_session("_FIN_ARRET_MANUEL_") / "journal_session.log");
    std::size_t clotures = 0;
    for (std::size_t p = journal.find("Trade clôturé avec PnL"); p != std::string::npos;
         p = journal.find("Trade clôturé avec PnL", p + 1))
        ++clotures;
    EXPECT_EQ(clotures, 2u) << journal;

    // The statistics, and the same figures computed here from the rows as the database holds them.
    const auto stats = requete(R"({"type":"HISTORY_STATS_REQUEST"})")["stats"];
    std::set<std::string> champs;
    for (const auto& [cle, valeur] : stats.items()) champs.insert(cle);
    EXPECT_EQ(champs, (std::set<std::string>{"total_trades", "winning_trades", "losing_trades", "total_profit",
                                             "best_trade", "worst_trade", "win_rate_pct"}));
    const auto rangs = lignes();
    ASSERT_EQ(rangs.size(), 2u);
    double somme = 0.0, meilleur = -1e300, pire = 1e300;
    std::int64_t gagnants = 0, perdants = 0;
    for (const auto& r : rangs) {
        somme += r.total_profit;
        meilleur = std::max(meilleur, r.total_profit);
        pire = std::min(pire, r.total_profit);
        gagnants += r.total_profit > 0.0;
        perdants += r.total_profit <= 0.0;
    }
    ASSERT_EQ(gagnants, 1);  // the take-profit; the basket closed by STOP lost
    EXPECT_EQ(stats["total_trades"], 2);
    EXPECT_EQ(stats["winning_trades"], gagnants);
    EXPECT_EQ(stats["losing_trades"], perdants);
    EXPECT_NEAR(stats["total_profit"].get<double>(), somme, 1e-9);
    EXPECT_NEAR(stats["best_trade"].get<double>(), meilleur, 1e-9);
    EXPECT_NEAR(stats["worst_trade"].get<double>(), pire, 1e-9);
    EXPECT_NEAR(stats["win_rate_pct"].get<double>(), 100.0 * static_cast<double>(gagnants) / 2.0, 1e-9);
    EXPECT_NEAR(stats["best_trade"].get<double>(), renforce.total_profit, 1e-9);
    EXPECT_NEAR(stats["worst_trade"].get<double>(), flottant, 1e-6);
}

// A basket still open when STOP comes, for the strategies the step case above does not show: the EA
// takes STOP's CLOSE_ALL and the basket is one row, as the loop would have recorded it.
struct CasArret {
    std::string nom;
    TypeEa type;
    std::string demarrage;  // the START request
    std::string ecoute;     // the run's line once it reads the EA
    std::string strategie;  // the row's strategy
};

class ArretEnregistre : public Enregistrements, public ::testing::WithParamInterface<CasArret> {};

TEST_P(ArretEnregistre, ABasketOpenAtStopIsRecordedOnce) {
    const auto& cas = GetParam();
    auto& ea = nouvel_ea(cas.type, "Instance_1");
    ea.definir_prix(1000.0, 1000.2);
    ASSERT_TRUE(bridge::envoyer_commande_dossier(ea.dossier(), "BUY", 0.01));
    ASSERT_TRUE(ea.traiter_commande());
    ea.ecrire_status();
    ea.demarrer(100ms);
    lancer();
    ASSERT_EQ(requete(cas.demarrage)["success"], true);
    ASSERT_TRUE(journal_contient(cas.ecoute)) << sortie();
    ASSERT_TRUE(ea.attendre_periodes(ea.periodes() + 10, 10s));
    ASSERT_EQ(ea.positions().size(), 1u) << sortie();
    const double flottant = ea.profit_flottant();
    ASSERT_TRUE(lignes().empty());

    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
    ASSERT_TRUE(attendre_que([&] { return ea.positions().empty(); })) << sortie();
    ASSERT_TRUE(journal_contient("🛑 Moteur HFT arrêté. Retour au mode Veille Stricte.")) << sortie();
    ASSERT_TRUE(attendre_lignes(1)) << sortie();
    ASSERT_TRUE(ea.attendre_periodes(ea.periodes() + 10, 10s));
    const auto rangs = lignes();
    ASSERT_EQ(rangs.size(), 1u);
    EXPECT_EQ(rangs[0].strategy, cas.strategie);
    EXPECT_EQ(rangs[0].direction, "BUY");
    EXPECT_EQ(rangs[0].nb_positions, 1);
    EXPECT_NEAR(rangs[0].total_profit, flottant, 1e-6);
    EXPECT_TRUE(rangs[0].is_emergency);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, ArretEnregistre,
    ::testing::Values(CasArret{"scalper", TypeEa::Scalper, R"({"type":"START","strategy":"scalper"})",
                               "🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active.", "KAVOR Scalper Pro"},
                      CasArret{"blitz", TypeEa::Blitz, R"({"type":"START","strategy":"blitz"})",
                               "🎧 [BLITZ DEMARREUR] Moteur HFT en écoute active.", "RER Evazi Doradur"}),
    [](const auto& info) { return info.param.nom; });

// The engine sends CLOSE_ALL and dies before the EA takes it; the EA closes; at the next start the
// basket is recorded once, and a further restart records nothing more. No order goes out.
TEST_F(Enregistrements, CloseAllPendingAtAKillIsRecordedOnceAtTheNextStart) {
    demarrer_step(R"({"session_profit_target":1000.0})");
    double bid = 999.0;
    auto entree = pas_jusqua_commande(bid, 0.05);
    ASSERT_TRUE(entree) << sortie();
    ASSERT_EQ(step().positions().size(), 3u);
    const double ouverture = step().positions().front().prix_ouverture;
    pas(ouverture + 0.05);
    // The take-profit's CLOSE_ALL lies in the EA's slot, not taken.
    ASSERT_TRUE(attendre_que([&] { return fs::exists(step().chemin_commande()); })) << sortie();
    const double flottant = step().profit_flottant();
    const fs::path en_attente = kavor_trading::db::chemin_clotures(kavor_trading::db::resolve_db_path());
    ASSERT_TRUE(fs::exists(en_attente));
    ASSERT_TRUE(lignes().empty());

    // Killed before its basket could be recorded.
    (void)moteur->terminer(5s);
    EXPECT_NE(banc_essai::lire_fichier(step().chemin_commande()).find("CLOSE_ALL"), std::string::npos);
    ASSERT_TRUE(step().traiter_commande());
    ASSERT_TRUE(step().positions().empty());
    publier(ouverture + 0.07);

    relancer();
    ASSERT_TRUE(journal_contient("clôturé pendant l'arrêt du moteur enregistré")) << sortie();
    ASSERT_TRUE(attendre_lignes(1));
    auto rangs = lignes();
    ASSERT_EQ(rangs.size(), 1u);
    EXPECT_EQ(rangs[0].strategy, "KAVOR_STEP");
    EXPECT_EQ(rangs[0].nb_positions, 3);
    EXPECT_NEAR(rangs[0].total_profit, flottant, 1e-6);
    EXPECT_NEAR(rangs[0].avg_entry, ouverture, 1e-6);
    EXPECT_FALSE(step().traiter_commande());  // nothing traded at start-up
    // The session the kill cut short keeps its running name.
    EXPECT_FALSE(dossier_session("_EN_COURS").empty());

    relancer();
    EXPECT_EQ(lignes().size(), 1u);
    EXPECT_EQ(lignes_journal("clôturé pendant l'arrêt du moteur enregistré"), 0u);
    const auto reste = kavor_trading::db::lire_clotures(en_attente);
    ASSERT_TRUE(reste);
    EXPECT_TRUE(reste->empty());
}

// Trades of this UTC day took the gold sniper past its daily loss limit of 3: after STOP and START
// the breaker still holds and the impulse that would buy buys nothing.
TEST_F(Enregistrements, GoldDailyBreakerHoldsAcrossStopAndStart) {
    lancer();
    ASSERT_EQ(requete(R"({"type":"UPDATE_CONFIG","strategy":"gold","config":{"max_daily_loss_limit":-3.0}})")["success"],
              true);
    relancer();  // the gold sniper takes its settings at the process start
    const auto base = kavor_trading::db::resolve_db_path();
    for (double profit : {2.10, -7.90}) {
        kavor_trading::db::ClosedTrade t{.symbol = "XAUUSD", .strategy = "Doze Vedodi Zev", .direction = "BUY",
                                         .nb_positions = 1, .lot_size = 0.01, .avg_entry = 2000.0 + profit,
                                         .avg_exit = 2000.0, .total_profit = profit, .duration_secs = 3,
                                         .is_emergency = profit < 0.0};
        ASSERT_TRUE(kavor_trading::db::save_trade(base, t));
    }

    auto& gold = nouvel_ea(TypeEa::GoldSniper, "XAUUSD_gold");
    const std::int64_t maintenant =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count();
    std::vector<banc_essai::BougieSimulee> bougies;
    for (std::int64_t i = 0; i < 300; ++i) {
        const double c = i == 299 ? 2000.0 : (i % 2 ? 2001.0 : 1999.0);
        bougies.push_back({maintenant / 900 * 900 - 60 * (300 - i), c, c + 0.5, c - 0.5, c, 10});
    }
    gold.definir_bougies_m1(std::move(bougies));
    gold.definir_prix(2000.3, 2000.5);
    gold.ecrire_status();
    gold.demarrer(100ms);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const std::size_t avant = gold.commandes_recues().size();
        ASSERT_EQ(requete(R"({"type":"START","strategy":"gold"})")["success"], true);
        ASSERT_TRUE(journal_contient("📅 Résultat du jour repris de l'historique : -5.80$")) << sortie();
        ASSERT_TRUE(attendre_que([&] {
            return lignes_journal("✅ Historique décodé et indicateurs préchauffés ! (M1: 300") >= static_cast<std::size_t>(run + 1);
        })) << sortie();
        for (double b : {2000.4, 2000.5, 2000.6, 2000.7, 2000.8}) {
            gold.definir_prix(b, b + 0.2);
            ASSERT_TRUE(gold.attendre_periodes(gold.periodes() + 2, 5s));
        }
        ASSERT_TRUE(journal_contient("🛑 [SUPERVISEUR] Disjoncteur Général Actif : Limite de perte journalière atteinte."));
        for (std::size_t i = avant; i < gold.commandes_recues().size(); ++i) {
            EXPECT_NE(gold.commandes_recues()[i].action, "BUY");
            EXPECT_NE(gold.commandes_recues()[i].action, "SELL");
        }
        EXPECT_TRUE(gold.positions().empty());
        ASSERT_EQ(requete(R"({"type":"STOP"})")["success"], true);
        ASSERT_TRUE(attendre_que([&] { return lignes_journal("🛑 Arrêt du moteur Gold Sniper demandé.") >= static_cast<std::size_t>(run + 1); }));
        gold.definir_prix(2000.3, 2000.5);
    }
}

// A chart whose folder goes away ends its task; when the folder comes back with the EA's position
// 15.5 below its entry, the chart's new task takes its level back and adds the DCA level due.
TEST_F(Enregistrements, AGridChartFolderRemovedAndBackIsTradedAgain) {
    KAVOR_SAUTER_SOUS_WINE("wine ne retire le dossier qu'une fois sa surveillance fermée et ne la prévient pas");
    auto& grille = nouvel_ea(TypeEa::SmartGrid, "Volatility_75");
    grille.definir_symbole("Volatility 75 Index");
    grille.definir_prix(500.0, 500.5);
    grille.definir_bougies_m1(banc_essai::generer_bougies_m1(120, std::chrono::system_clock::now(), 500.0));
    grille.demarrer(100ms);
    lancer();
    // Every RSI gives a side at a threshold of 50.1: the chart enters on its first record.
    requete(R"({"type":"UPDATE_CONFIG","strategy":"grid","config":{"lot_size":0.3,"target_profit_min":500.0,)"
            R"("target_profit_max":500.0,"max_trades":8,"base_step_points":10.0,"rsi_entry_threshold":50.1,)"
            R"("trading_mode":"grid","spike_drop_pct":90.0,"max_drawdown_pct":99.0}})");
    ASSERT_EQ(requete(R"({"type":"START","strategy":"SmartGrid"})")["success"], true);
    ASSERT_TRUE(attendre_que([&] { return grille.positions().size() == 1; })) << sortie();
    ASSERT_TRUE(grille.attendre_periodes(grille.periodes() + 10, 10s));
    ASSERT_EQ(grille.positions().size(), 1u);
    const auto position = grille.positions().front();

    grille.arreter();
    fs::remove_all(grille.dossier());
    ASSERT_TRUE(journal_contient("❌ Canal de ticks fermé pour Volatility_75")) << sortie();

    // The folder is back, the price 15.5 against the position.
    const double ecart = 15.5;
    if (position.achat) {
        grille.definir_prix(position.prix_ouverture - ecart - 0.5, position.prix_ouverture - ecart);
    } else {
        grille.definir_prix(position.prix_ouverture + ecart, position.prix_ouverture + ecart + 0.5);
    }
    fs::create_directories(grille.dossier());
    grille.demarrer(100ms);
    ASSERT_TRUE(attendre_que([&] { return lignes_journal("Nouveau graphique détecté : 'Volatility_75'") == 2; }))
        << sortie();
    ASSERT_TRUE(attendre_que([&] { return grille.positions().size() == 2; })) << sortie();
    EXPECT_EQ(grille.positions()[1].achat, position.achat);
    EXPECT_TRUE(journal_contient("NOUVEAU PALIER DCA")) << sortie();
    ASSERT_TRUE(attendre_que([&] { return requete(R"({"type":"STATUS_REQUEST"})")["connection_state"] == "connected"; }));
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
}

}  // namespace
