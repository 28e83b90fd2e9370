// The POSIX watcher tells a file written in place once its writer closes it, not at each write; it reads
// the changes on the runtime's own threads, with no thread of its own, and lets its inotify instance go
// with its last watcher.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/execution/runtime.hpp"
#include "plateforme/surveillance_dossier.hpp"
#include "plateforme/tests/surveillance/collecte.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plateforme::EvenementDossier;
using plateforme::TypeEvenementDossier;

TEST(SurveillancePosix, UnFichierEcritEnPlaceEstSignaleASaFermeture) {
    banc_essai::DossierTemporaire tmp;
    const fs::path dossier = tmp.racine() / "ea";
    fs::create_directories(dossier);
    const fs::path statut = dossier / "kavorstatus.json";
    const fs::path repere = dossier / "repere";

    auto runtime = commun::execution::Runtime::creer(1, 1).value();
    plateforme::essai::Collecte c([ex = runtime->contexte().get_executor()] { return ex.running_in_this_thread(); });
    auto s = plateforme::SurveillanceDossier::demarrer(dossier, c.rappel(), runtime->executeur());
    ASSERT_TRUE(s) << s.error();

    std::ofstream ouvert(statut);
    ouvert << R"({"bid":1.0)" << std::flush;
    ouvert << R"(,"ask":1.1})" << std::flush;
    // Events come in order: once the marker's is there, any write of the open file would be too.
    std::ofstream(repere) << "x";
    ASSERT_TRUE(c.attendre(TypeEvenementDossier::modification, repere));
    EXPECT_FALSE(c.contient(TypeEvenementDossier::modification, statut)) << "le fichier encore ouvert a été signalé avant d'être fini";
    ouvert.close();
    EXPECT_TRUE(c.attendre(TypeEvenementDossier::modification, statut));
}

std::size_t fils_du_processus() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

std::size_t instances_inotify_ouvertes() {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd"))
        if (fs::read_symlink(fd.path(), ec).string() == "anon_inode:inotify") ++n;
    return n;
}

TEST(SurveillancePosix, LesChangementsSontLusSurLesFilsDuRuntimeSansFilAEux) {
    banc_essai::DossierTemporaire tmp;
    const fs::path dossier = tmp.racine() / "ea";
    fs::create_directories(dossier);
    boost::asio::io_context contexte;
    auto travail = boost::asio::make_work_guard(contexte);
    std::thread fil_runtime([&] { contexte.run(); });
    const auto avant = instances_inotify_ouvertes();
    const auto fils_avant = fils_du_processus();

    std::mutex m;
    std::condition_variable cv;
    std::set<std::thread::id> fils;
    int vus = 0;
    auto s = plateforme::SurveillanceDossier::demarrer(
        dossier,
        [&](std::expected<EvenementDossier, plateforme::ErreurSurveillance> e) {
            std::lock_guard l(m);
            fils.insert(std::this_thread::get_id());
            if (e) ++vus;
            cv.notify_all();
        },
        contexte.get_executor());
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(fils_du_processus(), fils_avant);
    for (int i = 0; i < 3; ++i) std::ofstream(dossier / ("f" + std::to_string(i))) << i;
    {
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, 5s, [&] { return vus >= 6; }));  // each file: created, then closed
        EXPECT_EQ(fils, std::set<std::thread::id>{fil_runtime.get_id()});
    }

    // The last watcher gone, its instance closes once the runtime has seen the cancellation.
    s->reset();
    const auto limite = std::chrono::steady_clock::now() + 5s;
    while (instances_inotify_ouvertes() != avant && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(instances_inotify_ouvertes(), avant);
    travail.reset();
    fil_runtime.join();
}

}  // namespace
