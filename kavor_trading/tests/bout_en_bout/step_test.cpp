// The step strategy through the real binary against the EA simulator: entry, basket cashed in, trade
// record and journal, a settings change reaching the running engine, STOP with the step's own
// CLOSE_ALL; a session loss that ends the run by itself; and a take profit left unread by the EA,
// sent, journaled and recorded once.

#include "moteur_lance.hpp"

#include <chrono>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "banc_essai/support/lecture_fichier.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "db/db_path.hpp"
#include "db/history.hpp"

namespace {

namespace fs = std::filesystem;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;
using bout_en_bout::MoteurTest;
using namespace std::chrono_literals;

bool attendre_que(const std::function<bool()>& condition, std::chrono::milliseconds delai = 5s) {
    return bout_en_bout::attendre_que(condition, delai);
}

class StepTest : public MoteurTest {
protected:
    void SetUp() override {
        MoteurTest::SetUp();
        ea = std::make_unique<SimulateurEa>(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::Step, "Step_1");
        ea->definir_symbole("Step Index");
        ea->definir_solde(1000.0);
        ea->definir_tendances("UP", "UP");
        // The EA's 30-minute range: wide enough that the ramp below stays clear of its top.
        ea->surcharger_status({{"m1_high_30", 1002.0}, {"m1_low_30", 998.0}});
        publier(999.0);
    }
    void TearDown() override {
        if (ea) ea->arreter();
        MoteurTest::TearDown();
    }

    // The EA rewrites its status at `bid` (spread 0.02) with a newer file time.
    void publier(double bid) {
        ea->definir_prix(bid, bid + 0.02);
        ea->definir_heure(std::chrono::system_clock::now());
        ea->ecrire_status();
    }
    // One step of the scripted path: the status, then the engine's live line for it.
    void pas(double bid) {
        publier(bid);
        ASSERT_TRUE(journal_contient(fmt::format("Bid: {:.2f} |", bid))) << sortie();
    }

    fs::path dossier_session(std::string_view suffixe) const {
        for (const auto& e : fs::directory_iterator(temp.donnees() / "kavor_logs" / "sessions")) {
            if (::commun::fichiers::texte_chemin(e.path().filename()).ends_with(suffixe)) return e.path();
        }
        return {};
    }

    void demarrer_step() {
        lancer();
        EXPECT_EQ(requete(R"({"type":"SELECT_STRATEGY","strategy":"KavorStep"})")["strategy_key"], "KavorStep");
        EXPECT_EQ(requete(R"({"type":"START"})")["success"], true);
        ASSERT_TRUE(journal_contient("🎧 [STEP DEMARREUR] Moteur mathématique en écoute active...")) << sortie();
        EXPECT_TRUE(journal_contient("📁 [STEP DEMARREUR] Dossier MT5 actif connecté : " +
                                     ::commun::fichiers::texte_chemin(ea->dossier())));
    }

    std::unique_ptr<SimulateurEa> ea;
};

TEST_F(StepTest, EntryBasketReloadAndStopWithItsOwnCloseAll) {
    demarrer_step();

    // A steady rise: the momentum signal fires once the price is far enough from its anchor.
    std::optional<banc_essai::CommandeRecue> entree;
    for (int k = 0; k < 40 && !entree; ++k) {
        pas(999.0 + 0.05 * k);
        entree = ea->traiter_commande();
    }
    ASSERT_TRUE(entree) << sortie();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(entree->texte, m,
                                 std::regex(R"(\{"action":"BUY","count":3,"req_id":(\d+),"timestamp":(\d+),"volume":0\.1\})")))
        << entree->texte;
    const auto req_id = std::stoll(m[1]);
    const auto timestamp = std::stoll(m[2]);
    EXPECT_LE(req_id / 1000, timestamp);
    EXPECT_LE(timestamp - req_id / 1000, 1);
    // The first command of the run is the entry: no history was asked for.
    ASSERT_EQ(ea->commandes_recues().size(), 1u);
    ASSERT_EQ(ea->positions().size(), 3u);

    // Three positions up 0.05 each: +1.50 floating, the basket take-profit closes everything.
    const double prix_entree = ea->positions().front().prix_ouverture;
    pas(prix_entree + 0.05);
    ASSERT_TRUE(attendre_que([&] { return fs::exists(ea->chemin_commande()); })) << sortie();
    const auto sortie_panier = ea->traiter_commande();
    ASSERT_TRUE(sortie_panier);
    EXPECT_TRUE(std::regex_match(
        sortie_panier->texte,
        std::regex(R"(\{"action":"CLOSE_ALL","count":0,"req_id":\d+,"timestamp":\d+,"volume":0\.0\})")))
        << sortie_panier->texte;
    EXPECT_TRUE(ea->positions().empty());
    const double solde_apres = ea->solde();
    EXPECT_NEAR(solde_apres, 1001.5, 1e-6);
    pas(prix_entree + 0.06);

