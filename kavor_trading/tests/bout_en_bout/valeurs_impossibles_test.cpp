// Statuses that parse but describe no market, written by the EA simulator to the built binary: a
// scalper EA with no quote (MT5's bid and ask of 0) then a floating profit of 1e308, a grid EA
// quoting 1e308, a step and a blitz EA with no quote then a negative one under an open position, a
// gold EA with no quote then a profit of 1e308. Nothing is traded, closed, recorded or published from
// them, one WARN per fault; once the EA writes a market again the strategy acts on it.

#include "moteur_lance.hpp"

#include <chrono>
#include <algorithm>
#include <functional>
#include <thread>

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "bridge/commande.hpp"

namespace {

using banc_essai::SimulateurEa;
using banc_essai::TypeEa;
using bout_en_bout::MoteurTest;
using namespace std::chrono_literals;

using bout_en_bout::attendre_que;

std::vector<std::string> actions(const SimulateurEa& ea) {
    std::vector<std::string> v;
    for (const auto& c : ea.commandes_recues()) v.push_back(c.action);
    return v;
}

class ValeursImpossibles : public MoteurTest {
protected:
    // A position the EA holds before the run starts, as one opened by hand or by an earlier run.
    void position_ouverte(std::string_view action, double volume) {
        ASSERT_TRUE(bridge::envoyer_commande_dossier(ea->dossier(), action, volume));
        ASSERT_TRUE(ea->traiter_commande());
    }
    // The EA rewrites its status for `periodes` more turns.
    void laisser_tourner(std::size_t periodes) { ASSERT_TRUE(ea->attendre_periodes(ea->periodes() + periodes, 10s)); }

