// Installed desktop applications: the only programs a plain application name may start.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <thread>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "plateforme/applications_bureau.hpp"
#include "plateforme/doubles/environnement_fictif.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/lanceur.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Creates the missing parents, so a test can write straight into a fresh tree; the temporary
// stream closes with the statement, so the file is complete on return.
void ecrire(const fs::path& chemin, const std::string& texte) {
    fs::create_directories(chemin.parent_path());
    std::ofstream(chemin, std::ios::binary) << texte;
}

// extra lands in the same group, after Exec, and must bring its own line end.
std::string entree(const std::string& nom, const std::string& exec, const std::string& extra = "") {
    return "[Desktop Entry]\nType=Application\nName=" + nom + "\nExec=" + exec + "\n" + extra;
}

struct Recherche {
    const char* nom;
    const char* exec;  // nullptr: nothing found
};

// Compares the Exec line because it tells which of several entries with the same name or id was
// chosen. A failed ASSERT leaves this helper only: the remaining rows are skipped, but the calling
// test goes on.
void verifier_recherches(std::initializer_list<Recherche> cas, const plateforme::Environnement& env) {
    for (const auto& c : cas) {
        const auto trouvee = plateforme::trouver_application(c.nom, env);
        if (c.exec) {
            ASSERT_TRUE(trouvee) << c.nom;
            EXPECT_EQ(trouvee->exec, c.exec) << c.nom;
        } else {
            EXPECT_FALSE(trouvee) << c.nom;
        }
    }
}

}  // namespace

// The first row mixes what a reader must put up with: a comment before the group, CRLF line ends
// and spaces around the equals sign. The others each miss one condition: the type, being visible,
// a command, or the group header itself.
TEST(EntreeBureau, SeulesLesApplicationsVisiblesAvecUneCommande) {
    const struct {
        std::string texte;
        bool application;
    } cas[] = {
        {"# c\n[Desktop Entry]\r\nType = Application\r\nName=Éditeur\r\nExec=gedit %U\r\n", true},
        {"[Desktop Entry]\nType=Link\nName=Site\nURL=https://a.fr\nExec=x\n", false},
        {entree("Effacée", "x", "Hidden=true\n"), false},
        {"[Desktop Entry]\nType=Application\nName=Sans commande\n", false},
        // Keys of other groups do not count.
        {"[Desktop Entry]\nType=Application\nName=A\n[Desktop Action nouveau]\nExec=autre\n", false},
        {"Type=Application\nExec=x\n", false},
    };
    for (const auto& c : cas) EXPECT_EQ(plateforme::lire_entree_bureau(c.texte, "id").has_value(), c.application) << c.texte;
    // The values must come back without the carriage return or the spaces around them. The id is
    // the one the caller passes, as the text holds none.
    const auto lue = plateforme::lire_entree_bureau(cas[0].texte, "org.gnome.gedit");
    ASSERT_TRUE(lue);
    EXPECT_EQ(lue->nom, "Éditeur");
    EXPECT_EQ(lue->exec, "gedit %U");
    EXPECT_EQ(lue->id, "org.gnome.gedit");
}

// Field codes are replaced after the line is split: with the name "Mon Appli", --titre=%c stays
// one argument, "--titre=Mon Appli". Codes for files or an icon (%U, %f, %i) leave no argument
// behind, not even an empty one, and %% gives a single percent sign. The semicolon and $HOME come
// out as plain text since no shell reads the line. With %F alone nothing is left to run, which is
// an error.
TEST(EntreeBureau, LigneExecDecoupeeSansInterpreteur) {
    using V = std::vector<std::string>;
    const struct {
        std::string exec;
        std::expected<V, std::string> attendu;
    } cas[] = {
        {"gimp-2.10 %U", V{"gimp-2.10"}},
        {R"("/opt/Mon Appli/run" --titre=%c --x=100%% %f)", V{"/opt/Mon Appli/run", "--titre=Mon Appli", "--x=100%"}},
        {R"(sh -c "echo \"a;b\" \$HOME")", V{"sh", "-c", R"(echo "a;b" $HOME)"}},
        {"  lance\t%i  ", V{"lance"}},
        {R"("ouvert)", std::unexpected("ligne Exec illisible : guillemet non fermé")},
        {"x %z", std::unexpected("ligne Exec illisible : code %z inconnu")},
        {"x %", std::unexpected("ligne Exec illisible : code % incomplet")},
        {"%F", std::unexpected("ligne Exec illisible : aucun programme")},
    };
    for (const auto& c : cas) EXPECT_EQ(plateforme::commande_entree(c.exec, "Mon Appli"), c.attendu) << c.exec;
}

