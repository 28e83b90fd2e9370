// Request handling of one line, in process: sizes refused by UPDATE_CONFIG and MANUAL_ORDER (nothing
// saved, nothing written, the running engine unchanged), and STOP when its CLOSE_ALL cannot reach the
// running strategy's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "commun/execution/runtime.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/json/json.hpp"
#include "commun/temps/horloge.hpp"
#include "commun/texte/forme_debug.hpp"
#include "etat_moteur/engine_state.hpp"
#include "ipc/server.hpp"
#include "sauvegarde_parametre/secure.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;
using commun::json::Valeur;

// Sends request lines straight to ipc::repondre_ligne, without a socket, on a real runtime. The
// tests then look at the reply, the shared engine state, the saved settings and the command files
// that simulated EAs receive.
class RequetesMoteur : public testing::Test {
protected:
    RequetesMoteur() : horloge_(commun::temps::InstantUtc(1741356300s)) {
        // Comes before the other steps because later calls such as charger_parametres are given no
        // path to the temporary folder.
        temp_.appliquer_environnement();
        runtime_ = std::move(*commun::execution::Runtime::creer(1, 1));
        contexte_.etat = etat_moteur::partager_etat(etat_moteur::creer_etat_moteur(GoldSniperConfig{}));
        contexte_.pool = &runtime_->pool();
        contexte_.horloge = &horloge_;
    }

    // Blocks until the coroutine has finished, so its effects can be checked as soon as this
    // returns. A line left without a reply fails the test through EXPECT_TRUE; ASSERT_TRUE would
    // not compile in a function that returns a value.
    Valeur repondre(const std::string& ligne) {
        auto reponse = runtime_->bloquer_sur(ipc::repondre_ligne(ligne, contexte_));
        EXPECT_TRUE(reponse) << ligne;
        return reponse ? *reponse : Valeur();
    }
    // Returns a copy made under read access, so a test can compare it later without holding the
    // state. The shared state is passed as a parameter rather than captured, because parameters
    // are copied into the coroutine's frame and captures are not.
    etat_moteur::EngineState etat() {
        return runtime_->bloquer_sur([](etat_moteur::EtatPartage e) -> boost::asio::awaitable<etat_moteur::EngineState> {
            auto acces = co_await e->lire();
            co_return *acces;
        }(contexte_.etat));
    }
    // A run of the strategy in progress, working in `dossiers`.
    void run_en_cours(std::vector<fs::path> dossiers) {
        // Both generation fields get the same number, 3, so the folders are listed under the run
        // in progress. Calling this again after a STOP sets engine_running back to true.
        runtime_->bloquer_sur([](etat_moteur::EtatPartage e, std::vector<fs::path> d) -> boost::asio::awaitable<void> {
            auto acces = co_await e->ecrire();
            acces->engine_running = true;
            acces->running = true;
            acces->generation = 3;
            acces->dossiers_run = std::move(d);
            acces->generation_dossiers = 3;
        }(contexte_.etat, std::move(dossiers)));
    }
    fs::path communs() const { return banc_essai::fichiers_communs_de(temp_.roaming()); }
    fs::path fichier_parametres() const { return temp_.roaming() / "KAVOR" / "kavor_core.sys"; }

    // Members are destroyed in reverse order, so contexte_ goes before the runtime and the clock
    // it points to, and temp_ goes last. Keep this order when adding members.
    banc_essai::DossierTemporaire temp_;
    commun::journal::CaptureJournal capture_;
    commun::temps::HorlogeManuelle horloge_;
    std::unique_ptr<commun::execution::Runtime> runtime_;
    ipc::ContexteIpc contexte_;
};

// One refused update. The config text is pasted into the request unquoted, so it must be valid
// JSON, and erreur is compared with the whole message.
struct CasRecord {
    std::string strategie;
    std::string config;  // the payload's JSON text
    std::string erreur;  // the reply's "error"
};

