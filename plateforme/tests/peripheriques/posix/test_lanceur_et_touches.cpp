// Launcher and key injection against stand-in programs put first on PATH: each writes the arguments
// it received, one per line, so the tests see exactly what reached the program (no shell between).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../attente.hpp"
#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/injection_touches.hpp"
#include "plateforme/lanceur.hpp"

namespace {

using namespace plateforme;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ProgrammesDeRemplacement : public ::testing::Test {
protected:
    void SetUp() override {
        bin = dossier.racine() / "bin";
        fs::create_directories(bin);
        journal = dossier.racine() / "arguments.txt";
        ancien_path = variable_environnement("PATH");
        ASSERT_TRUE(definir_variable_environnement("PATH", bin.string() + ":" + ancien_path.value_or("/usr/bin:/bin")));
    }

    void TearDown() override {
        if (ancien_path) definir_variable_environnement("PATH", *ancien_path);
    }

    // A program named `nom` that writes its arguments to the journal (then a final "fin" line) and
    // exits with `code`.
    void installer(const std::string& nom, int code = 0) {
        const fs::path chemin = bin / nom;
        // The lines go to a ".tmp" file which `mv` then renames in the same folder, so the journal
        // appears complete. Writing it in place would let a waiting test read half of it. `"$@"`
        // keeps an argument with spaces on one line.
        std::ofstream(chemin) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << journal.string()
                              << ".tmp'\necho fin >> '" << journal.string() << ".tmp'\nmv '" << journal.string()
                              << ".tmp' '" << journal.string() << "'\nexit " << code << "\n";
        fs::permissions(chemin, fs::perms::owner_all);
    }

    std::string arguments_recus() {
        // Existence is enough to wait for, since the journal is renamed into place once finished.
        // On a timeout the failure is recorded and an empty text is returned.
        EXPECT_TRUE(tests_peripheriques::attendre_que([&] { return fs::exists(journal); }));
        std::ifstream f(journal);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    banc_essai::DossierTemporaire dossier;
    fs::path bin;
    fs::path journal;
    std::optional<std::string> ancien_path;
};

TEST_F(ProgrammesDeRemplacement, OuvrirPasseLAdresseEntiereAXdgOpen) {
    installer("xdg-open");
    // A shell would cut this address at `&`, `;` and `|` and run `$(touch x)` and the backquoted
    // part; it must come out as one line.
    const std::string adresse = "https://exemple.fr/embed?list=a+b&autoplay=1;$(touch x)|y`z`";
    ASSERT_TRUE(lanceur_par_defaut().ouvrir(adresse));
    EXPECT_EQ(arguments_recus(), adresse + "\nfin\n");
}

TEST_F(ProgrammesDeRemplacement, LancerPasseLeProgrammeEtSesArguments) {
    installer("mon-programme");
    const std::vector<std::string> arguments{"un deux", "'trois'", "--quatre"};
    ASSERT_TRUE(lanceur_par_defaut().lancer("mon-programme", arguments));
    EXPECT_EQ(arguments_recus(), "un deux\n'trois'\n--quatre\nfin\n");
}

TEST_F(ProgrammesDeRemplacement, UnProgrammeAbsentDonneLErreurDuSysteme) {
    auto lance = lanceur_par_defaut().lancer("kavor-programme-qui-n-existe-pas");
    ASSERT_FALSE(lance);
    // The launcher reports the failure to start with the system's own text for ENOENT, so the
    // comparison holds in whatever wording the system uses.
    EXPECT_EQ(lance.error(), std::error_code(ENOENT, std::system_category()).message());
}

TEST_F(ProgrammesDeRemplacement, XdotoolRecoitLaSequenceEnUneChaine) {
    installer("xdotool");
    // Codes become key names and delays become seconds with three decimals: 0x11 gives Control_L,
    // 0x57 gives w, 15ms gives 0.015 and 1500ms gives 1.500. A second xdotool run would replace
    // the journal, so finding the whole sequence in it shows that one run received everything.
    const std::vector<ActionTouche> sequence{enfoncer(0x11), attendre(15ms),   enfoncer(0x57),
                                             attendre(25ms), relacher(0x57),   attendre(1500ms),
                                             relacher(0x11), enfoncer(0xAF),   relacher(0xB3)};
    auto joue = injection_touches_par_defaut().jouer(sequence);
    ASSERT_TRUE(joue) << joue.error();
    EXPECT_EQ(arguments_recus(),
              "keydown\nControl_L\nsleep\n0.015\nkeydown\nw\nsleep\n0.025\nkeyup\nw\nsleep\n1.500\nkeyup\nControl_L\n"
              "keydown\nXF86AudioRaiseVolume\nkeyup\nXF86AudioPlay\nfin\n");
}

TEST_F(ProgrammesDeRemplacement, XdotoolEnEchecDonneUneErreur) {
    installer("xdotool", 3);
    auto joue = injection_touches_par_defaut().jouer(std::vector{enfoncer(0xAD), relacher(0xAD)});
    ASSERT_FALSE(joue);
    EXPECT_EQ(joue.error(), "xdotool a échoué (code 3)");
}

TEST_F(ProgrammesDeRemplacement, SansXdotoolLErreurLeDit) {
    // PATH is cut down to the empty `bin`, so an xdotool installed on the machine cannot be found;
    // TearDown puts the old value back.
    ASSERT_TRUE(definir_variable_environnement("PATH", bin.string()));
    auto joue = injection_touches_par_defaut().jouer(std::vector{enfoncer(0xAD), relacher(0xAD)});
    ASSERT_FALSE(joue);
    EXPECT_EQ(joue.error(), "xdotool est introuvable : l'envoi de touches n'est pas possible sans lui");
}

TEST_F(ProgrammesDeRemplacement, UneToucheSansEquivalentEstRefusee) {
    installer("xdotool");
    auto joue = injection_touches_par_defaut().jouer(std::vector{enfoncer(0xFE)});
    ASSERT_FALSE(joue);
    EXPECT_EQ(joue.error(), "touche virtuelle 0xFE sans équivalent sous X11");
    EXPECT_FALSE(fs::exists(journal));
}

}  // namespace
