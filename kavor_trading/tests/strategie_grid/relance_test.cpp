// A chart that cannot start: the orchestrator tries it again less and less often, down to once a
// minute, and the chart logs one ERROR, then a WARN at most once a minute; on the manual clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/support/executer_coroutine.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/temps/horloge.hpp"
#include "strategies/smart_grid/demarreur_du_moteur_de_smartgrid/demarreur.hpp"
#include "strategies/smart_grid/orchestrator/multi_actif.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

etat_moteur::EtatPartage etat_en_marche() {
    etat_moteur::EngineState etat;
    etat.engine_running = true;
    etat.generation = 1;
    return etat_moteur::partager_etat(std::move(etat));
}

// Clears the start flag; the orchestrator sees it at its next scan and returns.
void arreter(const etat_moteur::EtatPartage& etat, commun::execution::MinuterieManuelle& minuterie,
             std::future<void>& fin, std::thread& fil) {
    banc_essai::executer_coroutine([&](auto) -> boost::asio::awaitable<void> {
        auto acces = co_await etat->ecrire();
        acces->engine_running = false;
    });
    minuterie.avancer(2s);
    ASSERT_EQ(fin.wait_for(10s), std::future_status::ready);
    fil.join();
}

TEST(RelanceGraphique, AChartThatKeepsFailingIsTriedLessOftenDownToOnceAMinute) {
    commun::temps::HorlogeManuelle horloge;
    commun::execution::MinuterieManuelle minuterie(horloge);
    auto etat = etat_en_marche();
    std::atomic<int> departs{0};
    strategies::smart_grid::orchestrator::ReglagesOrchestrateur reglages;
    reglages.minuterie = &minuterie;
    reglages.lister_dossiers = [](const auto&) { return std::vector<fs::path>{"/x/Indice/Crash_500"}; };
    auto demarreur = [&departs](fs::path, etat_moteur::Execution) -> boost::asio::awaitable<void> {
        ++departs;  // ends at once, as a chart whose watcher cannot start
        co_return;
    };

    boost::asio::io_context io;
    auto fin = boost::asio::co_spawn(
        io, strategies::smart_grid::orchestrator::executer_orchestrateur_multi_actifs({etat, 1}, demarreur, reglages),
        boost::asio::use_future);
    std::thread fil([&] { io.run(); });
    // Three minutes of scans, one every 2 s.
    std::vector<int> apres_balayage;
    for (int balayage = 0; balayage < 90; ++balayage) {
        ASSERT_TRUE(minuterie.attendre_dormeurs(1, 10s));
        apres_balayage.push_back(departs.load());
        minuterie.avancer(2s);
    }
    ASSERT_TRUE(minuterie.attendre_dormeurs(1, 10s));
    arreter(etat, minuterie, fin, fil);

    EXPECT_EQ(apres_balayage.front(), 1);
    // Tried again at once, then after 2, 4, 8 and 16 scans: a handful in the first minute.
    EXPECT_GE(apres_balayage[30], 4);
    EXPECT_LE(apres_balayage[30], 6);
    // Then at most once a minute (30 scans).
    EXPECT_LE(apres_balayage[89] - apres_balayage[29], 3);
    EXPECT_GE(apres_balayage[89] - apres_balayage[29], 1);
}