// Sizes no strategy can trade on: refused with the key and the value named, the settings file and
// the engine as they were.
TEST_F(RequetesMoteur, UpdateConfigRefuseUneTailleHorsBornesSansRienChanger) {
    const std::string scalper = "Format KavorScalperConfig invalide: ";
    // Stops at the opening bracket; each case adds the value and closes it. The value is echoed as
    // a floating-point number, so 0 comes back as 0.0 and -25 as -25.0.
    const std::string lot = "lot_size doit être un nombre fini, supérieur à 0 et au plus 100 (reçu : ";
    // A lot must be above 0 and at most 100, so 0 and 100.01 probe both edges. Distances and
    // amounts may be 0, so their cases use negative values.
    const std::vector<CasRecord> cas = {
        {"kavor_scalper", R"({"lot_size":-0.5})", scalper + lot + "-0.5)"},
        {"kavor_scalper", R"({"lot_size":0})", scalper + lot + "0.0)"},
        {"kavor_scalper", R"({"lot_size":1e308})", scalper + lot + "1e308)"},
        {"kavor_scalper", R"({"lot_size":100.01})", scalper + lot + "100.01)"},
        {"kavor_scalper", R"({"dca_fixed_spacing_pts":-25})",
         scalper + "dca_fixed_spacing_pts doit être un nombre fini positif ou nul (reçu : -25.0)"},
        {"blitz", R"({"lot_size":1e308})", "Format SmcBlitzConfig invalide: " + lot + "1e308)"},
        {"blitz", R"({"basket_tp_usd":-0.4})",
         "Format SmcBlitzConfig invalide: basket_tp_usd doit être un nombre fini positif ou nul (reçu : -0.4)"},
        {"grid",
         R"({"lot_size":-0.5,"target_profit_min":0.1,"target_profit_max":0.2,"max_trades":8,"base_step_points":10})",
         "Format SmartGridConfig invalide: " + lot + "-0.5)"},
        {"grid",
         R"({"lot_size":0.2,"target_profit_min":0.1,"target_profit_max":0.2,"max_trades":8,"base_step_points":-10})",
         "Format SmartGridConfig invalide: base_step_points doit être un nombre fini positif ou nul (reçu : -10.0)"},
        {"gold", R"({"lot_size":0})", "Format GoldSniperConfig invalide: " + lot + "0.0)"},
        {"gold", R"({"target_profit_max":-0.7})",
         "Format GoldSniperConfig invalide: target_profit_max doit être un nombre fini positif ou nul (reçu : -0.7)"},
        {"step", R"({"lot_size":-0.1})", "Format KavorStepConfig invalide: " + lot + "-0.1)"},
        {"step", R"({"step_distance_points":-0.8})",
         "Format KavorStepConfig invalide: step_distance_points doit être un nombre fini positif ou nul (reçu : -0.8)"},
    };
    // A saved record and a running lot that must survive every refusal.
    ASSERT_EQ(repondre(R"({"type":"UPDATE_CONFIG","strategy":"kavor_scalper","config":{"lot_size":0.05}})")["success"],
              true);
    // Taken after the 0.05 lot has been saved, so a refusal that wrote defaults back would show up
    // as a difference.
    const AppConfig avant = sauvegarde_parametre::charger_parametres();
    const auto etat_avant = etat().config;
    for (const auto& c : cas) {
        // For the first case the pieces join into
        // {"type":"UPDATE_CONFIG","strategy":"kavor_scalper","config":{"lot_size":-0.5}}.
        const auto reponse = repondre(R"({"type":"UPDATE_CONFIG","strategy":")" + c.strategie + R"(","config":)" +
                                      c.config + "}");
        EXPECT_EQ(reponse["success"], false) << c.config;
        EXPECT_EQ(reponse["error"], c.erreur) << c.config;
        // Loaded again after each refusal, so a change is reported against the case that caused
        // it.
        EXPECT_EQ(sauvegarde_parametre::charger_parametres(), avant) << c.config;
        EXPECT_EQ(etat().config, etat_avant) << c.config;
    }
    // The comparison with etat_avant would also hold if the first save had never reached the
    // engine; the literal 0.05 shows that it did.
    EXPECT_DOUBLE_EQ(etat().config.lot_size, 0.05);
}

TEST_F(RequetesMoteur, UpdateConfigAccepteLesBornesEtLesMontantsDontLeSigneCompte) {
    const std::vector<std::string> acceptes = {
        R"({"lot_size":100})",
        R"({"lot_size":0.01,"dca_fixed_spacing_pts":0,"max_basket_size":0})",
        // A loss limit is negative, a profit target of 0 or less turns the target off, a stop's sign is ignored.
        R"({"lot_size":0.02,"daily_loss_limit":-15,"daily_profit_target":-1,"basket_sl_amount":-3.5})",
    };
    for (const auto& config : acceptes) {
        const auto reponse = repondre(R"({"type":"UPDATE_CONFIG","strategy":"kavor_scalper","config":)" + config + "}");
        EXPECT_EQ(reponse["success"], true) << config << " " << reponse.dump();
    }
    // The third record is the last one saved, and its loss limit must come back with the minus
    // sign intact.
    EXPECT_DOUBLE_EQ(sauvegarde_parametre::charger_parametres().kavor_scalper.daily_loss_limit, -15.0);
}

