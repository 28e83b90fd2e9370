// The step starter on a manual clock, against EA files written by the simulator: the start-up
// failure without an EA, and the two sides of the settlement wait at a user stop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "banc_essai/support/executer_coroutine.hpp"
#include "banc_essai/support/lecture_fichier.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/capture_journal.hpp"
#include "gestionnaire_logs/gestionnaire_logs.hpp"
#include "sauvegarde_parametre/secure.hpp"
#include "strategies/kavor_step/demarreur_du_moteur_de_kavor_step/demarreur.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;

const auto t0 = sys_days{2025y / 3 / 7} + 14h + 5min + 9s;



class DemarreurStep : public ::testing::Test {
protected:
    void SetUp() override {
        temp.appliquer_environnement();
        etat_moteur::EngineState e;
        e.engine_running = true;
        e.running = true;
        e.generation = 1;
        etat = etat_moteur::partager_etat(std::move(e));
    }
    void TearDown() override { gestionnaire_logs::effacer_dossier_session(); }

    // Runs the starter to its end while `pilote` acts and a pump moves the manual clock 100 ms at a
    // time whenever the run sleeps. Returns the number of clock steps taken.
    int executer(const std::function<void()>& pilote = [] {}) {
        std::atomic<bool> fini = false;
        std::atomic<int> pas = 0;
        std::thread pompe([&] {
            std::thread acteur(pilote);
            while (!fini) {
                if (minuterie.attendre_dormeurs(1, 20ms)) {
                    minuterie.avancer(100ms);
                    ++pas;
                }
            }
            acteur.join();
        });
        strategies::commun::ServicesStrategie services{&pool, &horloge, &minuterie, 7, temp.roaming()};
        // A watch the run leaves behind still sleeps on the clock: the pump wakes it into the run's
        // context until it is joined, before that context goes.
        banc_essai::executer_coroutine(
            [&](auto) {
                return strategies::kavor_step::demarreur_du_moteur_de_kavor_step::demarrer_kavor_step(
                    etat_moteur::Execution{etat, 1}, services);
            },
            [&] {
                fini = true;
                pompe.join();
            },
            20s);
        return pas;
    }

    void arreter() {
        banc_essai::executer_coroutine([this](auto) -> boost::asio::awaitable<void> {
            auto acces = co_await etat->ecrire();
            acces->engine_running = false;
            acces->running = false;
        });
    }

    bool moteur_actif() {
        return banc_essai::executer_coroutine([this](auto) -> boost::asio::awaitable<bool> {
            auto acces = co_await etat->lire();
            co_return acces->engine_running;
        });
    }

    fs::path session_fermee(std::string_view fin) const {
        for (const auto& e : fs::directory_iterator(temp.donnees() / "kavor_logs" / "sessions")) {
            if (::commun::fichiers::texte_chemin(e.path().filename()).ends_with(fin)) return e.path();
        }
        return {};
    }

    banc_essai::DossierTemporaire temp;
    commun::temps::HorlogeManuelle horloge{t0};
    commun::execution::MinuterieManuelle minuterie{horloge};
    boost::asio::thread_pool pool{2};
    etat_moteur::EtatPartage etat;
    commun::journal::CaptureJournal capture;
};

TEST_F(DemarreurStep, WithoutAnEaFolderTheRunEndsAfterFifteenTries) {
    const auto debut = horloge.maintenant_monotone();
    executer();
    EXPECT_EQ(horloge.maintenant_monotone() - debut, 3s);  // one 200 ms wait after each of the 15 tries
    EXPECT_TRUE(capture.contient(
        "❌ [STEP DEMARREUR] Dossier MT5 KavorStep introuvable. Assurez-vous que l'EA KAVOR_Step est attaché."));
    EXPECT_FALSE(capture.contient("Fin de la session"));
    EXPECT_FALSE(moteur_actif());
    // Without a saved step record the defaults hold: symbol "Step Index".
    const fs::path session = session_fermee("_FIN_SESSION_+0.00$");
    ASSERT_FALSE(session.empty());
    EXPECT_TRUE(::commun::fichiers::texte_chemin(session.filename()).starts_with("KAVOR_STEP_Step_Index_"));
    const std::string texte = banc_essai::lire_fichier(session / "journal_session.log");
    EXPECT_NE(texte.find("[WARN] 🛡️ [VETO SÉCURITÉ] Dossier MT5 KavorStep introuvable. L'EA KAVOR_Step doit être "
                         "attaché sur le graphique."),
              std::string::npos)
        << texte;
    EXPECT_NE(texte.find("Motif de Clôture       : ERREUR_MT5_INTROUVABLE"), std::string::npos);
}

