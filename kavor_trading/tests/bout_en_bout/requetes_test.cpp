// Every request of the pipe through the real binary.

#include "moteur_lance.hpp"

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "commun/json/ecrivain.hpp"
#include "db/history.hpp"
#include "sauvegarde_parametre/secure.hpp"

namespace {

using banc_essai::SimulateurEa;
using banc_essai::TypeEa;
using bout_en_bout::MoteurTest;
using commun::json::Valeur;

// Runs as one table over one engine, so the requests share state from row to row. They carry no
// payload and some are refused (an UPDATE_CONFIG without a config answers success false). The test
// therefore checks the reply's type, its echoed id and the presence of "success", not its value.
TEST_F(MoteurTest, EveryNameAndAliasGetsItsCanonicalReply) {
    lancer();
    struct Cas {
        const char* type;
        const char* reponse;
        // Whether the reply has a "success" key at all, whatever it holds. The BRIDGE_STATUS and
        // PREFLIGHT replies must not have one.
        bool a_success;
    };
    const std::vector<Cas> cas{
        {"START", "START_REPLY", true},
        {"STOP", "STOP_REPLY", true},
        {"ORDER", "MANUAL_ORDER_REPLY", true},
        {"MANUAL_ORDER", "MANUAL_ORDER_REPLY", true},
        {"STATUS_REQUEST", "STATUS_REPLY", true},
        {"MT5_STATUS", "MT5_STATUS_REPLY", true},
        {"MT5_STATUS_REQUEST", "MT5_STATUS_REPLY", true},
        {"BRIDGE_STATUS", "BRIDGE_STATUS_REPLY", false},
        {"BRIDGE_STATUS_REQUEST", "BRIDGE_STATUS_REPLY", false},
        {"HISTORY_REQUEST", "HISTORY_REPLY", true},
        {"HISTORY_STATS_REQUEST", "HISTORY_STATS_REPLY", true},
        {"CLEAR_HISTORY", "CLEAR_HISTORY_REPLY", true},
        {"GET_CONFIG", "GET_CONFIG_REPLY", true},
        {"GET_CONFIG_REQUEST", "GET_CONFIG_REPLY", true},
        {"UPDATE_CONFIG", "UPDATE_CONFIG_REPLY", true},
        {"SELECT_STRATEGY", "SELECT_STRATEGY_REPLY", true},
        {"SET_STRATEGY", "SELECT_STRATEGY_REPLY", true},
        {"PREFLIGHT", "PREFLIGHT_REPLY", false},
        {"PREFLIGHT_REQUEST", "PREFLIGHT_REPLY", false},
        {"INSTALL_MT5", "INSTALL_MT5_REPLY", true},
        {"INSTALL_MT5_REQUEST", "INSTALL_MT5_REPLY", true},
    };
    int id = 100;
    for (const auto& c : cas) {
        // The id is raised before it is sent, so the 21 rows use 101 to 121. With a different id
        // each time, a late reply to an earlier row cannot pass for the current one.
        const auto reponse = requete(std::string(R"({"type":")") + c.type + R"(","id":)" + std::to_string(++id) + "}");
        EXPECT_EQ(reponse["type"], c.reponse) << c.type;
        EXPECT_EQ(reponse["id"], id) << c.type;
        // Compared both ways: a "success" key that appears where the table says false fails, just
        // as a missing one does.
        EXPECT_EQ(reponse.contains("success"), c.a_success) << c.type;
    }
}

// Pins the stopped engine's whole status as raw text. Key order, null against 0, and 0.0 against 0
// are all part of what is checked, so adding or renaming a status field means updating this
// string.
TEST_F(MoteurTest, StatusBeforeAnyStart) {
    lancer();
    EXPECT_EQ(echange(R"({"type":"STATUS_REQUEST"})"),
              R"({"avg_entry":0.0,"basket_count":0,"basket_profit":0.0,"candles_loaded":0,)"
              R"("config":{"lot_size":0.01,"rsi_entry_threshold":30.0,"spike_drop_pct":0.15,"target_profit":0.7,"target_profit_max":0.7},)"
              R"("connection_state":"disconnected","last_ema50":null,"last_outage_secs":0,"last_rsi":null,)"
              R"("last_signal":"En attente de démarrage","running":false,"status":"stopped","success":true,)"
              R"x("symbol":"MT5 (Détection...)","type":"STATUS_REPLY","uptime_secs":0})x");
    // A START without "strategy" is enough to move the status from "stopped" to "running".
    requete(R"({"type":"START"})");
    EXPECT_EQ(requete(R"({"type":"STATUS_REQUEST"})")["status"], "running");
}

// Follows each update through three places that must agree: the reply, the settings file read back
// by the test itself, and the engine's live copy shown under "config" and in the status.
TEST_F(MoteurTest, UpdateConfigThenGetConfigAndTheFileDecodesEqual) {
    lancer();
    const auto defauts = requete(R"({"type":"GET_CONFIG"})");
    EXPECT_EQ(defauts["active_strategy"], "KavorScalper");
    // The blitz and step records are optional: they read as null until something is saved in them,
    // unlike the scalper and gold-sniper ones.
    EXPECT_TRUE(defauts["smc_blitz_scalper"].is_null());
    EXPECT_TRUE(defauts["kavor_step"].is_null());

    // Without "strategy" the saved selection (the scalper) decides which record "payload" replaces.
    const auto sans_nom = requete(R"({"type":"UPDATE_CONFIG","payload":{"lot_size":2}})");
    EXPECT_EQ(sans_nom["strategy"], "KavorScalper");
    // The integer 2 is accepted for a decimal lot.
    EXPECT_EQ(sans_nom["kavor_scalper"]["lot_size"], 2.0);

    // Here the short name "kavor_scalper" is given, and the canonical "KavorScalper" must come
    // back. The lot of 2 saved just above is replaced, hence the 0.05 expected in the file further
    // down.
    const auto scalper = requete(
        R"({"type":"UPDATE_CONFIG","strategy":"kavor_scalper","config":{"lot_size":0.05,"symbol":"XAUUSD.m"}})");
    EXPECT_EQ(scalper["success"], true);
    EXPECT_EQ(scalper["strategy"], "KavorScalper");
    EXPECT_EQ(scalper["message"], "Configuration KAVOR Scalper sauvegardée avec succès");
    EXPECT_EQ(scalper["kavor_scalper"]["lot_size"], 0.05);
    EXPECT_TRUE(journal_contient("⚙️ Configuration KavorScalper mise à jour et sauvegardée (lot=0.05)"));

    // An empty config is a valid blitz record: it turns the null seen at the start into an object,
    // and the alias "blitz" resolves to the kind's own name.
    const auto blitz = requete(R"({"type":"UPDATE_CONFIG","strategy":"blitz","config":{}})");
    EXPECT_EQ(blitz["strategy"], "RizOrodiVudered");
    EXPECT_TRUE(blitz["smc_blitz_scalper"].is_object());

    // The gold-sniper record without active_strategy takes the saved selection, and replaces the
    // engine's copy whole.
    const auto sniper = requete(R"({"type":"UPDATE_CONFIG","strategy":"gold","config":{"lot_size":2,"rsi_entry_threshold":25.5}})");
    EXPECT_EQ(sniper["config"]["active_strategy"], "KavorScalper");

    const auto lue = requete(R"({"type":"GET_CONFIG"})");
    // Loaded straight from disk, not through the pipe, so the comparisons below would catch an
    // engine that answers from memory without having written. It is also the reference for the
    // refusals at the end.
    const auto fichier = sauvegarde_parametre::charger_parametres();
    EXPECT_EQ(lue["kavor_scalper"], fichier.kavor_scalper.to_json());
    EXPECT_EQ(lue["gold_sniper"], fichier.gold_sniper.to_json());
    // Must stop the test when empty, because the next line dereferences the optional.
    ASSERT_TRUE(fichier.smc_blitz_scalper);
    EXPECT_EQ(lue["smc_blitz_scalper"], fichier.smc_blitz_scalper->to_json());
    EXPECT_EQ(fichier.kavor_scalper.lot_size, 0.05);
    EXPECT_EQ(fichier.kavor_scalper.symbol, "XAUUSD.m");
    EXPECT_EQ(fichier.gold_sniper.rsi_entry_threshold, 25.5);
    // "config" is the engine's live copy, now the gold-sniper record (lot 2), while the scalper's
    // own record keeps 0.05.
    EXPECT_EQ(lue["config"]["lot_size"], 2.0);
    EXPECT_EQ(requete(R"({"type":"STATUS_REQUEST"})")["config"]["rsi_entry_threshold"], 25.5);

    // Refused records change nothing.
    EXPECT_EQ(echange(R"({"type":"UPDATE_CONFIG","strategy":"grid","config":{"lot_size":0.3}})"),
              R"({"error":"Format SmartGridConfig invalide: missing field `target_profit_min`","success":false,"type":"UPDATE_CONFIG_REPLY"})");
    EXPECT_EQ(echange(R"({"type":"UPDATE_CONFIG","strategy":"gold","config":null})"),
              R"({"error":"Format GoldSniperConfig invalide: invalid type: null, expected struct GoldSniperConfig","success":false,"type":"UPDATE_CONFIG_REPLY"})");
    EXPECT_EQ(echange(R"({"type":"UPDATE_CONFIG","strategy":"gold"})"),
              R"({"error":"Payload de configuration manquant","success":false,"type":"UPDATE_CONFIG_REPLY"})");
    // Compares the whole settings, not just the records named in the three refused requests, so a
    // partial write to any of them would show.
    EXPECT_EQ(sauvegarde_parametre::charger_parametres(), fichier);
}

TEST_F(MoteurTest, SelectStrategyRoundTrip) {
    // One status is written before the engine starts and the timer loop is never run, so the EA's
    // file stays as it is for the whole test.
    banc_essai::SimulateurEa grille(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::SmartGrid, "V75");
    grille.definir_symbole("Volatility 75 Index");
    grille.definir_heure(std::chrono::system_clock::now());
    grille.ecrire_status();
    lancer();
    // The kind is given under "name" instead of "strategy", and by the alias "deriv", which
    // resolves to SmartGrid.
    EXPECT_EQ(echange(R"({"type":"SET_STRATEGY","name":"deriv","id":1})"),
              R"x({"allowed_assets":"Indices Synthétiques (Crash / Boom / Volatilité)","expected_ea":"KAVOR_Indice","id":1,)x"
              R"("strategy":"KAVOR SmartGrid Pro","strategy_key":"SmartGrid","success":true,"type":"SELECT_STRATEGY_REPLY"})");
    const auto statut = requete(R"({"type":"STATUS_REQUEST"})");
    // The symbol comes from the simulated EA's status file once its kind is selected.
    EXPECT_EQ(statut["symbol"], "Volatility 75 Index");
    EXPECT_EQ(statut["last_signal"], "Prêt");
    const auto config = requete(R"({"type":"GET_CONFIG"})");
    EXPECT_EQ(config["active_strategy"], "SmartGrid");
    // Selecting writes the new kind into the saved gold-sniper record but leaves its lot at 0.01.
    // The engine's live copy differs: it takes its lot from the SmartGrid record, as the last
    // check of this group shows.
    EXPECT_EQ(config["gold_sniper"]["active_strategy"], "SmartGrid");
    EXPECT_EQ(config["gold_sniper"]["lot_size"], 0.01);
    EXPECT_EQ(config["config"]["active_strategy"], "SmartGrid");
    EXPECT_EQ(config["config"]["lot_size"], config["smart_grid"]["lot_size"]);

    // The blitz kind's own name selects blitz, and stays blitz once saved.
    EXPECT_EQ(requete(R"({"type":"SELECT_STRATEGY","strategy":"RizOrodiVudered"})")["strategy_key"], "RizOrodiVudered");
    // No blitz EA has written a status, so the symbol falls to "--" and does not keep the
    // SmartGrid chart's name, although that file is still there.
    EXPECT_EQ(requete(R"({"type":"STATUS_REQUEST"})")["symbol"], "--");
    EXPECT_EQ(sauvegarde_parametre::charger_parametres().active_strategy, "RizOrodiVudered");
    EXPECT_EQ(requete(R"({"type":"MT5_STATUS"})")["success"], false);  // a kind is known: no fallback to others

    // "strategy" present but not a text: GoldSniper, "name" unread.
    const auto gold = requete(R"({"type":"SELECT_STRATEGY","strategy":5,"name":"step"})");
    EXPECT_EQ(gold["strategy_key"], "GoldSniper");
    EXPECT_EQ(gold["allowed_assets"], "XAUUSD (Or)");
}

TEST_F(MoteurTest, FailedSettingsSaveIsReportedAsFailure) {
    lancer();
    // The settings file cannot be replaced: a folder stands where it should be.
    std::filesystem::create_directories(temp.roaming() / "KAVOR" / "kavor_core.sys");
    const auto maj = requete(R"({"type":"UPDATE_CONFIG","strategy":"scalper","config":{"lot_size":0.07}})");
    EXPECT_EQ(maj["success"], false);
    // Only the kind of value is checked, since the error's wording depends on the system.
    EXPECT_TRUE(maj["error"].is_string());
    EXPECT_TRUE(journal_contient("❌ Erreur sauvegarde KavorScalper dans kavor_core.sys: "));
    // The success line must not be logged when the save failed.
    EXPECT_EQ(lignes_journal("mise à jour et sauvegardée"), 0u);
    const auto selection = requete(R"({"type":"SELECT_STRATEGY","strategy":"gold"})");
    EXPECT_EQ(selection["success"], false);
    EXPECT_TRUE(selection["error"].is_string());
    EXPECT_TRUE(journal_contient("❌ Erreur sauvegarde sélection stratégie: "));
}

// Takes the status and live config before the save is blocked, then expects both unchanged after
// each refused request. The engine must not apply a value it could not save, or it would run on
// settings lost at the next start.
TEST_F(MoteurTest, FailedSettingsSaveLeavesTheEngineOnTheSavedValues) {
    lancer();
    const auto statut = requete(R"({"type":"STATUS_REQUEST"})");
    const auto config = requete(R"({"type":"GET_CONFIG"})")["config"];
    std::filesystem::create_directories(temp.roaming() / "KAVOR" / "kavor_core.sys");
    // The three requests cover a strategy record, the gold-sniper record that normally replaces
    // the live copy whole, and a selection. The state is compared after each one, so a failure
    // names the request that leaked.
    for (const auto* ligne : {R"({"type":"UPDATE_CONFIG","strategy":"scalper","config":{"lot_size":0.07}})",
                              R"({"type":"UPDATE_CONFIG","strategy":"gold","config":{"lot_size":2,"rsi_entry_threshold":25.5,"active_strategy":"SmartGrid"}})",
                              R"({"type":"SELECT_STRATEGY","strategy":"grid"})"}) {
        EXPECT_EQ(requete(ligne)["success"], false) << ligne;
        // The whole status can be compared because the engine is never started here: no uptime or
        // signal moves between the two reads.
        EXPECT_EQ(requete(R"({"type":"STATUS_REQUEST"})"), statut) << ligne;
        EXPECT_EQ(requete(R"({"type":"GET_CONFIG"})")["config"], config) << ligne;
    }
    EXPECT_TRUE(journal_contient("❌ Erreur sauvegarde sélection stratégie: "));
    EXPECT_EQ(lignes_journal("persistée"), 0u);
}

TEST_F(MoteurTest, HistoryStatsAndClearOnASeededDatabase) {
    namespace db = kavor_trading::db;
    const auto chemin = db::resolve_db_path();
    // The rows are seeded before the engine is launched, so it opens a history that already
    // exists.
    ASSERT_TRUE(db::init_db(chemin));
    // One win, one break-even and one loss. The loss alone is on EURUSD, which gives the symbol
    // filter below exactly one row to delete.
    for (double profit : {10.0, 0.0, -5.0}) {
        db::ClosedTrade t;
        t.symbol = profit < 0 ? "EURUSD" : "XAUUSD";
        t.strategy = "KAVOR_SCALPER";
        t.direction = "BUY";
        t.nb_positions = 2;
        t.lot_size = 0.01;
        t.avg_entry = 2000.0 + profit;
        t.total_profit = profit;
        ASSERT_TRUE(db::save_trade(chemin, t));
    }
    lancer();
    const auto historique = requete(R"({"type":"HISTORY_REQUEST"})");
    ASSERT_EQ(historique["trades"].size(), 3u);
    // Newest first: -5.0 was saved last and comes out at index 0, 10.0 was saved first and comes
    // out at index 2.
    EXPECT_EQ(historique["trades"][0]["total_profit"], -5.0);
    EXPECT_EQ(historique["trades"][2]["total_profit"], 10.0);
    const auto lignes = db::get_recent_trades(chemin, 10);
    ASSERT_TRUE(lignes);
    EXPECT_EQ(historique["trades"][0], (*lignes)[0].to_json());

    const auto stats = requete(R"({"type":"HISTORY_STATS_REQUEST"})")["stats"];
    EXPECT_EQ(stats["total_trades"], 3);
    EXPECT_EQ(stats["winning_trades"], 1);
    // The break-even trade counts as a loss: of 10.0, 0.0 and -5.0 only the first is a win, which
    // gives 1 and 2.
    EXPECT_EQ(stats["losing_trades"], 2);
    EXPECT_EQ(stats["best_trade"], 10.0);
    EXPECT_EQ(stats["worst_trade"], -5.0);

    // A filter that does not decode deletes nothing.
    const auto refuse = requete(R"({"type":"CLEAR_HISTORY","filter":{"scope":7}})");
    EXPECT_EQ(refuse["success"], false);
    // Scopes are case-sensitive: "ALL" is refused instead of being read as a request to delete
    // everything.
    EXPECT_EQ(requete(R"({"type":"CLEAR_HISTORY","filter":{"scope":"ALL"}})")["success"], false);
    EXPECT_EQ(requete(R"({"type":"HISTORY_REQUEST"})")["trades"].size(), 3u);

    EXPECT_EQ(echange(R"({"type":"CLEAR_HISTORY","filter":{"scope":"symbol","symbol":"EURUSD"}})"),
              R"x({"deleted_count":1,"message":"1 trade(s) supprimé(s)","success":true,"type":"CLEAR_HISTORY_REPLY"})x");
    // No filter at all means the whole history, here the two XAUUSD rows left. This differs from a
    // filter that is present but invalid, which must delete nothing.
    EXPECT_EQ(echange(R"({"type":"CLEAR_HISTORY"})"),
              R"x({"deleted_count":2,"message":"2 trade(s) supprimé(s)","success":true,"type":"CLEAR_HISTORY_REPLY"})x");
    EXPECT_EQ(echange(R"({"type":"HISTORY_REQUEST"})"), R"({"success":true,"trades":[],"type":"HISTORY_REPLY"})");
    const auto vide = requete(R"({"type":"HISTORY_STATS_REQUEST"})")["stats"];
    EXPECT_EQ(vide["total_trades"], 0);
    // With no trades the win rate is a plain 0.0, where a division by the count would have no
    // valid result.
    EXPECT_EQ(vide["win_rate_pct"], 0.0);
}

TEST_F(MoteurTest, StatusOfTheEasBridgeAndPreflight) {
    lancer();
    EXPECT_EQ(echange(R"({"type":"MT5_STATUS"})"),
              R"({"connected":false,"error":"Aucun fichier de statut détecté. Glissez l'Expert Advisor sur MT5.","success":false,"type":"MT5_STATUS_REPLY"})");
    // "platform" chooses the kind here: "Step Index" leads to KavorStep although nothing has been
    // selected.
    EXPECT_EQ(echange(R"({"type":"BRIDGE_STATUS","platform":"Step Index"})"),
              R"({"installed":false,"message":"Fichier .ex5 absent pour KAVOR Step. Compilez KAVOR_Step.mq5 dans MetaEditor",)"
              R"("path":null,"pont_has_ex5":false,"strategy":"KavorStep","type":"BRIDGE_STATUS_REPLY"})");

    banc_essai::SimulateurEa sniper(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::GoldSniper, "XAU");
    sniper.definir_symbole("Volatility 75 Index");
    // The EA's file carries its own "type" and "success": false. The reply must put its own values
    // over these two, yet pass the unknown "extra" through.
    sniper.surcharger_status({{"type", "EA"}, {"success", false}, {"extra", 1}});
    sniper.ecrire_status();
    requete(R"({"type":"SELECT_STRATEGY","strategy":"gold"})");
    const auto mt5 = requete(R"({"type":"MT5_STATUS_REQUEST"})");
    EXPECT_EQ(mt5["type"], "MT5_STATUS_REPLY");
    EXPECT_EQ(mt5["success"], true);
    EXPECT_EQ(mt5["connected"], true);
    EXPECT_EQ(mt5["engine_running"], false);
    EXPECT_EQ(mt5["active_strategy"], "KAVOR Gold Sniper");
    EXPECT_EQ(mt5["extra"], 1);

    const auto preflight = requete(R"({"type":"PREFLIGHT"})");
    // Strategy and config are both ok below, but the chart shows a synthetic index where gold is
    // required and the bridge is not installed, so the whole is not ready.
    EXPECT_EQ(preflight["ready"], false);
    EXPECT_EQ(preflight["checks"]["strategy"],
              json(R"({"message":"KAVOR Gold Sniper","ok":true,"selected":"KAVOR Gold Sniper"})"));
    EXPECT_EQ(preflight["checks"]["config"], json(R"({"message":"Lot: 0.01","ok":true})"));
    EXPECT_EQ(preflight["checks"]["mt5"]["message"],
              "Graphique sur 'Volatility 75 Index' (Synthétique) mais Gold Sniper requiert XAUUSD.");
    EXPECT_EQ(preflight["checks"]["bridge"]["ok"], false);

    // Installation from a `pont` beside the working folder into a terminal.
    const auto terminal = temp.roaming() / "MetaQuotes" / "Terminal" / "0123456789ABCDEF0123456789ABCDEF";
    // Only Experts is created: the installer has to make the Advisors folder itself.
    std::filesystem::create_directories(terminal / "MQL5" / "Experts");
    ecrire(pont() / "Pont_Gold_Sniper" / "KAVOR_Sniper.ex5", "ex5");
    // Sent without "platform", so the gold selection made earlier decides. The .ex5 is now found
    // in `pont` but not yet in a terminal, which is the middle state between absent and
    // operational.
    EXPECT_EQ(requete(R"({"type":"BRIDGE_STATUS"})")["message"],
              "Bridge KAVOR Gold Sniper disponible dans /pont/. Cliquez sur Installer pour le copier vers MT5");
    const auto installe = requete(R"({"type":"INSTALL_MT5","platform":"exness"})");
    EXPECT_EQ(installe["success"], true) << commun::json::ecrire(installe);
    EXPECT_EQ(installe["strategy"], "GoldSniper");
    EXPECT_TRUE(std::filesystem::exists(terminal / "MQL5" / "Experts" / "Advisors" / "KAVOR_Sniper.ex5"));
    // Same check as before the installation, now ok: the result follows the files on disk, without
    // a restart.
    EXPECT_EQ(requete(R"({"type":"PREFLIGHT"})")["checks"]["bridge"],
              json(R"({"message":"Bridge MT5 installé et prêt","ok":true})"));
    EXPECT_EQ(requete(R"({"type":"BRIDGE_STATUS"})")["message"], "Bridge KAVOR Gold Sniper est opérationnel dans MetaTrader 5");
    // "deriv" stands for SmartGrid in a selection, so getting GoldSniper back shows that a
    // "strategy" of the wrong type does not hand the choice over to "platform".
    const auto echec = requete(R"({"type":"INSTALL_MT5","strategy":3,"platform":"deriv"})");
    EXPECT_EQ(echec["strategy"], "GoldSniper");  // "platform" ignored: the engine's selection
}

}  // namespace