TEST(RelanceGraphique, TheFolderScanLeavesTheRuntimeThreadToTheChartTasks) {
    commun::temps::HorlogeManuelle horloge;
    commun::execution::MinuterieManuelle minuterie(horloge);
    auto etat = etat_en_marche();
    // One thread, as the chart tasks of a busy grid. Declared before the pool, which is joined first: a
    // pool's job may still be signalling the context after the task it resumed has ended.
    boost::asio::io_context io;
    boost::asio::thread_pool pool(1);
    std::promise<void> liberer;
    const std::shared_future<void> libere = liberer.get_future().share();
    std::atomic<bool> liste_en_cours{false};
    std::atomic<int> departs{0};
    strategies::smart_grid::orchestrator::ReglagesOrchestrateur reglages;
    reglages.minuterie = &minuterie;
    reglages.pool = &pool;
    reglages.lister_dossiers = [&](const auto&) {
        liste_en_cours = true;
        libere.wait();  // a listing that takes its time
        return std::vector<fs::path>{"/x/Indice/Crash_500"};
    };
    auto demarreur = [&departs](fs::path, etat_moteur::Execution) -> boost::asio::awaitable<void> {
        ++departs;
        co_return;
    };

    auto fin = boost::asio::co_spawn(
        io, strategies::smart_grid::orchestrator::executer_orchestrateur_multi_actifs({etat, 1}, demarreur, reglages),
        boost::asio::use_future);
    std::thread fil([&] { io.run(); });
    for (int i = 0; i < 1000 && !liste_en_cours; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(liste_en_cours);
    // While the folders are listed, the runtime's thread still runs other work.
    auto autre_travail = boost::asio::post(io, boost::asio::use_future([] { return true; }));
    EXPECT_EQ(autre_travail.wait_for(10s), std::future_status::ready);
    liberer.set_value();
    ASSERT_TRUE(minuterie.attendre_dormeurs(1, 10s));
    EXPECT_EQ(departs.load(), 1);

    arreter(etat, minuterie, fin, fil);
}

TEST(RelanceGraphique, OneErrorThenAWarningAtMostOnceAMinute) {
    banc_essai::DossierTemporaire temp;
    commun::journal::CaptureJournal capture;
    commun::temps::HorlogeManuelle horloge;
    auto etat = etat_en_marche();
    strategies::commun::ServicesStrategie services;
    services.horloge = &horloge;  // the chart's own pauses stay on the system's timer
    // A file where the chart folder should be: the watcher cannot start.
    const fs::path dossier = temp.racine() / "Indice" / "Jump_25";
    fs::create_directories(dossier.parent_path());
    std::ofstream(dossier) << "x";

    auto essayer = [&] {
        banc_essai::executer_coroutine([&](auto) {
            return strategies::smart_grid::demarreur::demarrer_smart_grid(dossier, {etat, 1}, services);
        });
    };
    auto lignes = [&](std::string_view morceau) {
        std::size_t n = 0;
        for (const auto& l : capture.lignes()) n += l.find(morceau) != std::string::npos;
        return n;
    };
    const std::string erreur = "ERROR kavor_trading::strategies::smart_grid::demarreur_du_moteur_de_smartgrid::demarreur: "
                               "❌ [SMARTGRID DÉMARREUR] Échec démarrage MT5 Watcher pour Jump_25: ";
    const std::string avertissement = " WARN kavor_trading::strategies::smart_grid::demarreur_du_moteur_de_smartgrid::"
                                      "demarreur: ⚠️ [SMARTGRID DÉMARREUR] Échec démarrage MT5 Watcher pour Jump_25";
    essayer();
    EXPECT_EQ(lignes(erreur), 1u);
    for (int i = 0; i < 5; ++i) {
        horloge.avancer(10s);
        essayer();
    }
    EXPECT_EQ(lignes(erreur), 1u);
    EXPECT_EQ(lignes(avertissement), 0u);
    horloge.avancer(10s);  // a minute after the ERROR
    essayer();
    horloge.avancer(30s);
    essayer();
    EXPECT_EQ(lignes(erreur), 1u);
    EXPECT_EQ(lignes(avertissement), 1u);
    horloge.avancer(30s);
    essayer();
    EXPECT_EQ(lignes(avertissement), 2u);

    // Once the chart starts, a later failure is an ERROR again.
    fs::remove(dossier);
    fs::create_directories(dossier);
    banc_essai::executer_coroutine([&](auto) -> boost::asio::awaitable<void> {
        auto acces = co_await etat->ecrire();
        acces->engine_running = false;  // the chart ends at its first look at the run
    });
    essayer();
    fs::remove_all(dossier);
    std::ofstream(dossier) << "x";
    essayer();
    EXPECT_EQ(lignes(erreur), 2u);
}

}  // namespace