// STOP with a start balance of 100.0 and a final status at 112.5 without positions: the session
// result is the balance difference, whatever the guard said; the step's own CLOSE_ALL is written.
TEST_F(DemarreurStep, StopSettlesOnTheBalanceOnceNoPositionIsLeft) {
    // A session target out of reach: the gain seen by the loop does not end the run first.
    ASSERT_TRUE(sauvegarde_parametre::modifier_parametres([](AppConfig& c) {
        KavorStepConfig step = KavorStepConfig::defaut();
        step.session_profit_target = 50.0;
        c.kavor_step = step;
    }));
    SimulateurEa ea(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::Step, "Step_1");
    ea.definir_solde(100.0);
    ea.definir_heure(t0);
    ea.ecrire_status();
    executer([&] {
        EXPECT_TRUE(capture.attendre("📊 [STEP TICK LIVE]", 5s));
        ea.definir_solde(112.5);
        ea.ecrire_status();
        arreter();
    });
    EXPECT_TRUE(capture.contient(
        "🛑 [STEP DEMARREUR] Arrêt demandé : Envoi de CLOSE_ALL à MT5 pour solder toutes les positions."));
    EXPECT_TRUE(capture.contient("🏁 [STEP DEMARREUR] Fin de la session KAVOR Step."));
    const auto commande = ea.traiter_commande();
    ASSERT_TRUE(commande);
    EXPECT_EQ(commande->action, "CLOSE_ALL");
    EXPECT_EQ(commande->objet["count"], 0);
    const fs::path session = session_fermee("_FIN_ARRET_MANUEL_+12.50$");
    ASSERT_FALSE(session.empty());
    EXPECT_NE(banc_essai::lire_fichier(session / "journal_session.log").find("[INFO] Arrêt demandé : Clôture de sécurité envoyée à MT5."),
              std::string::npos);
    EXPECT_FALSE(moteur_actif());
}

// An EA that never reports its basket closed: 25 readings 100 ms apart, then the guard's result; the
// basket is left to a watch of its own (whose sleeps the clock pump also serves).
TEST_F(DemarreurStep, StopGivesUpWaitingAfterTwentyFiveReadings) {
    SimulateurEa ea(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::Step, "Step_1");
    ea.definir_solde(100.0);
    ea.surcharger_status({{"positions_total", 2}});
    ea.definir_heure(t0);
    ea.ecrire_status();
    commun::temps::InstantMonotone avant{}, fin{};
    executer([&] {
        EXPECT_TRUE(capture.attendre("📊 [STEP TICK LIVE]", 5s));
        avant = horloge.maintenant_monotone();
        arreter();
        EXPECT_TRUE(capture.attendre("Panier toujours ouvert 2,5 s après l'arrêt", 5s));
        fin = horloge.maintenant_monotone();
    });
    // The loop sees the cleared flag at its next turn, then waits 25 x 100 ms. The pump goes on moving the
    // clock for the watch's sleeps, so the time the line is seen at bounds the wait from below only.
    EXPECT_GE(fin - avant, 2500ms);
    std::size_t attentes = 0;
    for (const auto& l : capture.lignes()) attentes += l.find("Panier toujours ouvert 2,5 s après l'arrêt") != std::string::npos;
    EXPECT_EQ(attentes, 1u);
    EXPECT_TRUE(capture.contient("🏁 [STEP DEMARREUR] Fin de la session KAVOR Step."));
    EXPECT_FALSE(session_fermee("_FIN_ARRET_MANUEL_+0.00$").empty());
    EXPECT_TRUE(fs::exists(ea.chemin_commande()));
}

// A session stopped at its loss limit stays a loss: a balance that has come back above the start by
// the time the basket is closed does not turn the end into a target success.
TEST_F(DemarreurStep, LossLimitEndsStopLossEvenWhenTheBalanceCameBack) {
    SimulateurEa ea(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::Step, "Step_1");
    ea.definir_solde(1000.0);
    ea.definir_heure(t0);
    ea.ecrire_status();
    executer([&] {
        EXPECT_TRUE(capture.attendre("📊 [STEP TICK LIVE]", 5s));
        ea.definir_solde(980.0);
        ea.surcharger_status({{"positions_total", 2}});
        ea.definir_heure(t0 + 1s);
        ea.ecrire_status();
        EXPECT_TRUE(capture.attendre("Limite de perte de session atteinte (-20.00$", 5s));
        ea.definir_solde(1001.0);
        ea.surcharger_status({{"positions_total", 0}});
        ea.definir_heure(t0 + 2s);
        ea.ecrire_status();
        if (!capture.attendre("Fin de la session", 5s)) arreter();
    });
    EXPECT_TRUE(capture.contient("🛑 [STEP DEMARREUR] Limite de Perte Session atteinte (1.00$). Arrêt de sécurité."));
    EXPECT_FALSE(capture.contient("Objectif de Session validé"));
    EXPECT_FALSE(capture.contient("Arrêt demandé"));
    EXPECT_FALSE(moteur_actif());
    const fs::path session = session_fermee("_FIN_ARRET_MANUEL_+1.00$");
    ASSERT_FALSE(session.empty());
    EXPECT_NE(banc_essai::lire_fichier(session / "journal_session.log").find("Motif de Clôture       : STOP_LOSS_SESSION"), std::string::npos);
}

}  // namespace
