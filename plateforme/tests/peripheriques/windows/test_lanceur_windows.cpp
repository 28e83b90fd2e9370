// The launcher and key injection on Windows. The programs started are this test program itself, as a
// helper that notes the arguments it received (aide_enfant.cpp), so the tests see exactly what reached
// the program: no command interpreter between.

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "../attente.hpp"
#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/support/sous_wine.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/chemins_processus.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/injection_touches.hpp"
#include "plateforme/lanceur.hpp"
#include "plateforme/lecture_partagee.hpp"
#include "plateforme/systeme_hote.hpp"
#include "plateforme/windows/erreur_win32.hpp"
#include "plateforme/windows/processus_windows.hpp"
#include "plateforme/windows/texte_large.hpp"

namespace {

using namespace plateforme;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using commun::fichiers::chemin_utf8;
using commun::fichiers::texte_chemin;

// Makes a copy of this program run the argument-noting helper alone. The helper leaves out
// arguments starting with "--gtest_", so these two never show up in the journal.
const std::vector<std::string> options_aide{"--gtest_also_run_disabled_tests",
                                            "--gtest_filter=AideEnfant.DISABLED_NoteSesArguments"};

// Two random numbers follow the prefix, so that runs do not meet on the same registry keys, which
// outlive a run that is cut short.
std::wstring nom_unique(std::wstring_view prefixe) {
    std::random_device source;
    return std::wstring(prefixe) + std::to_wstring(source()) + std::to_wstring(source());
}

// SetUp tells the helper, through the environment, where to write its journal, and puts `bin`
// first on PATH. Tests start a copy of this program with `avec_options` and read the result with
// `arguments_recus`.
class LanceurWindows : public ::testing::Test {
protected:
    void SetUp() override {
        auto exe = chemin_executable();
        ASSERT_TRUE(exe) << exe.error();
        programme = *exe;
        // The accented letter in the folder and journal names makes the tests cross the UTF-8 to
        // UTF-16 conversions with text that is not plain ASCII.
        bin = dossier.racine() / chemin_utf8("bin é");
        fs::create_directories(bin);
        journal = dossier.racine() / chemin_utf8("arguments_é.txt");
        // The child inherits this variable, so it must be set before anything is launched; the
        // helper fails without it.
        ASSERT_TRUE(definir_variable_environnement("KAVOR_JOURNAL_ESSAI", texte_chemin(journal)));
        ancien_path = variable_environnement("PATH");
        ASSERT_TRUE(definir_variable_environnement("PATH", texte_chemin(bin) + ";" + ancien_path.value_or("")));
    }

    void TearDown() override {
        if (ancien_path) definir_variable_environnement("PATH", *ancien_path);
        retirer_variable_environnement("KAVOR_JOURNAL_ESSAI");
    }

    // Read with every sharing granted: just after the child's rename, its handle on the file (opened for
    // DELETE) can still be open, and a plain open then fails with a sharing violation.
    std::string arguments_recus() {
        std::optional<std::string> lu;
        // The read itself is retried until it gives a content, which covers both a journal not
        // there yet and one that cannot be opened for the moment. The limit is longer than the
        // default 10 s. After a timeout the failure is recorded and an empty text returned.
        EXPECT_TRUE(tests_peripheriques::attendre_que([&] { return (lu = lire_fichier_partage(journal)).has_value(); }, 30s));
        return lu.value_or("");
    }

    // The options go in front, so the tested arguments keep their order and the last one still
    // ends the command line.
    std::vector<std::string> avec_options(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), options_aide.begin(), options_aide.end());
        return arguments;
    }

    banc_essai::DossierTemporaire dossier;
    fs::path programme;
    fs::path bin;
    fs::path journal;
    std::optional<std::string> ancien_path;
};

TEST_F(LanceurWindows, LancerPasseChaqueArgumentTelQuel) {
    // These are the hard cases of Windows quoting: spaces, inner quotes, an empty argument, a
    // character outside the 16-bit range, and shell signs that must stay as they are. In "C:\Mon
    // dossier\" the final backslash must be doubled inside the quotes, or it would escape the
    // closing one and swallow the next argument.
    const std::vector<std::string> arguments{"un deux", "'trois'", "a\"b", "fin\\", "C:\\Mon dossier\\", "é ☃ 𝄞",
                                             "",        "&|<>^%PATH%!", "\\\\\"x"};
    ASSERT_TRUE(lanceur_par_defaut().lancer(texte_chemin(programme), avec_options(arguments)));
    std::string attendu;
    // The empty argument adds a blank line to the expected text, so losing it on the way would be
    // noticed.
    for (const auto& a : arguments) attendu += a + "\n";
    EXPECT_EQ(arguments_recus(), attendu + "fin\n");
}

