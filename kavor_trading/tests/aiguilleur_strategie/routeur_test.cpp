// The router and the multi-chart orchestrator with fake starters, driven through the real pipe
// handling (an in-process pipe server on a temporary socket) as the interface drives them.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "aiguilleur_strategie/routeur.hpp"
#include "banc_essai/client_tube/client_tube.hpp"
#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/execution/runtime.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/json/valeur.hpp"
#include "ipc/server.hpp"
#include "banc_essai/support/environnement_retenu.hpp"
#include "sauvegarde_parametre/secure.hpp"
#include "taches/tache_detachee.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using aiguilleur_strategie::StrategyKind;
using etat_moteur::Execution;

// Polls every 2 ms until the condition holds. The condition is tested before the clock, so one
// that is already true returns without sleeping, and a slow one (a pipe request, say) can run past
// `delai`, since the limit is checked only after it returns false.
bool attendre_que(const std::function<bool()>& condition, std::chrono::milliseconds delai = 10s) {
    const auto limite = std::chrono::steady_clock::now() + delai;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// What the fake starters saw: each run's kind (or chart folder) and generation, and how many ended.
struct Journal {
    // Guards both containers: the fake runs write from the runtime while the test thread reads. A
    // test that reads `debuts` directly takes it too, and must release it before calling a method
    // here, because the mutex is not recursive.
    std::mutex verrou;
    // In order of start, so entries 0 and 1 are the first and second run and their generations can
    // be compared.
    std::vector<std::pair<std::string, std::uint64_t>> debuts;
    std::map<std::string, int> fins;

    void debut(std::string nom, std::uint64_t generation) {
        std::lock_guard g(verrou);
        debuts.emplace_back(std::move(nom), generation);
    }
    void fin(const std::string& nom) {
        std::lock_guard g(verrou);
        ++fins[nom];
    }
    int nombre_debuts(const std::string& nom) {
        std::lock_guard g(verrou);
        int n = 0;
        for (const auto& [d, _] : debuts) n += d == nom;
        return n;
    }
    int nombre_fins(const std::string& nom) {
        std::lock_guard g(verrou);
        // operator[] adds a zero for a name that has not ended yet, so an unknown name counts 0.
        return fins[nom];
    }
};

// A run that lasts until its START no longer holds.
boost::asio::awaitable<void> tourner(std::shared_ptr<Journal> j, std::string nom, Execution execution) {
    // Noted before the first wait, so a test that sees the start count rise knows the run is under
    // way. The end is noted only after `en_cours` has answered false.
    j->debut(nom, execution.generation);
    for (;;) {
        const bool actif = co_await execution.en_cours();
        if (!actif) break;
        co_await commun::execution::minuterie_systeme().attendre(2ms);
    }
    j->fin(nom);
}

// The lambda is no coroutine itself: it hands copies of the journal and the name to `tourner`,
// whose frame keeps them for the whole run, whatever becomes of the table entry.
aiguilleur_strategie::Demarreur fake(std::shared_ptr<Journal> j, std::string nom) {
    return [j, nom](Execution e) { return tourner(j, nom, std::move(e)); };
}

// Runs the pipe server and the router on one runtime around one shared state: the test writes JSON
// lines through `client`, and the fake starters report in `journal`. A test prepares its settings
// and EA folders first, then calls `demarrer` once.
class RouteurTest : public ::testing::Test {
protected:
    // Applied before any engine task exists, so that their first look at the environment already
    // finds the temporary folder.
    void SetUp() override { temp.appliquer_environnement(); }

    // `environnement`: where the router reads the saved selection.
    void demarrer(aiguilleur_strategie::TableDemarreurs table, std::size_t fils_io = 2,
                  const plateforme::Environnement* environnement = &plateforme::environnement_systeme()) {
        runtime = std::move(*commun::execution::Runtime::creer(fils_io, 2));
        etat = etat_moteur::partager_etat(etat_moteur::creer_etat_moteur(GoldSniperConfig{}));
        ipc::ContexteIpc contexte;
        contexte.etat = etat;
        contexte.pool = &runtime->pool();
        aiguilleur_strategie::ReglagesAiguilleur reglages;
        reglages.pool = &runtime->pool();
        reglages.environnement = environnement;
        // Both periods are tiny beside the 10 s that `attendre_que` allows: at 20 ms, some 500
        // scans fit into one wait.
        reglages.veille = 5ms;
        reglages.orchestrateur.balayage = 20ms;
        // The server is launched before the client below connects to it. It shares `etat` with the
        // router, which is how a START received on the pipe reaches the strategy side.
        taches::lancer_tache(runtime->executeur(), ipc::ecouter_pipe_ipc(contexte), "test", "ipc");
        taches::lancer_tache(runtime->executeur(), aiguilleur_strategie::executer_aiguilleur(etat, std::move(table), reglages),
                             "test", "aiguilleur");
        client = banc_essai::ClientTube::connecter("kavoria_core");
    }

    void TearDown() override {
        retenu.porte.ouvrir();  // a read held there ends before the runtime is joined
        client.reset();
        runtime.reset();
    }

    // Waits for the reply to one line. A missing reply fails the test without stopping it and
    // yields a default value. A reply says that the command was received, not that a run has begun
    // or ended, hence the waits on the journal after START and STOP.
    commun::json::Valeur requete(std::string_view ligne) {
        auto reponse = client->requete(ligne);
        EXPECT_TRUE(reponse) << ligne;
        return reponse ? *commun::json::analyser_valeur(*reponse) : commun::json::Valeur();
    }

    // The flag as the interface sees it, which is separate from the journal's count of runs that
    // have really ended.
    bool en_marche() { return requete(R"({"type":"STATUS_REQUEST"})")["running"].get<bool>(); }

    banc_essai::DossierTemporaire temp;
    commun::journal::CaptureJournal capture;
    // The router's environment in tests that hold its settings read up; outlives the runtime.
    banc_essai::EnvironnementRetenu retenu;
    std::unique_ptr<commun::execution::Runtime> runtime;
    etat_moteur::EtatPartage etat;
    std::unique_ptr<banc_essai::ClientTube> client;
    // Shared with each starter's closure and each running coroutine, so a run can still write to
    // it while the fixture is being torn down.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
};

// Counts lines, not occurrences: a line that holds the text twice adds 1.
std::size_t lignes_contenant(const commun::journal::CaptureJournal& c, std::string_view morceau) {
    std::size_t n = 0;
    for (const auto& l : c.lignes()) n += l.find(morceau) != std::string::npos;
    return n;
}

// START names no strategy the engine knows: the router takes the saved one, read on the pool. While
// that read is held up, the one runtime thread still answers the interface.
TEST_F(RouteurTest, SavedSelectionIsReadWithoutHoldingTheRuntime) {
    ASSERT_TRUE(sauvegarde_parametre::modifier_parametres([](AppConfig& c) { c.active_strategy = "KavorStep"; }));
    // Closed before the engine starts, so the router's read cannot slip through before the checks
    // below.
    retenu.porte.fermer();
    // The table is filled by position: gold, scalper, blitz, step, then the chart starter. This is
    // not the order of the kinds' indexes, where SmartGrid comes second. An empty entry means that
    // the kind has no starter.
    demarrer({fake(journal, "GoldSniper"), fake(journal, "KavorScalper"), fake(journal, "RizOrodiVudered"),
              fake(journal, "KavorStep"), {}},
             1, &retenu);
    EXPECT_EQ(requete(R"({"type":"START","strategy":"inconnue"})")["success"], true);
    // Without this wait the next two checks could pass merely because the read had not begun. Once
    // it is held, an answered STATUS_REQUEST shows that the single runtime thread is free.
    ASSERT_TRUE(retenu.porte.attendre_un_arret());
    EXPECT_TRUE(en_marche());
    EXPECT_EQ(journal->nombre_debuts("KavorStep"), 0);
    retenu.porte.ouvrir();
    ASSERT_TRUE(attendre_que([&] { return journal->nombre_debuts("KavorStep") == 1; }));
    requete(R"({"type":"STOP"})");
    ASSERT_TRUE(attendre_que([&] { return journal->nombre_fins("KavorStep") == 1; }));
}

TEST_F(RouteurTest, EachKindRunsItsStarterAndStopReturnsToIdle) {
    demarrer({fake(journal, "GoldSniper"), fake(journal, "KavorScalper"), fake(journal, "RizOrodiVudered"),
              fake(journal, "KavorStep"), {}});
    // The capture keeps the lines of earlier rounds, so the idle line is awaited by its running
    // total: after the third STOP it must be there 3 times. Looking for its mere presence would
    // succeed at once from the second round on.
    int arrets = 0;
    for (const std::string nom : {"GoldSniper", "KavorScalper", "RizOrodiVudered", "KavorStep"}) {
        requete(R"({"type":"START","strategy":")" + nom + R"("})");
        ASSERT_TRUE(attendre_que([&] { return journal->nombre_debuts(nom) == 1; })) << nom;
        EXPECT_TRUE(capture.contient("🔀 Démarrage Moteur HFT pour : " + nom));
        EXPECT_TRUE(en_marche());
        requete(R"({"type":"STOP"})");
        ASSERT_TRUE(attendre_que([&] { return journal->nombre_fins(nom) == 1; })) << nom;
        ++arrets;
        ASSERT_TRUE(attendre_que([&] {
            return lignes_contenant(capture, "🛑 Moteur HFT arrêté. Retour au mode Veille Stricte.") == std::size_t(arrets);
        }));
        EXPECT_FALSE(en_marche());
    }
    EXPECT_EQ(lignes_contenant(capture, "🛤️  Aiguilleur de Stratégie démarré. Mode Veille Stricte Actif."), 1u);
}

TEST_F(RouteurTest, NoSelectionAnywhereRunsTheScalper) {
    demarrer({fake(journal, "GoldSniper"), fake(journal, "KavorScalper"), {}, {}, {}});
    // Without a settings file the saved selection is the default "KavorScalper"; a selection naming
    // no strategy falls back to it.
    runtime->bloquer_sur([](etat_moteur::EtatPartage e) -> boost::asio::awaitable<void> {
        // The guard lasts until the coroutine returns, and `bloquer_sur` waits for that, so the
        // new selection is in place before START is sent.
        auto acces = co_await e->ecrire();
        acces->config.active_strategy = "Volatility 100 (1s) Index";
    }(etat));
    requete(R"({"type":"START"})");
    ASSERT_TRUE(attendre_que([&] { return journal->nombre_debuts("KavorScalper") == 1; }));
    EXPECT_EQ(journal->nombre_debuts("GoldSniper"), 0);
}

TEST_F(RouteurTest, MissingStarterLogsOneErrorNamingTheKindAndClearsTheFlag) {
    demarrer({fake(journal, "GoldSniper"), {}, {}, {}, {}});
    // The name is recognised as KavorStep, but the fourth entry of the table is empty: it is the
    // starter that is missing, not the strategy.
    requete(R"({"type":"START","strategy":"kavor_step"})");
    ASSERT_TRUE(capture.attendre(
        "ERROR kavor_trading::aiguilleur_strategie::routeur: ❌ [AIGUILLEUR] Aucun moteur disponible pour la stratégie KavorStep",
        10s));
    ASSERT_TRUE(attendre_que([&] { return !en_marche(); }));
    ASSERT_TRUE(capture.attendre("🛑 Moteur HFT arrêté", 10s));
    // Counted after the return to idle, so a second attempt within the same START would show up
    // here as 2.
    EXPECT_EQ(lignes_contenant(capture, "Aucun moteur disponible"), 1u);
}

TEST_F(RouteurTest, StopThenStartInOneWriteEndsTheOldRunAndStartsANewOne) {
    demarrer({fake(journal, "GoldSniper"), {}, {}, {}, {}});
    requete(R"({"type":"START","strategy":"gold"})");
    ASSERT_TRUE(attendre_que([&] { return journal->nombre_debuts("GoldSniper") == 1; }));
    // Both commands go out in one write, so the router may find the running flag set before and
    // after them and never see it drop. The generation is what tells the two runs apart. This
    // START names no strategy and keeps gold.
    client->envoyer("{\"type\":\"STOP\"}\n{\"type\":\"START\"}\n");
    // One reply per command: both are read here, or a later request would receive the answer to an
    // earlier one.
    ASSERT_TRUE(client->lire_ligne());
    ASSERT_TRUE(client->lire_ligne());
    ASSERT_TRUE(attendre_que([&] { return journal->nombre_debuts("GoldSniper") == 2; }));
    EXPECT_EQ(journal->nombre_fins("GoldSniper"), 1);
    std::lock_guard g(journal->verrou);
    // STOP and START together move the generation by exactly one: if the first run held 4, the
    // second holds 5.
    EXPECT_EQ(journal->debuts[0].second + 1, journal->debuts[1].second);
}

TEST_F(RouteurTest, StartOnAStartedEngineKeepsTheRunningRun) {
    demarrer({fake(journal, "GoldSniper"), {}, {}, {}, {}});
    requete(R"({"type":"START","strategy":"gold"})");
    ASSERT_TRUE(attendre_que([&] { return journal->nombre_debuts("GoldSniper") == 1; }));
    requete(R"({"type":"START","strategy":"gold"})");
    // A second START must leave the generation alone. Were it raised, the running fake would find
    // its own START out of date and end.
    const auto generation = runtime->bloquer_sur([](etat_moteur::EtatPartage e) -> boost::asio::awaitable<std::uint64_t> {
        auto acces = co_await e->lire();
        co_return acces->generation;
    }(etat));
    {
        // Held in its own block, because `nombre_fins` and `nombre_debuts` below lock the same
        // mutex.
        std::lock_guard g(journal->verrou);
        EXPECT_EQ(generation, journal->debuts.at(0).second);
    }
    requete(R"({"type":"STOP"})");
    ASSERT_TRUE(attendre_que([&] { return journal->nombre_fins("GoldSniper") == 1; }));
    EXPECT_EQ(journal->nombre_debuts("GoldSniper"), 1);
}

TEST_F(RouteurTest, RunEndingByItselfLeavesTheEngineIdle) {
    aiguilleur_strategie::TableDemarreurs table;
    // This lambda is itself a coroutine, so `j` stays in the lambda object and not in the
    // coroutine's frame: the stored starter has to outlive the run.
    table.gold_sniper = [j = journal](Execution e) -> boost::asio::awaitable<void> {
        j->debut("GoldSniper", e.generation);
        // The run gives up its own START, so the flag drops without any STOP and the router has no
        // reason to launch it again.
        co_await e.terminer();
    };
    demarrer(std::move(table));
    requete(R"({"type":"START","strategy":"gold"})");
    ASSERT_TRUE(attendre_que([&] { return journal->nombre_debuts("GoldSniper") == 1; }));
    ASSERT_TRUE(attendre_que([&] { return !en_marche(); }));
    ASSERT_TRUE(capture.attendre("🛑 Moteur HFT arrêté", 10s));
    EXPECT_EQ(journal->nombre_debuts("GoldSniper"), 1);
}

// Adds simulated EA folders under the temporary roaming folder. The chart starters log under the
// folder's name, so the journal counts runs per chart instead of per kind.
class OrchestrateurTest : public RouteurTest {
protected:
    banc_essai::SimulateurEa& ea(banc_essai::TypeEa type, std::string instance) {
        auto sim = std::make_unique<banc_essai::SimulateurEa>(banc_essai::fichiers_communs_de(temp.roaming()), type,
                                                               std::move(instance));
        // The clock is set before the status is written, so the file carries the present time.
        sim->definir_heure(std::chrono::system_clock::now());
        sim->ecrire_status();
        eas.push_back(std::move(sim));
        // The reference stays valid when later calls grow the vector, since only the pointers
        // move.
        return *eas.back();
    }
    aiguilleur_strategie::TableDemarreurs table_graphiques() {
        aiguilleur_strategie::TableDemarreurs table;
        table.smart_grid = [j = journal](fs::path dossier, Execution e) {
            return tourner(j, ::commun::fichiers::texte_chemin(dossier.filename()), std::move(e));
        };
        return table;
    }
    std::vector<std::unique_ptr<banc_essai::SimulateurEa>> eas;
};

TEST_F(OrchestrateurTest, OneChartTaskPerLiveIndiceFolderAndOneMoreForANewFolder) {
    ea(banc_essai::TypeEa::SmartGrid, "Volatility_75");
    ea(banc_essai::TypeEa::SmartGrid, "Crash_500");
    ea(banc_essai::TypeEa::Scalper, "XAUUSD_1");  // another kind's folder: never a chart
    demarrer(table_graphiques());
    requete(R"({"type":"START","strategy":"smart_grid"})");
    ASSERT_TRUE(attendre_que([&] {
        return journal->nombre_debuts("Volatility_75") == 1 && journal->nombre_debuts("Crash_500") == 1;
    }));
    EXPECT_TRUE(capture.contient(
        "🚀 [Orchestrateur Multi-Actifs] Nouveau graphique détecté : 'Volatility_75'. Lancement du moteur dédié..."));

    // Added while the run is under way, so only a later scan can find it. The two charts already
    // running must not be started again.
    ea(banc_essai::TypeEa::SmartGrid, "Boom_1000");
    ASSERT_TRUE(attendre_que([&] { return journal->nombre_debuts("Boom_1000") == 1; }));
    // Several scans later, still one task each.
    ASSERT_TRUE(attendre_que([&] { return lignes_contenant(capture, "Nouveau graphique détecté") == 3; }));
    EXPECT_EQ(journal->nombre_debuts("XAUUSD_1"), 0);

    requete(R"({"type":"STOP"})");
    ASSERT_TRUE(attendre_que([&] {
        return journal->nombre_fins("Volatility_75") == 1 && journal->nombre_fins("Crash_500") == 1 &&
               journal->nombre_fins("Boom_1000") == 1;
    }));
    ASSERT_TRUE(capture.attendre("🛑 Moteur HFT arrêté", 10s));

    // A later START starts every live chart afresh.
    requete(R"({"type":"START"})");
    // The journal is never cleared: 2 is the first run's start plus one new start for each chart.
    ASSERT_TRUE(attendre_que([&] {
        return journal->nombre_debuts("Volatility_75") == 2 && journal->nombre_debuts("Crash_500") == 2 &&
               journal->nombre_debuts("Boom_1000") == 2;
    }));
}

TEST_F(OrchestrateurTest, ChartTaskThatEndsIsStartedAgainWhileTheRunLasts) {
    ea(banc_essai::TypeEa::SmartGrid, "Jump_25");
    aiguilleur_strategie::TableDemarreurs table;
    table.smart_grid = [j = journal](fs::path dossier, Execution e) -> boost::asio::awaitable<void> {
        const auto nom = ::commun::fichiers::texte_chemin(dossier.filename());
        // The journal doubles as the memory between calls: it holds 0 starts on the first call and
        // 1 on the next, which then runs until STOP.
        if (j->nombre_debuts(nom) == 0) {  // the first task ends at once
            j->debut(nom, e.generation);
            j->fin(nom);
            co_return;
        }
        co_await tourner(j, nom, std::move(e));
    };
    demarrer(std::move(table));
    requete(R"({"type":"START","strategy":"grid"})");
    ASSERT_TRUE(attendre_que([&] { return journal->nombre_debuts("Jump_25") == 2; }));
    // The end of one chart's task does not end the START that the whole run depends on.
    EXPECT_TRUE(en_marche());
}

TEST_F(OrchestrateurTest, StopThenStartWithinOneScanRestartsTheChartTasks) {
    ea(banc_essai::TypeEa::SmartGrid, "Step_Index");
    demarrer(table_graphiques());
    requete(R"({"type":"START","strategy":"indice"})");
    ASSERT_TRUE(attendre_que([&] { return journal->nombre_debuts("Step_Index") == 1; }));
    // The orchestrator may see a started engine at two successive scans although the chart's first
    // task belongs to the old START. Exactly one end and two starts show that it was replaced, not
    // doubled.
    client->envoyer("{\"type\":\"STOP\"}\n{\"type\":\"START\"}\n");
    ASSERT_TRUE(client->lire_ligne());
    ASSERT_TRUE(client->lire_ligne());
    ASSERT_TRUE(attendre_que([&] { return journal->nombre_debuts("Step_Index") == 2; }));
    EXPECT_EQ(journal->nombre_fins("Step_Index"), 1);
    EXPECT_TRUE(en_marche());
}

TEST_F(OrchestrateurTest, SmartGridWithoutChartStarterEndsTheRun) {
    // Only gold has a starter. The chart entry, last in the table, is empty, so the run must end
    // with the error instead of scanning for folders.
    demarrer({fake(journal, "GoldSniper"), {}, {}, {}, {}});
    requete(R"({"type":"START","strategy":"SmartGrid"})");
    ASSERT_TRUE(capture.attendre("Aucun moteur disponible pour la stratégie SmartGrid", 10s));
    ASSERT_TRUE(attendre_que([&] { return !en_marche(); }));
}

}  // namespace
