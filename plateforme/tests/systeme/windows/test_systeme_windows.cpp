// The Windows system facilities: known folders, environment (UTF-16 values, lone surrogates), the
// process's paths and the durable replace-write, with non-ASCII names throughout.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/texte/unicode.hpp"
#include "plateforme/chemins_processus.hpp"
#include "plateforme/dossiers_connus.hpp"
#include "plateforme/doubles/environnement_fictif.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/fichier_durable.hpp"
#include "plateforme/windows/erreur_win32.hpp"

namespace fs = std::filesystem;
using commun::fichiers::chemin_utf8;
using commun::fichiers::texte_chemin;

namespace {

// Binary mode keeps the text-mode translation of line ends out of the comparison, so the tests see
// the stored bytes. A file that cannot be opened reads as an empty string, which still fails a
// comparison with non-empty text.
std::string lire(const fs::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The span borrows the text and copies nothing, so the text must outlive the call. The callers
// pass string literals, and the terminating zero is not part of the size.
std::span<const std::uint8_t> octets(std::string_view texte) {
    return {reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size()};
}

}  // namespace

// An empty fake environment first shows what the system gives on its own. Those two paths then
// serve as the expected values of the rows below where a variable must be ignored.
TEST(DossiersConnusWindows, LaVariableAvantLeDossierConnu) {
    const plateforme::EnvironnementFictif vide;
    const auto roaming = plateforme::dossier_donnees_itinerantes(vide);
    const auto local = plateforme::dossier_donnees_locales(vide);
    // Both results are dereferenced below, so the test stops here if either is missing.
    ASSERT_TRUE(roaming && local) << "le système doit donner ses dossiers connus";
    EXPECT_TRUE(roaming->is_absolute());
    EXPECT_TRUE(local->is_absolute());
    EXPECT_NE(*roaming, *local);

    struct Cas {
        plateforme::EnvironnementFictif env;
        std::optional<fs::path> roaming;
        std::optional<fs::path> local;
    };
    // The variables are given as narrow text and the expected paths as wide literals with escapes,
    // so a conversion through the wrong code page shows up as a difference instead of being
    // repeated on both sides.
    const Cas cas[] = {
        {{{"APPDATA", "C:\\Users\\Léa\\AppData\\Roaming"}, {"LOCALAPPDATA", "C:\\Users\\Léa\\AppData\\Local"}},
         fs::path(L"C:\\Users\\L\u00e9a\\AppData\\Roaming"), fs::path(L"C:\\Users\\L\u00e9a\\AppData\\Local")},
        // Empty, or not valid Unicode (a lone surrogate as the system hands it over): the known folder.
        {{{"APPDATA", ""}, {"LOCALAPPDATA", "D:\\\xED\xA0\x80"}}, roaming, local},
        {{{"APPDATA", "\xFF"}, {"LOCALAPPDATA", "D:\\Données"}}, roaming, fs::path(L"D:\\Donn\u00e9es")},
        // The POSIX variables mean nothing here.
        {{{"XDG_CONFIG_HOME", "C:\\x"}, {"XDG_DATA_HOME", "C:\\y"}, {"HOME", "C:\\h"}}, roaming, local},
    };
    // The two variables are judged separately: in the third row APPDATA is unusable and falls back
    // to the known folder, while LOCALAPPDATA beside it is still taken from the environment.
    for (const auto& c : cas) {
        EXPECT_EQ(plateforme::dossier_donnees_itinerantes(c.env), c.roaming);
        EXPECT_EQ(plateforme::dossier_donnees_locales(c.env), c.local);
    }
}

// Here the functions are called without an environment, so they must see what
// appliquer_environnement has put in place. After the restore, the roaming folder must no longer
// be the temporary one.
TEST(DossiersConnusWindows, LeDossierTemporaireDesTestsLesRedirige) {
    banc_essai::DossierTemporaire tmp;
    tmp.appliquer_environnement();
    EXPECT_EQ(plateforme::dossier_donnees_itinerantes(), tmp.roaming());
    EXPECT_EQ(plateforme::dossier_donnees_locales(), tmp.local());
    tmp.restaurer_environnement();
    EXPECT_NE(plateforme::dossier_donnees_itinerantes(), tmp.roaming());
}

TEST(EnvironnementWindows, AllerRetourEnUnicodeEtCopieDuRuntime) {
    const std::string valeur = "Léa ☃ 𝄞 C:\\Users\\Léa";
    // The name holds a non-ASCII letter as well as the value, so both go through the conversion to
    // UTF-16.
    ASSERT_TRUE(plateforme::definir_variable_environnement("KAVOR_ESSAI_É", valeur));
    EXPECT_EQ(plateforme::variable_environnement("KAVOR_ESSAI_É"), valeur);
    // Names are case-blind on Windows.
    EXPECT_EQ(plateforme::variable_environnement("kavor_essai_é"), valeur);
    // The value takes 21 UTF-16 units, the musical sign counting for two as a surrogate pair, so
    // it fits in 64 with its terminator.
    wchar_t systeme[64] = {};
    ASSERT_GT(::GetEnvironmentVariableW(L"KAVOR_ESSAI_\u00c9", systeme, 64), 0u);
    EXPECT_EQ(std::wstring(systeme), L"L\u00e9a \u2603 \U0001D11E C:\\Users\\L\u00e9a");
    // Libraries that read getenv see the change too.
    const wchar_t* runtime = ::_wgetenv(L"KAVOR_ESSAI_\u00c9");
    // A null pointer must stop the test here, since building a wstring from it is undefined.
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(std::wstring(runtime), std::wstring(systeme));

    const auto liste = plateforme::lister_environnement();
    // One entry in NAME=value form is expected, with the name spelled as it was set.
    EXPECT_EQ(std::count(liste.begin(), liste.end(), "KAVOR_ESSAI_É=" + valeur), 1);
    // Windows keeps the current folder of each drive in hidden entries such as =C:=C:\dir. They
    // are not variables, and the list must leave them out.
    EXPECT_EQ(std::count_if(liste.begin(), liste.end(), [](const std::string& e) { return e.starts_with('='); }), 0);

    // Removal must reach the system's block and the runtime's copy alike, or getenv readers would
    // go on seeing the old value.
    ASSERT_TRUE(plateforme::retirer_variable_environnement("KAVOR_ESSAI_É"));
    EXPECT_EQ(plateforme::variable_environnement("KAVOR_ESSAI_É"), std::nullopt);
    EXPECT_EQ(::_wgetenv(L"KAVOR_ESSAI_\u00c9"), nullptr);
    // Removing a variable that does not exist counts as success, so cleanup code need not test for
    // it first.
    EXPECT_TRUE(plateforme::retirer_variable_environnement("KAVOR_ESSAI_JAMAIS_DEFINIE"));
}

TEST(EnvironnementWindows, UneValeurQuiNEstPasDeLUnicodeResteRefusableEtIntacte) {
    // A lone surrogate, as another program may have set it.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"KAVOR_ESSAI_SURROGAT", L"a\xD800z"));
    const auto lue = plateforme::variable_environnement("KAVOR_ESSAI_SURROGAT");
    ASSERT_TRUE(lue);
    // The surrogate D800 comes out as the three bytes that plain UTF-8 arithmetic gives: 1101,
    // 100000 and 000000 behind their lead bits make ED A0 80. Nothing is lost, and the strict
    // check on the next line can still refuse the text.
    EXPECT_EQ(*lue, "a\xED\xA0\x80z");
    EXPECT_FALSE(commun::texte::utf8_valide(*lue));
    // Written back, it is the same value for the system.
    ASSERT_TRUE(plateforme::definir_variable_environnement("KAVOR_ESSAI_SURROGAT", *lue));
    wchar_t systeme[16] = {};
    // On success the function returns the length without the terminator: a, the surrogate and z
    // make 3.
    ASSERT_EQ(::GetEnvironmentVariableW(L"KAVOR_ESSAI_SURROGAT", systeme, 16), 3u);
    EXPECT_EQ(std::wstring(systeme), std::wstring(L"a\xD800z"));
    // Bytes that no UTF-16 text gives cannot be set.
    EXPECT_FALSE(plateforme::definir_variable_environnement("KAVOR_ESSAI_SURROGAT", "a\xFFz"));
    // The name is checked like the value: C3 announces a two-byte sequence whose second byte is
    // absent.
    EXPECT_FALSE(plateforme::definir_variable_environnement("KAVOR_ESSAI_\xC3", "x"));
    // The environment belongs to the whole process, so a variable left behind would be visible to
    // later tests.
    plateforme::retirer_variable_environnement("KAVOR_ESSAI_SURROGAT");
}

TEST(CheminsProcessusWindows, ExecutableEtDossierCourantNonAscii) {
    auto exe = plateforme::chemin_executable();
    ASSERT_TRUE(exe) << exe.error();
    EXPECT_TRUE(exe->is_absolute());
    // This is the program the test is built into, so renaming that target means changing this
    // line.
    EXPECT_EQ(exe->filename(), "tests_plateforme_systeme.exe");
    EXPECT_TRUE(fs::is_regular_file(*exe));

    banc_essai::DossierTemporaire tmp;
    const auto dossier = tmp.racine() / chemin_utf8("Léa ☃");
    fs::create_directories(dossier);
    const auto avant = fs::current_path();
    fs::current_path(dossier);
    auto courant = plateforme::dossier_courant();
    // The old folder comes back before the assertions, because a failing ASSERT leaves the test at
    // once and Windows does not remove a folder that is a process's current one.
    fs::current_path(avant);
    ASSERT_TRUE(courant) << courant.error();
    // This compares the identity of the folder, so another spelling of the path above it passes.
    // The next line then checks the non-ASCII name itself.
    EXPECT_TRUE(fs::equivalent(*courant, dossier));
    EXPECT_EQ(courant->filename(), chemin_utf8("Léa ☃"));
}

TEST(FichierDurableWindows, CreationEcrasementEtRemplacement) {
    banc_essai::DossierTemporaire tmp;
    const auto dossier = tmp.racine() / chemin_utf8("Données é");
    fs::create_directories(dossier);
    const auto cible = dossier / chemin_utf8("réglages.json");
    const auto temporaire = dossier / chemin_utf8("réglages.json.tmp");

    ASSERT_TRUE(plateforme::ecrire_fichier_synchronise(cible, octets("ancien"), plateforme::Creation::nouveau,
                                                       fs::perms::owner_read | fs::perms::owner_write));
    EXPECT_EQ(lire(cible), "ancien");

    // With nouveau an existing file is a refusal, and the read below checks that the attempt has
    // not emptied it.
    const auto refus = plateforme::ecrire_fichier_synchronise(cible, octets("x"), plateforme::Creation::nouveau, {});
    ASSERT_FALSE(refus);
    EXPECT_EQ(refus.error(), "Impossible de créer le fichier " + texte_chemin(cible) + " : " +
                                 plateforme::windows::texte_erreur_win32(ERROR_FILE_EXISTS));
    EXPECT_EQ(lire(cible), "ancien");

    ASSERT_TRUE(plateforme::ecrire_fichier_synchronise(temporaire, octets("nouveau"), plateforme::Creation::ecraser, {},
                                                       false));
    // The second text is shorter than the first on purpose: if ecraser did not truncate, the four
    // bytes of neuf over nouveau would leave neufeau.
    ASSERT_TRUE(plateforme::ecrire_fichier_synchronise(temporaire, octets("neuf"), plateforme::Creation::ecraser, {}));
    ASSERT_TRUE(plateforme::remplacer_fichier(temporaire, cible));
    EXPECT_EQ(lire(cible), "neuf");
    EXPECT_FALSE(fs::exists(temporaire));
    plateforme::synchroniser_dossier(dossier);

    // The parent folder does not exist and the write does not create it. Windows reports 3, path
    // not found, rather than 2, file not found. The middle of the message is the system's own
    // text, so only its two ends are compared.
    const auto absent = plateforme::ecrire_fichier_synchronise(tmp.racine() / "absent" / "f", octets("x"),
                                                               plateforme::Creation::ecraser, {});
    ASSERT_FALSE(absent);
    EXPECT_TRUE(absent.error().starts_with("Impossible de créer le fichier ")) << absent.error();
    EXPECT_TRUE(absent.error().ends_with("(os error 3)")) << absent.error();
}

TEST(FichierDurableWindows, RemplacerRetireCeQuiEstAuNomSansEcrireAuTraversDUnLien) {
    banc_essai::DossierTemporaire tmp;
    const auto temporaire = tmp.racine() / chemin_utf8("kavorcommand.tmp");
    // A stale temporary from an earlier write is replaced.
    ASSERT_TRUE(plateforme::ecrire_fichier_synchronise(temporaire, octets("ancien, plus long"),
                                                       plateforme::Creation::nouveau, {}));
    ASSERT_TRUE(plateforme::ecrire_fichier_synchronise(temporaire, octets("neuf"), plateforme::Creation::remplacer, {}));
    EXPECT_EQ(lire(temporaire), "neuf");

    // A link planted at the name: its target keeps its content.
    const auto victime = tmp.racine() / chemin_utf8("victime.txt");
    ASSERT_TRUE(plateforme::ecrire_fichier_synchronise(victime, octets("à garder"), plateforme::Creation::nouveau, {}));
    // The name must be free first, because CreateSymbolicLinkW does not replace an existing file.
    ASSERT_TRUE(::DeleteFileW(temporaire.c_str()));
    // Without administrator rights this flag works only in developer mode, so a refusal skips the
    // rest of the test instead of failing it.
    if (!::CreateSymbolicLinkW(temporaire.c_str(), victime.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "pas de lien symbolique sur ce système (erreur " << ::GetLastError() << ")";
    }
    // Opening the name in the ordinary way would follow the link and write into victime. The two
    // reads below show that the link itself gave way to a new file.
    ASSERT_TRUE(plateforme::ecrire_fichier_synchronise(temporaire, octets("commande"), plateforme::Creation::remplacer, {}));
    EXPECT_EQ(lire(victime), "à garder");
    EXPECT_EQ(lire(temporaire), "commande");
}

TEST(FichierDurableWindows, UnLecteurQuiTientLaCibleFaitEchouerLeRemplacementSansRienPerdre) {
    banc_essai::DossierTemporaire tmp;
    const auto cible = tmp.racine() / chemin_utf8("commande_é.json");
    const auto temporaire = tmp.racine() / chemin_utf8("commande_é.json.tmp");
    ASSERT_TRUE(plateforme::ecrire_fichier_synchronise(cible, octets("ancien"), plateforme::Creation::nouveau, {}));
    ASSERT_TRUE(plateforme::ecrire_fichier_synchronise(temporaire, octets("neuf"), plateforme::Creation::nouveau, {}));

    // Opened the way most readers open a file: without delete sharing.
    const HANDLE lecteur = ::CreateFileW(cible.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lecteur, INVALID_HANDLE_VALUE);
    // Replacing the target needs delete access to it, which the open handle does not share. The
    // handle is closed before the assertions so that a failure does not leave it open.
    const auto refus = plateforme::remplacer_fichier(temporaire, cible);
    ::CloseHandle(lecteur);
    ASSERT_FALSE(refus);
    EXPECT_TRUE(refus.error().starts_with("Impossible de remplacer le fichier " + texte_chemin(cible) + " : "))
        << refus.error();
    // A refused replacement leaves both files whole, so the caller can try again with the same
    // temporary, as the end of the test does.
    EXPECT_EQ(lire(cible), "ancien");
    EXPECT_EQ(lire(temporaire), "neuf");

    ASSERT_TRUE(plateforme::remplacer_fichier(temporaire, cible));
    EXPECT_EQ(lire(cible), "neuf");
}

TEST(ErreurWin32, TexteDuSystemeEtCode) {
    const auto texte = plateforme::windows::texte_erreur_win32(ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(texte.ends_with(" (os error 2)")) << texte;
    // The message must hold some system text in front of the code, not the code alone.
    EXPECT_GT(texte.size(), std::string(" (os error 2)").size());
    EXPECT_TRUE(commun::texte::utf8_valide(texte));
    // The system has no text for this number, so a fallback is used. The code is printed unsigned:
    // 0xDEADBEEF is 3735928559, where a signed 32-bit value would come out negative.
    EXPECT_EQ(plateforme::windows::texte_erreur_win32(0xDEADBEEF), "erreur système 3735928559 (os error 3735928559)");
}