TEST_F(LanceurWindows, UnNomSimpleSeChercheSurLeCheminDeRechercheSeulement) {
    // The launch below gives the name without ".exe": the extension has to be added during the
    // search along PATH.
    fs::copy_file(programme, bin / "mon-programme.exe");
    ASSERT_TRUE(lanceur_par_defaut().lancer("mon-programme", avec_options({"x"})));
    EXPECT_EQ(arguments_recus(), "x\nfin\n");

    // Never from the current folder, never a batch file (cmd.exe would run it).
    const auto ici = dossier.racine() / "ici";
    fs::create_directories(ici);
    fs::copy_file(programme, ici / "programme-local.exe");
    std::ofstream(bin / "script.bat") << "@echo off\r\n";
    // The current folder belongs to the whole process, so it is changed for this single call and
    // put back before any check is made; the result is kept for comparison afterwards.
    const auto avant = fs::current_path();
    fs::current_path(ici);
    const auto local = lanceur_par_defaut().lancer("programme-local");
    fs::current_path(avant);
    // One expected error serves the five refusals: a batch file that exists, even given by its
    // full path, is reported like a program that does not.
    const auto absent = std::unexpected(windows::message_win32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(local, absent);
    EXPECT_EQ(lanceur_par_defaut().lancer("script"), absent);
    EXPECT_EQ(lanceur_par_defaut().lancer("script.bat"), absent);
    EXPECT_EQ(lanceur_par_defaut().lancer(texte_chemin(bin / "script.bat")), absent);
    EXPECT_EQ(lanceur_par_defaut().lancer("kavor-programme-qui-n-existe-pas"), absent);
}

TEST_F(LanceurWindows, OuvrirDonneLAdresseEntiereAuGestionnaireDuSchema) {
    // A URI scheme of our own whose handler is the helper, registered for this user (wine does not read
    // the user's classes: there, in its machine-wide ones, which belong to the test's own prefix).
    const std::wstring schema = nom_unique(L"kavor-essai-");
    const HKEY racine = sous_wine() ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
    const std::wstring cle = sous_wine() ? schema : L"Software\\Classes\\" + schema;
    // The shell replaces `%1` with the address; the quotes around it keep an address with spaces
    // in one argument. The program path is quoted for the same reason.
    const std::wstring commande = L"\"" + programme.wstring() +
                                  L"\" --gtest_also_run_disabled_tests "
                                  L"--gtest_filter=AideEnfant.DISABLED_NoteSesArguments \"%1\"";
    // The presence of a value named "URL Protocol" is what marks a class as a URI scheme; its
    // content can be empty. The size given is that of the terminating null alone.
    ASSERT_EQ(::RegSetKeyValueW(racine, cle.c_str(), L"URL Protocol", REG_SZ, L"", sizeof(wchar_t)), ERROR_SUCCESS);
    // The size is in bytes and counts the terminating null, hence the + 1 before the
    // multiplication.
    ASSERT_EQ(::RegSetKeyValueW(racine, (cle + L"\\shell\\open\\command").c_str(), nullptr, REG_SZ, commande.c_str(),
                                static_cast<DWORD>((commande.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    std::vector<std::string> adresses{windows::vers_utf8(schema) + "://exemple.fr/embed?list=a+b&autoplay=1;$(x)|y`z`^<>"};
    // wine's shell expands variables in a handler's command line; Windows does so only when asked
    // (SEE_MASK_DOENVSUBST).
    if (!sous_wine()) adresses.push_back(windows::vers_utf8(schema) + ":%PATH%&%%");
    for (const auto& adresse : adresses) {
        std::error_code ignore;
        // The journal of the previous address must go first, or `arguments_recus` would return it
        // at once. On the first pass there is none, so the error is ignored.
        fs::remove(journal, ignore);
        const auto ouverte = lanceur_par_defaut().ouvrir(adresse);
        EXPECT_TRUE(ouverte) << (ouverte ? "" : ouverte.error());
        // Waiting for a journal after a refused address would only add the full 30 s to a failure
        // already recorded.
        if (ouverte) {
            EXPECT_EQ(arguments_recus(), adresse + "\nfin\n");
        }
    }
    ::RegDeleteTreeW(racine, cle.c_str());
}

TEST_F(LanceurWindows, OuvrirRefuseCeQuiNEstPasUneAdresse) {
    fs::copy_file(programme, bin / "mon-programme.exe");
    const std::string refus = "adresse refusée : seule une adresse web ou une URI s'ouvre ainsi";
    // The first two name a program that really exists, by a name found on PATH and by its full
    // path, so the refusal does not come from a failed search. The "file" scheme is refused in
    // upper case too, and so is an empty address.
    for (const std::string& adresse :
         {std::string("mon-programme"), texte_chemin(bin / "mon-programme.exe"), "file:///" + texte_chemin(programme),
          std::string("FILE:x"), std::string("")}) {
        EXPECT_EQ(lanceur_par_defaut().ouvrir(adresse), std::unexpected(refus)) << adresse;
    }
    // The byte 0xFF never occurs in valid UTF-8, so this address has no UTF-16 form to hand to the
    // system.
    EXPECT_FALSE(lanceur_par_defaut().ouvrir("https://a.fr/\xFF"));
    EXPECT_FALSE(fs::exists(journal));
}

TEST_F(LanceurWindows, ApplicationsEnregistreesSeulement) {
    fs::copy_file(programme, bin / "appli.exe");
    std::ofstream(bin / "appli.bat") << "@echo off\r\n";
    const std::wstring racine = L"Software\\" + nom_unique(L"KavorEssai-");
    // The lookup is given a key of the test's own, laid out like the system's "App Paths", so the
    // applications registered on the machine play no part and are left alone.
    const std::wstring chemins = racine + L"\\App Paths";
    const auto enregistrer = [&](const std::wstring& entree, const std::wstring& valeur) {
        return ::RegSetKeyValueW(HKEY_CURRENT_USER, (chemins + L"\\" + entree).c_str(), nullptr, REG_SZ, valeur.c_str(),
                                 static_cast<DWORD>((valeur.size() + 1) * sizeof(wchar_t)));
    };
    // The value is registered within quotes, which the lookup must strip to find the file.
    ASSERT_EQ(enregistrer(L"Appli.exe", L"\"" + (bin / "appli.exe").wstring() + L"\""), ERROR_SUCCESS);
    ASSERT_EQ(enregistrer(L"lot.exe", (bin / "appli.bat").wstring()), ERROR_SUCCESS);
    // "appli.exe" alone could be found through PATH, since `bin` is on it; the lookup must still
    // refuse a registered value that is not a full path.
    ASSERT_EQ(enregistrer(L"relatif.exe", L"appli.exe"), ERROR_SUCCESS);
    // "appli" and "APPLI.EXE" both reach the "Appli.exe" entry: the extension may be left out and
    // case does not count. "lot" is registered but leads to a batch file. A name with a folder
    // part and an empty name find nothing.
    const struct {
        const wchar_t* nom;
        bool trouve;
    } cas[] = {{L"appli", true}, {L"APPLI.EXE", true}, {L"lot", false}, {L"relatif", false},
               {L"absent", false}, {L"..\\appli", false}, {L"", false}};
    for (const auto& c : cas) {
        const auto chemin = windows::application_enregistree(c.nom, chemins);
        EXPECT_EQ(chemin.has_value(), c.trouve) << windows::vers_utf8(c.nom);
        if (chemin) {
            // Compares the files themselves rather than the spelling of their paths, which may
            // differ.
            EXPECT_TRUE(fs::equivalent(*chemin, bin / "appli.exe"));
        }
    }
    ::RegDeleteTreeW(HKEY_CURRENT_USER, racine.c_str());

    // This goes through the launcher itself, whose lookup is not given the test's key, so the name
    // is one that no application should bear.
    EXPECT_EQ(lanceur_par_defaut().lancer_application("kavor-aucune-application"),
              std::unexpected(std::string("aucune application installée ne porte ce nom")));
}

// A round trip: the line built from the arguments is cut again by the system's own parser and must
// give the same list.
TEST(LigneDeCommande, CoupeeEnRetourDansLesMemesArguments) {
    // The program comes first because CommandLineToArgvW reads the first argument by simpler
    // rules, without backslash escapes. Elsewhere, backslashes before a quote must be doubled and
    // the quote escaped: the two in `x\\"y` become five before the quote.
    const std::vector<std::wstring> argv{L"C:\\Program Files\\x\\prog.exe", L"simple", L"", L"a b", L"a\"b",
                                         L"\\\\serveur\\partage\\", L"x\\\\\"y", L"\t", L"\u00e9\u2603"};
    const auto ligne = windows::ligne_de_commande(argv);
    int n = 0;
    wchar_t** coupes = ::CommandLineToArgvW(ligne.c_str(), &n);
    ASSERT_NE(coupes, nullptr);
    // The strings are copied here because they live in the same block as the array, which is freed
    // next.
    std::vector<std::wstring> relus(coupes, coupes + n);
    ::LocalFree(coupes);
    EXPECT_EQ(relus, argv) << windows::vers_utf8(ligne);
}

TEST(InjectionTouchesWindows, CodesInvalidesRefusesEtSequenceJouee) {
    // The invalid code comes second, so a valid beginning does not save the sequence; the error
    // names the faulty code.
    EXPECT_EQ(injection_touches_par_defaut().jouer(std::vector{enfoncer(0xAF), relacher(0x00)}),
              std::unexpected(std::string("touche virtuelle 0x00 invalide")));
    EXPECT_EQ(injection_touches_par_defaut().jouer(std::vector{enfoncer(0xFF)}),
              std::unexpected(std::string("touche virtuelle 0xFF invalide")));
    // An empty sequence is a success, not an error.
    EXPECT_TRUE(injection_touches_par_defaut().jouer({}));
    // F24: no keyboard has it, so nothing reacts to it.
    const auto joue = injection_touches_par_defaut().jouer(std::vector{enfoncer(0x87), attendre(1ms), relacher(0x87)});
    EXPECT_TRUE(joue) << joue.error();
}

}  // namespace