// A manual order of an impossible volume is answered with an error and never reaches the EA; a close
// of everything does not depend on the volume.
TEST_F(RequetesMoteur, OrdreManuelRefuseUnVolumeHorsBornesEtNEcritRien) {
    // An EA with a status is present during the refusals, so a missing command file cannot be put
    // down to having nobody to write to. The accepted order below reaches this same EA.
    SimulateurEa ea(communs(), TypeEa::Scalper, "XAUUSD_1");
    ea.ecrire_status();
    const std::string prefixe = "Ordre manuel refusé : volume doit être un nombre fini, supérieur à 0 et au plus 100 (reçu : ";
    const struct {
        // The JSON text as sent; recu is the same number as the error message prints it, so -5 is
        // expected back as -5.0.
        std::string volume;
        std::string recu;
    } refuses[] = {{"-5", "-5.0"}, {"0", "0.0"}, {"0.0", "0.0"}, {"1e308", "1e308"}, {"100.5", "100.5"}};
    for (const auto& c : refuses) {
        const auto reponse = repondre(R"({"type":"MANUAL_ORDER","action":"BUY","volume":)" + c.volume + "}");
        EXPECT_EQ(reponse["success"], false) << c.volume;
        EXPECT_EQ(reponse["error"], prefixe + c.recu + ")") << c.volume;
        EXPECT_FALSE(fs::exists(ea.chemin_commande())) << c.volume;
    }
    EXPECT_TRUE(capture_.contient("⚠️ [IPC] Ordre manuel BUY refusé : volume doit être"));

    // 100 is the highest volume allowed, just below the refused 100.5. The type is ORDER here and
    // MANUAL_ORDER above, and both are handled as manual orders.
    const auto achat = repondre(R"({"type":"ORDER","action":"BUY","volume":100})");
    EXPECT_EQ(achat["success"], true);
    auto recue = ea.traiter_commande();
    ASSERT_TRUE(recue);
    EXPECT_EQ(recue->objet["volume"], 100.0);

    // Sends the same -5 that was refused for a BUY, to show that a CLOSE_ALL still goes out.
    const auto fermeture = repondre(R"({"type":"ORDER","action":"CLOSE_ALL","volume":-5})");
    EXPECT_EQ(fermeture["success"], true);
    recue = ea.traiter_commande();
    ASSERT_TRUE(recue);
    EXPECT_EQ(recue->action, "CLOSE_ALL");
}

// The running strategy's folder deleted, or replaced by a file: STOP says so, naming the folder,
// while the other live EAs still get their CLOSE_ALL.
TEST_F(RequetesMoteur, StopEchoueQuandSonCloseAllNAtteintPasLeDossierDeLaStrategieEnCours) {
    const struct {
        const char* cas;
        void (*abimer)(const fs::path&);
    } cas[] = {
        {"supprimé", [](const fs::path& d) { fs::remove_all(d); }},
        {"remplacé par un fichier", [](const fs::path& d) {
             // The folder has to go first, since a file cannot be created at a path that a
             // directory still occupies.
             fs::remove_all(d);
             std::ofstream(d) << "x";
         }},
    };
    for (const auto& c : cas) {
        SimulateurEa autre(communs(), TypeEa::Blitz, "V100_1");
        autre.ecrire_status();
        // Written out by hand because the simulator that could give it through dossier() lives
        // only in the block below; it must match the type and name used there.
        const fs::path dossier = banc_essai::racine_echange_simulee(communs()) / "KavorScalper" / "XAUUSD_1";
        {
            SimulateurEa ea(communs(), TypeEa::Scalper, "XAUUSD_1");
            ea.ecrire_status();
        }
        // Needed in both rounds, because the STOP of the first one leaves engine_running false.
        run_en_cours({dossier});
        c.abimer(dossier);

        const auto reponse = repondre(R"({"type":"STOP","id":7})");
        EXPECT_EQ(reponse["success"], false) << c.cas;
        // The failure concerns the CLOSE_ALL alone: the reply still says stopped, and the state
        // read below confirms it.
        EXPECT_EQ(reponse["status"], "stopped") << c.cas;
        const std::string erreur = reponse.value("error", "");
        // Compared as a prefix, so the reason given after the last colon is left open.
        EXPECT_TRUE(erreur.starts_with("CLOSE_ALL non transmis au dossier MT5 de la stratégie en cours " +
                                       commun::texte::forme_debug_chemin(dossier) + " : "))
            << c.cas << " : " << erreur;
        EXPECT_FALSE(etat().engine_running);
        const auto recue = autre.traiter_commande();
        ASSERT_TRUE(recue) << c.cas;
        EXPECT_EQ(recue->action, "CLOSE_ALL");
        // Clears the path for the next round, whether nothing or a file is there; remove_all
        // accepts a path that does not exist.
        fs::remove_all(dossier);
    }
}

TEST_F(RequetesMoteur, StopReussitQuandLeDossierDeLaStrategieEnCoursARecuSonCloseAll) {
    SimulateurEa ea(communs(), TypeEa::Scalper, "XAUUSD_1");
    ea.ecrire_status();
    run_en_cours({ea.dossier()});
    // The whole reply is compared, so an added error key would fail the test. The keys appear in
    // alphabetical order because the JSON object sorts them.
    EXPECT_EQ(repondre(R"({"type":"STOP"})").dump(), R"({"status":"stopped","success":true,"type":"STOP_REPLY"})");
    const auto recue = ea.traiter_commande();
    ASSERT_TRUE(recue);
    EXPECT_EQ(recue->action, "CLOSE_ALL");

    // Once the run is over, a folder it left behind no longer holds STOP to account.
    fs::remove_all(ea.dossier());
    // run_en_cours is not called again, so this second STOP finds the engine already stopped and
    // its former folder gone.
    EXPECT_EQ(repondre(R"({"type":"STOP"})")["success"], true);
}

}  // namespace
