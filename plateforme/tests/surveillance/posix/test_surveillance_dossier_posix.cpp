// The POSIX watcher tells a file written in place once its writer closes it, not at each write.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "plateforme/surveillance_dossier.hpp"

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

    std::mutex m;
    std::condition_variable cv;
    std::vector<EvenementDossier> vus;
    auto s = plateforme::SurveillanceDossier::demarrer(
        dossier, [&](std::expected<EvenementDossier, plateforme::ErreurSurveillance> e) {
            std::lock_guard l(m);
            if (e) vus.push_back(*e);
            cv.notify_all();
        });
    ASSERT_TRUE(s) << s.error();
    auto modifie = [&](const fs::path& chemin) {
        for (const auto& e : vus)
            if (e.type == TypeEvenementDossier::modification && e.chemins == std::vector<fs::path>{chemin}) return true;
        return false;
    };

    std::ofstream ouvert(statut);
    ouvert << R"({"bid":1.0)" << std::flush;
    ouvert << R"(,"ask":1.1})" << std::flush;
    // Events come in order: once the marker's is there, any write of the open file would be too.
    std::ofstream(repere) << "x";
    {
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, 5s, [&] { return modifie(repere); }));
        EXPECT_FALSE(modifie(statut)) << "le fichier encore ouvert a été signalé avant d'être fini";
    }
    ouvert.close();
    std::unique_lock l(m);
    EXPECT_TRUE(cv.wait_for(l, 5s, [&] { return modifie(statut); }));
}

}  // namespace