    void TearDown() override {
        if (ea) ea->arreter();
        MoteurTest::TearDown();
    }
    std::unique_ptr<SimulateurEa> ea;
};

TEST_F(ValeursImpossibles, LeScalperNeTraiteNiCoteNulleNiProfitAbsurde) {
    lancer();
    ea = std::make_unique<SimulateurEa>(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::Scalper, "XAUUSD_1");
    ea->definir_bougies_m1(banc_essai::generer_bougies_m1(60, std::chrono::system_clock::now(), 2000.0));
    // A position the EA holds, and no quote yet.
    ea->definir_prix(2000.0, 2000.2);
    ASSERT_TRUE(bridge::envoyer_commande_dossier(ea->dossier(), "BUY", 0.01));
    ASSERT_TRUE(ea->traiter_commande());
    ea->surcharger_status(nlohmann::json{{"bid", 0.0}, {"ask", 0.0}});
    ea->ecrire_status();
    ea->demarrer(50ms);

    ASSERT_EQ(requete(R"({"type":"START"})")["success"], true);
    ASSERT_TRUE(ea->attendre_action("EXPORT_HISTORY", 10s)) << sortie();
    ASSERT_TRUE(journal_contient("🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active.")) << sortie();
    ASSERT_TRUE(ea->attendre_periodes(ea->periodes() + 40, 10s));
    EXPECT_EQ(lignes_journal("⚠️ [SCALPER STATUS] Status ignoré, valeurs impossibles : bid impossible (0.0)"), 1u) << sortie();
    EXPECT_NE(requete(R"({"type":"STATUS_REQUEST"})")["symbol"], "XAUUSD");

    // A floating profit no account holds: no objective, no CLOSE_ALL, no trade recorded.
    ea->surcharger_status(nlohmann::json{{"bid", nullptr}, {"ask", nullptr}, {"profit", 1e308}});
    ASSERT_TRUE(journal_contient("⚠️ [SCALPER STATUS] Status ignoré, valeurs impossibles : profit hors de toute mesure (1e308)"))
        << sortie();
    ASSERT_TRUE(ea->attendre_periodes(ea->periodes() + 40, 10s));
    EXPECT_EQ(actions(*ea), std::vector<std::string>({"BUY", "EXPORT_HISTORY"}));
    EXPECT_EQ(lignes_journal("Status ignoré, valeurs impossibles"), 2u) << sortie();
    EXPECT_TRUE(requete(R"({"type":"HISTORY_REQUEST"})")["trades"].empty());

    // A market again: read and published.
    ea->surcharger_status(nlohmann::json{{"profit", nullptr}});
    EXPECT_TRUE(attendre_que([&] { return requete(R"({"type":"STATUS_REQUEST"})")["symbol"] == "XAUUSD"; })) << sortie();
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
}

TEST_F(ValeursImpossibles, LaGrilleNOuvreRienSurUnPrixAbsurde) {
    ea = std::make_unique<SimulateurEa>(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::SmartGrid, "Volatility_75");
    ea->definir_symbole("Volatility 75 Index");
    ea->definir_prix(500.0, 500.5);
    ea->definir_bougies_m1(banc_essai::generer_bougies_m1(120, std::chrono::system_clock::now(), 500.0));
    ea->surcharger_status(nlohmann::json{{"bid", 1e308}, {"ask", 1e308}});
    ea->demarrer(100ms);
    lancer();
    // Every RSI gives a side: a readable record opens a first entry at once.
    requete(R"({"type":"UPDATE_CONFIG","strategy":"grid","config":{"lot_size":0.3,"target_profit_min":50.0,)"
            R"("target_profit_max":50.0,"max_trades":8,"base_step_points":1000.0,"rsi_entry_threshold":50.1,)"
            R"("trading_mode":"grid","spike_drop_pct":90.0}})");
    ASSERT_EQ(requete(R"({"type":"START","strategy":"SmartGrid"})")["success"], true);
    ASSERT_TRUE(journal_contient("Nouveau graphique détecté : 'Volatility_75'")) << sortie();
    ASSERT_TRUE(journal_contient("⚠️ [SmartGrid] Status ignoré pour Volatility_75, valeurs impossibles : bid impossible (1e308)"))
        << sortie();
    ASSERT_TRUE(ea->attendre_periodes(ea->periodes() + 20, 10s));
    EXPECT_TRUE(actions(*ea).empty()) << testing::PrintToString(actions(*ea));
    EXPECT_EQ(lignes_journal("Status ignoré pour Volatility_75"), 1u) << sortie();
    EXPECT_NE(requete(R"({"type":"STATUS_REQUEST"})")["symbol"], "Volatility 75 Index");

    ea->surcharger_status(nlohmann::json{{"bid", nullptr}, {"ask", nullptr}});
    EXPECT_TRUE(attendre_que([&] {
        const auto a = actions(*ea);
        return std::find(a.begin(), a.end(), "BUY") != a.end() || std::find(a.begin(), a.end(), "SELL") != a.end();
    })) << sortie();
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
}

// A price of 0 under a basket reads as a collapse: the step would fire a rescue bullet and keep a
// 30-minute range that is wrong for 30 minutes.
TEST_F(ValeursImpossibles, LeStepNeLitNiCoteNulleNiCoteNegative) {
    // Selected before the EA writes anything: the selection shows no symbol of its own.
    lancer();
    requete(R"({"type":"SELECT_STRATEGY","strategy":"KavorStep"})");
    ea = std::make_unique<SimulateurEa>(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::Step, "Step_1");
    ea->definir_symbole("Step Index");
    ea->definir_tendances("UP", "UP");
    ea->definir_prix(1000.0, 1000.02);
    position_ouverte("BUY", 0.1);
    ea->surcharger_status(nlohmann::json{{"bid", 0.0}, {"ask", 0.0}, {"m1_high_30", 1002.0}, {"m1_low_30", 998.0}});
    ea->demarrer(50ms);
    ASSERT_EQ(requete(R"({"type":"START"})")["success"], true);
    ASSERT_TRUE(journal_contient("🎧 [STEP DEMARREUR] Moteur mathématique en écoute active...")) << sortie();
    laisser_tourner(40);
    EXPECT_EQ(lignes_journal("⚠️ [SCALPER STATUS] Status ignoré, valeurs impossibles : bid impossible (0.0)"), 1u) << sortie();

    ea->surcharger_status(nlohmann::json{{"bid", -1000.0}, {"ask", -999.98}});
    ASSERT_TRUE(journal_contient("⚠️ [SCALPER STATUS] Status ignoré, valeurs impossibles : bid impossible (-1000.0)"))
        << sortie();
    laisser_tourner(40);
    EXPECT_EQ(actions(*ea), std::vector<std::string>({"BUY"}));
    EXPECT_EQ(lignes_journal("Status ignoré, valeurs impossibles"), 2u) << sortie();
    EXPECT_EQ(lignes_journal("Bid: 0.00 |") + lignes_journal("Bid: -1000.00 |"), 0u) << sortie();
    EXPECT_NE(requete(R"({"type":"STATUS_REQUEST"})")["symbol"], "Step Index");

    ea->surcharger_status(nlohmann::json{{"bid", nullptr}, {"ask", nullptr}});
    EXPECT_TRUE(attendre_que([&] { return requete(R"({"type":"STATUS_REQUEST"})")["symbol"] == "Step Index"; })) << sortie();
    EXPECT_TRUE(journal_contient("Bid: 1000.00 |")) << sortie();
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
}

// MT5 writes 0 for a symbol with no quote yet: a blitz basket read at 0 or below would look deep in a
// dip and be reinforced.
TEST_F(ValeursImpossibles, LeBlitzNeRenforcePasSurUneCoteNulleOuNegative) {
    ea = std::make_unique<SimulateurEa>(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::Blitz, "V100");
    ea->definir_bougies_m1(banc_essai::generer_bougies_m1(60, std::chrono::system_clock::now(), 100.0));
    ea->definir_symbole("Volatility 100 (1s) Index");
    ea->definir_taille_contrat(1.0);
    ea->definir_prix(100.0, 100.1);
    position_ouverte("BUY", 0.3);
    ea->surcharger_status(nlohmann::json{{"bid", 0.0}, {"ask", 0.0}});
    ea->ecrire_status();
    ea->demarrer(100ms);
    lancer();
    ASSERT_EQ(requete(R"({"type":"START","strategy":"blitz"})")["success"], true);
    ASSERT_TRUE(journal_contient_l_un({"📦 [BLITZ DEMARREUR] Réception de smc_blitz_history.json (60 bougies) !",
                                           "📦 [BLITZ DEMARREUR] Historique initial SMC chargé : 60 bougies"})) << sortie();
    // Past the 3 s between two orders of a basket.
    laisser_tourner(35);
    ea->surcharger_status(nlohmann::json{{"bid", -2000.0}, {"ask", -1999.9}});
    ASSERT_TRUE(journal_contient("⚠️ [DUR IZORU STATUS] Status ignoré, valeurs impossibles : bid impossible (-2000.0)"))
        << sortie();
    laisser_tourner(35);
    EXPECT_EQ(actions(*ea), std::vector<std::string>({"BUY", "EXPORT_HISTORY"}));
    EXPECT_EQ(lignes_journal("⚠️ [DUR IZORU STATUS] Status ignoré, valeurs impossibles : bid impossible (0.0)"), 1u) << sortie();
    EXPECT_EQ(lignes_journal("Status ignoré, valeurs impossibles"), 2u) << sortie();
    EXPECT_EQ(lignes_journal("[DUR IZORU DCA BUY]"), 0u);
    EXPECT_NE(requete(R"({"type":"STATUS_REQUEST"})")["symbol"], "Volatility 100 (1s) Index");

    ea->surcharger_status(nlohmann::json{{"bid", nullptr}, {"ask", nullptr}});
    EXPECT_TRUE(attendre_que([&] {
        return requete(R"({"type":"STATUS_REQUEST"})")["symbol"] == "Volatility 100 (1s) Index";
    })) << sortie();
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
}

// The gold sniper with no quote, then a floating profit no account holds on its position, then a count
// of positions no account holds: no entry, no take-profit close, no trade of 1e308 nor of 4294967297
// positions in the history.
TEST_F(ValeursImpossibles, LeGoldSniperNeFermeNiNEnregistreSurUnProfitAbsurde) {
    ea = std::make_unique<SimulateurEa>(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::GoldSniper,
                                        "XAUUSD_gold");
    ea->definir_bougies_m1(banc_essai::generer_bougies_m1(300, std::chrono::system_clock::now(), 2000.0));
    ea->definir_prix(2000.3, 2000.5);
    position_ouverte("BUY", 0.01);
    ea->surcharger_status(nlohmann::json{{"bid", 0.0}});
    ea->ecrire_status();
    ea->demarrer(100ms);
    lancer();
    ASSERT_EQ(requete(R"({"type":"START","strategy":"gold"})")["success"], true);
    ASSERT_TRUE(journal_contient("✅ Historique décodé et indicateurs préchauffés ! (M1: 300,")) << sortie();
    ASSERT_TRUE(journal_contient("⚠️ [GOLD SNIPER] Status ignoré, valeurs impossibles : bid impossible (0.0)")) << sortie();
    laisser_tourner(20);

    ea->surcharger_status(nlohmann::json{{"bid", nullptr}, {"profit", 1e308}});
    ASSERT_TRUE(journal_contient("⚠️ [GOLD SNIPER] Status ignoré, valeurs impossibles : profit hors de toute mesure (1e308)"))
        << sortie();
    laisser_tourner(20);
    EXPECT_EQ(actions(*ea), std::vector<std::string>({"BUY", "EXPORT_HISTORY"}));
    EXPECT_EQ(lignes_journal("Status ignoré, valeurs impossibles"), 2u) << sortie();
    EXPECT_TRUE(requete(R"({"type":"HISTORY_REQUEST"})")["trades"].empty());
    EXPECT_NE(requete(R"({"type":"STATUS_REQUEST"})")["symbol"], "XAUUSD");

    // A count of positions no account holds, with a loss: no trade, no day's loss, one line.
    ea->surcharger_status(nlohmann::json{{"profit", -2.5}, {"positions_total", 4294967297LL}});
    ASSERT_TRUE(journal_contient("⚠️ [GOLD SNIPER] Status ignoré, valeurs impossibles : positions_total hors de toute "
                                 "mesure (4294967297.0 positions)"))
        << sortie();
    laisser_tourner(20);
    EXPECT_EQ(lignes_journal("Status ignoré, valeurs impossibles"), 3u) << sortie();
    EXPECT_TRUE(requete(R"({"type":"HISTORY_REQUEST"})")["trades"].empty());
    EXPECT_EQ(actions(*ea), std::vector<std::string>({"BUY", "EXPORT_HISTORY"}));

    ea->surcharger_status(nlohmann::json{{"profit", nullptr}, {"positions_total", nullptr}});
    EXPECT_TRUE(attendre_que([&] { return requete(R"({"type":"STATUS_REQUEST"})")["symbol"] == "XAUUSD"; })) << sortie();
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
}

}  // namespace