TEST(EntreeBureau, TrouveeParIdOuParNomDansLOrdreDesDossiers) {
    banc_essai::DossierTemporaire tmp;
    const auto maison = tmp.racine() / "maison";
    const auto sys1 = tmp.racine() / "sys1";
    const auto sys2 = tmp.racine() / "sys2";
    // The same id in two folders under different names: this one must win by its id, even for a
    // search that spells the other's name exactly.
    ecrire(maison / "applications" / "gimp.desktop", entree("GNU Image Manipulation Program", "gimp-perso"));
    ecrire(sys2 / "applications" / "gimp.desktop", entree("GIMP", "gimp-systeme"));
    // An entry in a subfolder takes the subfolder into its id, joined by a dash:
    // kde/konsole.desktop is kde-konsole. Plain "konsole" finds it by its Name.
    ecrire(sys1 / "applications" / "kde" / "konsole.desktop", entree("Konsole", "konsole"));
    ecrire(sys1 / "applications" / "cache.desktop", entree("Cache", "cache-1", "Hidden=true\n"));
    ecrire(sys2 / "applications" / "cache.desktop", entree("Cache", "cache-2"));
    // A valid entry in a file without the .desktop suffix must not be found.
    ecrire(sys2 / "applications" / "note.txt", entree("Note", "note"));
    // The search order is maison, sys1, sys2. The doubled colon leaves an empty item in the list,
    // which must not disturb the folders around it.
    plateforme::EnvironnementFictif env{{"XDG_DATA_HOME", maison.string()},
                                        {"XDG_DATA_DIRS", sys1.string() + "::" + sys2.string()},
                                        {"HOME", "/inexistant"}};
    verifier_recherches({
        {"gimp", "gimp-perso"},
        {"gnu image manipulation program", "gimp-perso"},
        {"GIMP", "gimp-perso"},  // the id of the first folder wins over the later one's name
        {"konsole", "konsole"},
        {"kde-konsole", "konsole"},
        {"cache", nullptr},  // hidden by the first folder that has it
        {"note", nullptr},
        {"sh", nullptr},
        {"poweroff", nullptr},
        {"", nullptr},
    }, env);
    // Without XDG variables: ~/.local/share, then the system's folders.
    plateforme::EnvironnementFictif sans{{"HOME", tmp.racine().string()}};
    ecrire(tmp.racine() / ".local" / "share" / "applications" / "perso.desktop", entree("Perso", "perso"));
    const auto perso = plateforme::trouver_application("perso", sans);
    ASSERT_TRUE(perso);
    EXPECT_EQ(perso->exec, "perso");
}