    // The basket reaches the trade history and the session journal.
    const auto base = kavor_trading::db::resolve_db_path();
    std::vector<kavor_trading::db::TradeHistoryRow> lignes;
    ASSERT_TRUE(attendre_que([&] {
        auto r = kavor_trading::db::get_recent_trades(base, 10);
        if (r) lignes = *r;
        return !lignes.empty();
    }));
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_EQ(lignes[0].strategy, "KAVOR_STEP");
    EXPECT_EQ(lignes[0].symbol, "Step Index");
    EXPECT_EQ(lignes[0].direction, "BUY");
    EXPECT_EQ(lignes[0].nb_positions, 3);
    EXPECT_NEAR(lignes[0].total_profit, 1.5, 1e-6);
    const fs::path session = dossier_session("_EN_COURS");
    ASSERT_FALSE(session.empty());
    // The session's lines reach its file from the journal's own writer, a moment after the loop.
    std::string journal_session;
    EXPECT_TRUE(attendre_que([&] {
        journal_session = banc_essai::lire_fichier(session / "journal_session.log");
        return journal_session.find("Clôture Position(s) Step") != std::string::npos;
    })) << journal_session;
    EXPECT_NE(journal_session.find(fmt::format("[TRADE] 🎯 [ORDRE DÉCLENCHÉ] Action: Buy {{ volume: 0.1, count: 3, "
                                               "req_id: {} }} | Explication: Tir Groupé BUY (3 positions x 0.10 lot) "
                                               "aligné sur impulsion haussière",
                                               req_id)),
              std::string::npos)
        << journal_session;
    EXPECT_NE(journal_session.find("Clôture Position(s) Step"), std::string::npos);
    EXPECT_NE(journal_session.find("[INFO] 💰 Solde de départ détecté et validé : 1000.00 $"), std::string::npos);

    // From here the EA runs on its own timer. A saved step record reaches the running engine at its
    // next reload, at most 2.5 s later: the thought line shows the new session target.
    ea->demarrer(50ms);
    const auto envoi = std::chrono::steady_clock::now();
    EXPECT_EQ(requete(R"({"type":"UPDATE_CONFIG","strategy":"step","config":{"session_profit_target":42.0}})")["success"],
              true);
    ASSERT_TRUE(moteur->attendre_sortie("Session: +1.50$ / 42.00$", 3s)) << sortie();
    std::cout << "[ mesure ] réglages step appliqués en "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - envoi).count()
              << " ms\n";

    // STOP: the run stops its engine and sends its own CLOSE_ALL, then ends ARRET_MANUEL with the
    // balance gained since the start. STOP's command and the run's race: the run waits for the slot
    // when STOP's is in it, STOP's replaces the run's when the EA has not taken it yet (same effect),
    // and the EA may take either first.
    const auto avant_stop = ea->commandes_recues().size();
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
    ASSERT_TRUE(journal_contient("🏁 [STEP DEMARREUR] Fin de la session KAVOR Step.")) << sortie();
    ASSERT_TRUE(journal_contient("🛑 Moteur HFT arrêté. Retour au mode Veille Stricte."));
    ASSERT_TRUE(attendre_que([&] { return !fs::exists(ea->chemin_commande()); }));
    const auto recues = ea->commandes_recues();
    ASSERT_GT(recues.size(), avant_stop) << sortie();
    ASSERT_LE(recues.size(), avant_stop + 2);
    const std::regex close_all_step(R"(\{"action":"CLOSE_ALL","count":0,"req_id":\d+,"timestamp":\d+,"volume":0\.0\})");
    std::size_t generiques = 0;
    for (std::size_t i = avant_stop; i < recues.size(); ++i) {
        EXPECT_EQ(recues[i].action, "CLOSE_ALL");
        if (recues[i].objet.contains("lot")) {
            ++generiques;
        } else {
            EXPECT_TRUE(std::regex_match(recues[i].texte, close_all_step)) << recues[i].texte;
        }
    }
    // At most one of each: neither side sends its CLOSE_ALL twice.
    EXPECT_LE(generiques, 1u);
    EXPECT_LE(recues.size() - avant_stop - generiques, 1u);
    EXPECT_TRUE(ea->positions().empty());
    EXPECT_FALSE(dossier_session("_FIN_ARRET_MANUEL_+1.50$").empty());

    // Nothing follows the end of the run.
    const auto limite = std::chrono::steady_clock::now() + 400ms;
    while (std::chrono::steady_clock::now() < limite) {
        EXPECT_FALSE(fs::exists(ea->chemin_commande()));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(ea->commandes_recues().size(), recues.size());
    EXPECT_EQ(lignes_journal("EXPORT_HISTORY"), 0u);
}

