// The PC pilot with the system's launcher: an application named by the model, spaces and case as
// they come, is started from its desktop entry found under the XDG data folders.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "cerveau_vocal/pilote_pc.hpp"
#include "console/console.hpp"
#include "plateforme/doubles/injection_touches_fictive.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/lanceur.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The temporary stream is closed at the end of the statement, so the file is complete before
// anything reads or runs it.
void ecrire(const fs::path& chemin, const std::string& texte) {
    fs::create_directories(chemin.parent_path());
    std::ofstream(chemin, std::ios::binary) << texte;
}

// The launched program runs on its own, so its output is polled for every 10 ms until the delay is
// over. Existence is enough to start reading because the script renames a finished file into
// place.
std::optional<std::string> attendre_fichier(const fs::path& chemin, std::chrono::milliseconds delai) {
    const auto limite = std::chrono::steady_clock::now() + delai;
    while (!fs::exists(chemin)) {
        if (std::chrono::steady_clock::now() > limite) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
    std::ifstream flux(chemin, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(flux), {});
}

// XDG_DATA_DIRS for the test, the previous value back at the end.
class DossiersDonnees {
public:
    // The old value is read in the initializer list, before the body overwrites it.
    explicit DossiersDonnees(const fs::path& dossier) : avant_(plateforme::variable_environnement("XDG_DATA_DIRS")) {
        plateforme::definir_variable_environnement("XDG_DATA_DIRS", dossier.string());
    }
    // A variable that was not set is removed again, since setting it to an empty text would not
    // restore the former state.
    ~DossiersDonnees() {
        if (avant_) plateforme::definir_variable_environnement("XDG_DATA_DIRS", *avant_);
        else plateforme::retirer_variable_environnement("XDG_DATA_DIRS");
    }
    // A copy would restore the variable a second time.
    DossiersDonnees(const DossiersDonnees&) = delete;
    DossiersDonnees& operator=(const DossiersDonnees&) = delete;

private:
    std::optional<std::string> avant_;
};

// The target is matched as a whole against the `Name` of the desktop entries, after trimming and
// without regard to case. Part of a name, or a name followed by options or a shell command, finds
// nothing.
TEST(PilotePcApplications, NomEntierChercheParmiLesEntreesDeBureau) {
    banc_essai::DossierTemporaire tmp;
    tmp.appliquer_environnement();  // XDG_DATA_HOME: an empty folder of the test
    const fs::path systeme = tmp.racine() / "partage";
    DossiersDonnees dossiers(systeme);
    const fs::path script = tmp.racine() / "appli.sh";
    const fs::path trace = tmp.racine() / "arguments.txt";
    // Writes its arguments one a line, whole, then renames the file into place.
    ecrire(script, "#!/bin/sh\nt=\"$1\"; shift\nprintf '%s\\n' \"$@\" > \"$t.tmp\" && mv \"$t.tmp\" \"$t\"\n");
    // The entry runs the script directly, so it needs the execute right.
    fs::permissions(script, fs::perms::owner_all);
    // The script takes the trace path off as its first argument. Of the rest, %c becomes the
    // entry's name as one argument, the quoted "a;b $HOME" stays as written, and %F vanishes
    // because no file is passed.
    ecrire(systeme / "applications" / "code.desktop",
           "[Desktop Entry]\nType=Application\nName=Visual Studio Code\nExec=\"" + script.string() + "\" \"" +
               trace.string() + "\" --titre %c \"a;b $HOME\" %F\n");

    plateforme::InjectionTouchesFictive touches;
    console::ConsoleMemoire console;
    cerveau_vocal::PilotePc pilote(plateforme::lanceur_par_defaut(), touches, console);
    const std::string introuvable(plateforme::application_introuvable);
    const struct {
        const char* cible;
        bool lancee;
    } cas[] = {
        {"Visual Studio Code", true},
        {"  visual STUDIO code ", true},
        {"VISUAL STUDIO CODE", true},
        {"Visual Studio", false},
        {"Visual Studio Code --nouvelle-fenetre", false},
        {"visual studio code; reboot", false},
    };
    for (const auto& c : cas) {
        // Without this, the trace of an earlier case would satisfy the wait even if nothing had
        // been launched.
        fs::remove(trace);
        const auto resultat = pilote.executer_action_pc("ouvrir_app", c.cible);
        if (c.lancee) {
            EXPECT_EQ(resultat, "L'application '" + std::string(c.cible) + "' a été lancée sur l'ordinateur.");
            // The entry's own command line, split into arguments, no shell in between.
            EXPECT_EQ(attendre_fichier(trace, 10s), "--titre\nVisual Studio Code\na;b $HOME\n") << c.cible;
        } else {
            EXPECT_EQ(resultat, std::unexpected("Impossible de lancer '" + std::string(c.cible) + "' : " + introuvable));
            EXPECT_EQ(console.lignes_erreur().back(),
                      "❌ [Pilote PC] Erreur lancement application '" + std::string(c.cible) + "': " + introuvable);
        }
    }
    // Launching an application must not go through simulated key presses.
    EXPECT_TRUE(touches.actions().empty());
}

}  // namespace
