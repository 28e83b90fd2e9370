// The Windows watcher: names beyond ASCII both ways, and a burst that overflows the system's buffer.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/execution/runtime.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/surveillance_dossier.hpp"
#include "plateforme/tests/surveillance/collecte.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using commun::fichiers::chemin_utf8;
using commun::fichiers::texte_chemin;
using plateforme::EvenementDossier;
using plateforme::SurveillanceDossier;
using plateforme::TypeEvenementDossier;

TEST(SurveillanceWindows, DossierEtFichierAuNomNonAscii) {
    banc_essai::DossierTemporaire tmp;
    // A narrow string given straight to fs::path is read in the system's code page on Windows, so
    // the accented name goes through chemin_utf8.
    const fs::path dossier = tmp.racine() / chemin_utf8("dossier_é");
    fs::create_directories(dossier);

    auto runtime = commun::execution::Runtime::creer(1, 1).value();
    plateforme::essai::Collecte c([ex = runtime->contexte().get_executor()] { return ex.running_in_this_thread(); });
    auto s = SurveillanceDossier::demarrer(dossier, c.rappel(), runtime->executeur());
    ASSERT_TRUE(s) << s.error();
    const fs::path fichier = dossier / chemin_utf8("capture_é.png");
    std::ofstream(fichier) << "x";
    EXPECT_TRUE(c.attendre(TypeEvenementDossier::creation, fichier));

    // The refusal must name the folder too: the expected text uses texte_chemin, since
    // path::string() would convert the accent to that same code page.
    const fs::path absent = tmp.racine() / chemin_utf8("absent_é");
    auto refus = SurveillanceDossier::demarrer(absent, [](auto) {}, runtime->executeur());
    ASSERT_FALSE(refus);
    EXPECT_EQ(refus.error(), "Le dossier à surveiller n'existe pas : " + texte_chemin(absent));
}

TEST(SurveillanceWindows, UnDebordementEstSignale) {
    banc_essai::DossierTemporaire tmp;
    const fs::path dossier = tmp.racine() / "rafale";
    fs::create_directories(dossier);

    // The first call holds the executor's only thread while the burst comes: no read is started again,
    // and the changes pile up in the system.
    std::mutex m;
    std::condition_variable cv;
    bool relache = false;
    bool premier = true;
    std::vector<std::string> erreurs;
    // Declared after the mutex, the flags and the list that the handler captures by reference, so
    // the runtime and the watcher are destroyed before them.
    auto runtime = commun::execution::Runtime::creer(1, 1).value();
    auto s = SurveillanceDossier::demarrer(
        dossier,
        [&](std::expected<EvenementDossier, plateforme::ErreurSurveillance> e) {
            std::unique_lock l(m);
            if (premier) {
                premier = false;
                // Waiting lets go of m, so the test thread can take it to set relache; the
                // predicate keeps a spurious wake-up from ending the hold early.
                cv.wait(l, [&] { return relache; });
            }
            // The held first call comes through here as well once released, so an error it carries
            // is kept; plain events are ignored.
            if (!e) erreurs.push_back(e.error().message);
            cv.notify_all();
        },
        runtime->executeur());
    ASSERT_TRUE(s) << s.error();
    const std::string long_nom(150, 'n');  // the whole path stays under MAX_PATH
    // Names of 151 to 153 characters, two bytes each in UTF-16: about 305 kB of names alone for
    // the 1000 creations.
    for (int i = 0; i < 1000; ++i) std::ofstream(dossier / (long_nom + std::to_string(i)));
    {
        std::lock_guard l(m);
        relache = true;
    }
    cv.notify_all();
    // l is declared after s, so it unlocks before the watcher is destroyed: a call still waiting
    // for m can finish.
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, 20s, [&] { return !erreurs.empty(); }));
    EXPECT_EQ(erreurs.front(), "trop de changements à la fois : des événements ont été perdus");
}

}  // namespace