TEST_F(StepTest, SessionLossEndsTheRunWithItsWarning) {
    demarrer_step();
    pas(999.05);
    ea->definir_solde(980.0);  // 20 below the start: past the daily loss limit of 15
    pas(999.1);
    ASSERT_TRUE(journal_contient("🛑 [STEP DEMARREUR] Limite de Perte Session atteinte (-20.00$). Arrêt de sécurité."))
        << sortie();
    ASSERT_TRUE(journal_contient("🏁 [STEP DEMARREUR] Fin de la session KAVOR Step."));
    EXPECT_TRUE(journal_contient(" WARN kavor_trading::strategies::kavor_step::demarreur_du_moteur_de_kavor_step::demarreur: 🛑"));
    EXPECT_EQ(lignes_journal("Objectif de Session validé"), 0u);
    EXPECT_EQ(requete(R"({"type":"STATUS_REQUEST"})")["running"], false);
    const fs::path session = dossier_session("_FIN_ARRET_MANUEL_-20.00$");
    ASSERT_FALSE(session.empty());
    const std::string texte = banc_essai::lire_fichier(session / "journal_session.log");
    EXPECT_NE(texte.find("[WARN] Limite de perte de session atteinte (-20.00$)."), std::string::npos) << texte;
    EXPECT_NE(texte.find("Motif de Clôture       : STOP_LOSS_SESSION"), std::string::npos);
    EXPECT_FALSE(fs::exists(ea->chemin_commande()));
}

// The basket take-profit while the EA leaves its CLOSE_ALL unread: the statuses in between still show
// the basket in profit; the CLOSE_ALL in the slot is not rewritten, the close is journaled once and the
// basket is one row of the trade history.
TEST_F(StepTest, TakeProfitLeftUnreadIsSentOnceAndRecordedOnce) {
    demarrer_step();
    std::optional<banc_essai::CommandeRecue> entree;
    for (int k = 0; k < 40 && !entree; ++k) {
        pas(999.0 + 0.05 * k);
        entree = ea->traiter_commande();
    }
    ASSERT_TRUE(entree) << sortie();
    ASSERT_EQ(ea->positions().size(), 3u);
    const double prix_entree = ea->positions().front().prix_ouverture;
    pas(prix_entree + 0.05);
    ASSERT_TRUE(attendre_que([&] { return fs::exists(ea->chemin_commande()); })) << sortie();
    const std::string fermeture = banc_essai::lire_fichier(ea->chemin_commande());
    ASSERT_NE(fermeture.find(R"("action":"CLOSE_ALL")"), std::string::npos) << fermeture;
    // Twenty statuses, each read (its live line), the basket still open and in profit.
    for (int k = 1; k <= 20; ++k) pas(prix_entree + 0.05 + 0.01 * k);
    EXPECT_EQ(banc_essai::lire_fichier(ea->chemin_commande()), fermeture);

    ASSERT_TRUE(ea->traiter_commande());
    ASSERT_TRUE(ea->positions().empty());
    for (int k = 21; k <= 25; ++k) pas(prix_entree + 0.05 + 0.01 * k);
    const auto base = kavor_trading::db::resolve_db_path();
    std::vector<kavor_trading::db::TradeHistoryRow> lignes;
    ASSERT_TRUE(attendre_que([&] {
        auto r = kavor_trading::db::get_recent_trades(base, 10);
        if (r) lignes = *r;
        return !lignes.empty();
    })) << sortie();
    EXPECT_EQ(lignes.size(), 1u);
    EXPECT_EQ(lignes[0].nb_positions, 3);
    std::string journal_session;
    auto occurrences = [&](std::string_view morceau) {
        std::size_t n = 0;
        for (auto pos = journal_session.find(morceau); pos != std::string::npos; pos = journal_session.find(morceau, pos + 1))
            ++n;
        return n;
    };
    // The session's lines reach its file from the journal's own writer, a moment after the loop.
    EXPECT_TRUE(attendre_que([&] {
        journal_session = banc_essai::lire_fichier(dossier_session("_EN_COURS") / "journal_session.log");
        return occurrences("Clôture Position(s) Step") > 0;
    })) << journal_session;
    EXPECT_EQ(occurrences("[ORDRE DÉCLENCHÉ] Action: "), 2u) << journal_session;
    EXPECT_EQ(occurrences("Clôture Position(s) Step"), 1u) << journal_session;
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
}

}  // namespace