TEST(EntreeBureau, NomEntierEspacesComprisSansDistinctionDeCasse) {
    banc_essai::DossierTemporaire tmp;
    const auto sys = tmp.racine() / "sys";
    ecrire(sys / "applications" / "code.desktop", entree("Visual Studio Code", "code %F"));
    ecrire(sys / "applications" / "carte.desktop", entree("Straßenkarte Ὀδυσσεύς", "carte"));
    ecrire(sys / "applications" / "org.exemple.Lecteur_Vidéo.desktop", entree("Lecteur", "lecteur"));
    // The "vide" folder is never created: a data folder that does not exist must not stop the
    // search from reaching the next one.
    plateforme::EnvironnementFictif env{{"XDG_DATA_HOME", (tmp.racine() / "vide").string()},
                                        {"XDG_DATA_DIRS", sys.string()}};
    verifier_recherches({
        {"Visual Studio Code", "code %F"},
        {"visual studio code", "code %F"},
        {"VISUAL STUDIO CODE", "code %F"},
        {"code", "code %F"},                          // its id
        {"STRASSENKARTE ὈΔΥΣΣΕΎΣ", "carte"},          // full folding: ß and ss, final sigma
        {"strassenkarte ὀδυσσεύσ", "carte"},
        {"ORG.EXEMPLE.LECTEUR_VIDÉO", "lecteur"},     // an id in any case
        {"Visual Studio", nullptr},                   // the whole name, not a part of it
        {"Studio Code", nullptr},
        {"Visual  Studio Code", nullptr},
        {"Visual Studio Code --x", nullptr},
        {"code %F", nullptr},
    }, env);
}

TEST(LanceurSysteme, ApplicationInstalleeSeulementEtFluxStandardsVides) {
    banc_essai::DossierTemporaire tmp;
    const auto donnees = tmp.racine() / "donnees";
    // The script writes to a .tmp beside this path and renames it, so once the file exists its
    // three lines are complete.
    const auto trace = tmp.racine() / "flux.txt";
    // The script looks at /proc/$$, the shell's own process, because readlink runs inside a
    // command substitution where its own output is a pipe.
    const auto script = tmp.racine() / "appli.sh";
    // The shell's own streams, read before any redirection.
    ecrire(script, "#!/bin/sh\nf=\"$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\"\n"
                   "printf '%s\\n' \"$f\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
    // The entry names the script as its program, so it needs the execute bit to be started through
    // its #! line.
    fs::permissions(script, fs::perms::owner_all);
    // Both paths are quoted so that a space in the temporary folder's path would not split them.
    // %U yields nothing, which leaves the trace path as the only argument, $1.
    ecrire(donnees / "applications" / "essai.desktop", entree("Essai Flux", "\"" + script.string() + "\" \"" + trace.string() + "\" %U"));
    // The launcher takes no environment as argument, so the test changes the process's own
    // variables and keeps the old values to put back.
    const auto ancien_home = plateforme::variable_environnement("XDG_DATA_HOME");
    const auto anciens_dirs = plateforme::variable_environnement("XDG_DATA_DIRS");
    plateforme::definir_variable_environnement("XDG_DATA_HOME", donnees.string());
    // Points at a folder that does not exist, so the applications installed on the machine cannot
    // affect the result.
    plateforme::definir_variable_environnement("XDG_DATA_DIRS", (tmp.racine() / "aucun").string());

    auto& lanceur = plateforme::lanceur_par_defaut();
    // A shell is no installed application here, so its bare name is refused even where the program
    // exists.
    EXPECT_EQ(lanceur.lancer_application("sh"), std::unexpected(std::string("aucune application installée ne porte ce nom")));
    EXPECT_TRUE(lanceur.lancer_application("essai flux"));
    // The test does not count on the script being done when the launch returns, so it polls for
    // the trace. If the limit passes, the file reads as empty and the comparison fails instead of
    // hanging.
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(trace) && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(10ms);
    std::ifstream f(trace);
    const std::string lu{std::istreambuf_iterator<char>(f), {}};
    EXPECT_EQ(lu, "/dev/null\n/dev/null\n/dev/null\n");

    // A variable that was unset is removed again, not set to an empty text. The checks above are
    // EXPECT, not ASSERT, so a failed one still reaches this restoring.
    if (ancien_home) plateforme::definir_variable_environnement("XDG_DATA_HOME", *ancien_home);
    else plateforme::retirer_variable_environnement("XDG_DATA_HOME");
    if (anciens_dirs) plateforme::definir_variable_environnement("XDG_DATA_DIRS", *anciens_dirs);
    else plateforme::retirer_variable_environnement("XDG_DATA_DIRS");
}
