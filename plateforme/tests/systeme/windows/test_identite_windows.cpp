// The Windows machine identity: what the query program prints, as it prints it, bounded by the time-out.
// The queries run stand-in programs (cmd's "type" of a prepared file, this test program blocking), and
// the real PowerShell queries where there is a real PowerShell.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <windows.h>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/support/sous_wine.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/texte/unicode.hpp"
#include "plateforme/chemins_processus.hpp"
#include "plateforme/windows/identite_machine_windows.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using commun::fichiers::chemin_utf8;
using commun::fichiers::texte_chemin;

namespace {

std::vector<std::string> afficher(const fs::path& fichier) { return {"cmd", "/C", "type", texte_chemin(fichier)}; }

}  // namespace

// Run only as a child of the time-out test: blocks far past its 300 ms. It still ends by itself, so that
// a copy that outlived its stop does not hold the test's output, and ctest with it, for good.
TEST(AideIdentite, DISABLED_Bloque) { std::this_thread::sleep_for(30s); }

TEST(IdentiteMachineWindows, LitLaSortieTelleQuelle) {
    banc_essai::DossierTemporaire tmp;
    const auto dossier = tmp.racine() / chemin_utf8("Léa");
    fs::create_directories(dossier);
    const auto guid = dossier / "guid.txt";
    const auto limite = dossier / "limite.txt";
    const auto gros = dossier / "gros.txt";
    const auto vide = dossier / "vide.txt";
    std::ofstream(guid, std::ios::binary) << "4c4c4544-004e-3510\r\n";
    std::ofstream(limite, std::ios::binary) << std::string(4096, 'a');
    std::ofstream(gros, std::ios::binary) << std::string(4097, 'a');
    std::ofstream{vide};

    EXPECT_EQ(plateforme::IdentiteMachineWindows(afficher(guid), afficher(limite)).guid_machine(),
              "4c4c4544-004e-3510\r\n");
    EXPECT_EQ(plateforme::IdentiteMachineWindows(afficher(guid), afficher(limite)).uuid_produit(), std::string(4096, 'a'));
    EXPECT_EQ(plateforme::IdentiteMachineWindows(afficher(gros), afficher(vide)).guid_machine(), std::nullopt);
    EXPECT_EQ(plateforme::IdentiteMachineWindows(afficher(gros), afficher(vide)).uuid_produit(), "");
    // A program that cannot be started.
    EXPECT_EQ(plateforme::IdentiteMachineWindows({"kavor-programme-absent"}, {}).guid_machine(), std::nullopt);
    EXPECT_EQ(plateforme::IdentiteMachineWindows({"kavor-programme-absent"}, {}).uuid_produit(), std::nullopt);
}

TEST(IdentiteMachineWindows, UnProgrammeQuiNeFinitPasEstArreteAuDelai) {
    auto exe = plateforme::chemin_executable();
    ASSERT_TRUE(exe) << exe.error();
    // Wine may hand the child every inheritable handle, whatever list the query gives: this test's own
    // output, which ctest reads, would then stay open as long as a child that wine failed to end.
    for (const DWORD flux : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        ::SetHandleInformation(::GetStdHandle(flux), HANDLE_FLAG_INHERIT, 0);
    const std::vector<std::string> bloque{texte_chemin(*exe), "--gtest_also_run_disabled_tests",
                                          "--gtest_filter=AideIdentite.DISABLED_Bloque"};
    // Past the child's start-up, even on a loaded machine: wine does not always end a program that is
    // still starting.
    EXPECT_EQ(plateforme::IdentiteMachineWindows(bloque, bloque, 2s).guid_machine(), std::nullopt);
}

TEST(IdentiteMachineWindows, RequetesPowerShellDuSysteme) {
    KAVOR_SAUTER_SOUS_WINE("le powershell de wine est une ébauche qui n'exécute aucune commande");
    auto& identite = plateforme::identite_machine_systeme();
    const auto guid = identite.guid_machine();
    ASSERT_TRUE(guid) << "MachineGuid illisible";
    const auto texte = commun::texte::rogner(*guid);
    EXPECT_EQ(texte.size(), 36u) << *guid;
    EXPECT_EQ(texte.find_first_not_of("0123456789abcdefABCDEF-"), std::string_view::npos) << *guid;
    // The product UUID may be missing on some machines, but the query must end within the time-out.
    (void)identite.uuid_produit();
}
