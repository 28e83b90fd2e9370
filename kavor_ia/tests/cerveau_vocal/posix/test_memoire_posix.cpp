// What only POSIX has: file modes, and a session without any roaming folder.

#include <filesystem>

#include <gtest/gtest.h>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "console/console.hpp"
#include "cerveau_vocal/memoire_chiffree.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/doubles/environnement_fictif.hpp"

namespace {

namespace fs = std::filesystem;

// The vault must be readable and writable by its owner alone.
TEST(CoffreMemoirePosix, CreeEnMode0600) {
    banc_essai::DossierTemporaire dossier;
    const fs::path chemin = dossier.racine() / ".kavor_memoire.vault";
    console::ConsoleMemoire console;
    cerveau_vocal::CoffreMemoire c(chemin, "MATERIEL_DE_TEST", "HWID-ESSAI", console);
    (void)c.instruction_systeme();  // the first instruction creates the vault
    ASSERT_TRUE(fs::exists(chemin));
    // The mask keeps the owner, group and other bits; equality then fails on any extra right as
    // well as on a missing one.
    EXPECT_EQ(fs::status(chemin).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// With only the local folder defined, `dossier_kavor` must settle on it and not fail for want of
// the roaming one.
TEST(DossierKavorPosix, LocalSansItinerant) {
    banc_essai::DossierTemporaire dossier;
    plateforme::EnvironnementFictif local{{"LOCALAPPDATA", commun::fichiers::texte_chemin(dossier.local())}};
    EXPECT_EQ(cerveau_vocal::dossier_kavor(local), dossier.local() / "KAVOR");
}

}  // namespace
