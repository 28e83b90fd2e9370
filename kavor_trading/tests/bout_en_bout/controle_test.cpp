// START and STOP through the real binary: exact reply bytes, and the CLOSE_ALL files STOP leaves.

#include "moteur_lance.hpp"

#include <chrono>
#include <filesystem>
#include <string>

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/texte/forme_debug.hpp"
#include "config/config.hpp"
#include "sauvegarde_parametre/secure.hpp"

namespace {

using banc_essai::SimulateurEa;
using banc_essai::TypeEa;
using bout_en_bout::MoteurTest;
using namespace std::chrono_literals;

TEST_F(MoteurTest, StartAndStopRepliesByteForByte) {
    lancer();
    EXPECT_EQ(echange(R"({"type":"START"})"), R"({"lot_size":0.01,"status":"started","success":true,"type":"START_REPLY"})");
    EXPECT_EQ(echange(R"({"type":"START","id":7})"),
              R"({"id":7,"lot_size":0.01,"status":"started","success":true,"type":"START_REPLY"})");
    EXPECT_EQ(echange(R"({"type":"STOP","id":7})"), R"({"id":7,"status":"stopped","success":true,"type":"STOP_REPLY"})");
    EXPECT_EQ(echange(R"({"type":"STOP"})"), R"({"status":"stopped","success":true,"type":"STOP_REPLY"})");
    // Any JSON value comes back as the same "id".
    EXPECT_EQ(echange(R"({"id":{"b":[1,2.5,"é"],"a":null},"type":"STOP"})"),
              R"({"id":{"a":null,"b":[1,2.5,"é"]},"status":"stopped","success":true,"type":"STOP_REPLY"})");
    EXPECT_TRUE(journal_contient("🛑 Moteur arrêté via IPC (aucun dossier MT5 actif)"));
}

TEST_F(MoteurTest, StartFillsTheLotFromTheSavedRecordOfTheSelectedKind) {
    // A settings file written before lots were checked, with a grid lot of 0: selecting the grid gives
    // the engine a lot of 0 (UPDATE_CONFIG no longer takes one).
    AppConfig ancien = AppConfig::defaut();
    ancien.smart_grid.lot_size = 0.0;
    ASSERT_TRUE(sauvegarde_parametre::sauvegarder_parametres(ancien));
    lancer();
    // A positive lot is kept whatever the strategy: an update of the scalper record sets the engine's lot.
    requete(R"({"type":"UPDATE_CONFIG","strategy":"scalper","config":{"lot_size":0.05}})");
    EXPECT_EQ(echange(R"({"type":"START","strategy":"gold"})"),
              R"({"lot_size":0.05,"status":"started","success":true,"type":"START_REPLY"})");
    // The blitz reply and log line give the lot the blitz trades: its own record's.
    requete(R"({"type":"UPDATE_CONFIG","strategy":"blitz","config":{"lot_size":0.5}})");
    EXPECT_EQ(requete(R"({"type":"SELECT_STRATEGY","strategy":"grid"})")["strategy_key"], "SmartGrid");
    EXPECT_EQ(requete(R"({"type":"SELECT_STRATEGY","strategy":"RizOrodiVudered"})")["strategy_key"], "RizOrodiVudered");
    EXPECT_EQ(requete(R"({"type":"START"})")["lot_size"], 0.5);
    EXPECT_TRUE(journal_contient("▶️ [IPC] Moteur démarré via IPC : stratégie RizOrodiVudered | lot 0.5"));
    EXPECT_EQ(requete(R"({"type":"GET_CONFIG"})")["config"]["active_strategy"], "RizOrodiVudered");
    // The step strategy without a saved step record leaves the lot at 0.
    requete(R"({"type":"SELECT_STRATEGY","strategy":"grid"})");
    requete(R"({"type":"SELECT_STRATEGY","strategy":"step"})");
    EXPECT_EQ(echange(R"({"type":"START"})"), R"({"lot_size":0.0,"status":"started","success":true,"type":"START_REPLY"})");
    // A strategy text that names nothing keeps the selection.
    requete(R"({"type":"START","strategy":"mitraillette"})");
    EXPECT_EQ(requete(R"({"type":"GET_CONFIG"})")["config"]["active_strategy"], "KavorStep");
}

// Sizes out of range through the built program: the update is refused and nothing is saved; a
// manual order of such a volume never reaches the EA.
TEST_F(MoteurTest, SizesOutOfRangeAreRefusedAndNeverReachTheEa) {
    lancer();
    const auto avant = requete(R"({"type":"GET_CONFIG"})");
    for (const std::string lot : {"-0.5", "0", "1e308"}) {
        const auto reponse = requete(R"({"type":"UPDATE_CONFIG","strategy":"grid","config":{"lot_size":)" + lot +
                                     R"(,"target_profit_min":0.08,"target_profit_max":0.08,"max_trades":8,"base_step_points":10}})");
        EXPECT_EQ(reponse["success"], false) << lot;
        EXPECT_TRUE(reponse["error"].get<std::string>().starts_with(
            "Format SmartGridConfig invalide: lot_size doit être un nombre fini, supérieur à 0 et au plus 100"))
            << reponse.dump();
    }
    EXPECT_EQ(requete(R"({"type":"GET_CONFIG"})"), avant);
    EXPECT_TRUE(journal_contient("❌ Erreur décodage SmartGridConfig: lot_size doit être"));

    SimulateurEa ea(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::Scalper, "XAUUSD_1");
    ea.ecrire_status();
    const auto vente = requete(R"({"type":"MANUAL_ORDER","action":"SELL","volume":-5})");
    EXPECT_EQ(vente["success"], false);
    EXPECT_EQ(vente["error"],
              "Ordre manuel refusé : volume doit être un nombre fini, supérieur à 0 et au plus 100 (reçu : -5.0)");
    EXPECT_FALSE(std::filesystem::exists(ea.chemin_commande()));
    EXPECT_EQ(lignes_journal("Ordre manuel envoyé via IPC"), 0u);
}

class StopTest : public MoteurTest {
protected:
    SimulateurEa& ea(TypeEa type, std::string instance, std::chrono::system_clock::time_point heure) {
        eas.push_back(std::make_unique<SimulateurEa>(banc_essai::fichiers_communs_de(temp.roaming()), type,
                                                     std::move(instance)));
        eas.back()->definir_heure(heure);
        eas.back()->ecrire_status();
        return *eas.back();
    }
    std::vector<std::unique_ptr<SimulateurEa>> eas;
};

TEST_F(StopTest, CloseAllReachesEveryLiveFolderAndTheNewestOfTheSelectedKind) {
    const auto maintenant = std::chrono::system_clock::now();
    auto& ancien_scalper = ea(TypeEa::Scalper, "XAUUSD_vieux", maintenant - 2h);   // newest of its kind, not live
    auto& blitz = ea(TypeEa::Blitz, "V100", maintenant);
    auto& step = ea(TypeEa::Step, "StepIndex", maintenant);
    auto& grille = ea(TypeEa::SmartGrid, "Crash_500", maintenant);
    auto& sniper = ea(TypeEa::GoldSniper, "XAUUSD", maintenant);
    auto& perime = ea(TypeEa::GoldSniper, "Vieux", maintenant - 1h);  // neither live nor selected
    lancer();
    // The default saved selection is the scalper.
    EXPECT_EQ(echange(R"({"type":"STOP"})"), R"({"status":"stopped","success":true,"type":"STOP_REPLY"})");
    for (SimulateurEa* s : {&ancien_scalper, &blitz, &step, &grille, &sniper}) {
        EXPECT_TRUE(std::filesystem::exists(s->chemin_commande())) << s->dossier();
        const auto commande = s->traiter_commande();
        ASSERT_TRUE(commande) << s->dossier();
        EXPECT_EQ(commande->action, "CLOSE_ALL");
        EXPECT_EQ(commande->objet["volume"], 0.0);
        EXPECT_EQ(commande->objet["lot"], 0.0);
        EXPECT_TRUE(journal_contient("🛑 Moteur arrêté via IPC + CLOSE_ALL envoyé dans " +
                                     ::commun::texte::forme_debug_chemin(s->dossier())));
    }
    EXPECT_FALSE(perime.traiter_commande());
    // One command per folder: each command file was written once.
    EXPECT_EQ(lignes_journal("CLOSE_ALL envoyé dans"), 5u);
}

TEST_F(StopTest, StopReportsFailureWhenNoCloseAllCouldBeWritten) {
    auto& sniper = ea(TypeEa::GoldSniper, "XAUUSD", std::chrono::system_clock::now());
    // A folder where the command file should be: the EA's command cannot be replaced.
    std::filesystem::create_directories(sniper.chemin_commande());
    lancer();
    const auto reponse = requete(R"({"type":"STOP","id":1})");
    EXPECT_EQ(reponse["success"], false);
    EXPECT_EQ(reponse["status"], "stopped");
    EXPECT_TRUE(reponse["error"].is_string());
    EXPECT_EQ(lignes_journal("CLOSE_ALL envoyé dans"), 0u);
    EXPECT_TRUE(journal_contient(" WARN ")) << sortie();
    // The same for a manual close-everything order.
    const auto ordre = requete(R"({"type":"ORDER"})");
    EXPECT_EQ(ordre["success"], false);
    EXPECT_FALSE(ordre.contains("message"));
    // And for any other order.
    const auto achat = requete(R"({"type":"ORDER","action":"BUY","volume":0.1})");
    EXPECT_EQ(achat["success"], false);
    EXPECT_TRUE(achat["error"].is_string());
    EXPECT_EQ(lignes_journal("Ordre manuel envoyé via IPC"), 0u);
}

TEST_F(StopTest, ManualOrdersRepliesByteForByte) {
    lancer();
    EXPECT_EQ(echange(R"({"type":"ORDER"})"),
              R"({"error":"Aucun graphique MT5 actif détecté","success":false,"type":"MANUAL_ORDER_REPLY"})");
    auto& sniper = ea(TypeEa::GoldSniper, "XAUUSD", std::chrono::system_clock::now());
    EXPECT_EQ(echange(R"({"type":"ORDER"})"),
              R"({"action":"CLOSE_ALL","message":"Toutes les positions ont été fermées avec succès","success":true,"type":"MANUAL_ORDER_REPLY","volume":0.01})");
    EXPECT_EQ(sniper.traiter_commande()->objet["volume"], 0.0);
    const auto achat = requete(R"({"type":"MANUAL_ORDER","action":"BUY","volume":2})");
    EXPECT_EQ(achat["success"], true);
    EXPECT_EQ(achat["volume"], 2.0);
    EXPECT_EQ(achat["target_dir"], ::commun::fichiers::texte_chemin(sniper.dossier()));
    const auto commande = sniper.traiter_commande();
    ASSERT_TRUE(commande);
    EXPECT_EQ(commande->action, "BUY");
    EXPECT_EQ(commande->objet["volume"], 2.0);
    EXPECT_TRUE(journal_contient("🖱️ Ordre manuel envoyé via IPC : BUY 2 dans " +
                                 ::commun::texte::forme_debug_chemin(sniper.dossier())));
}

}  // namespace
