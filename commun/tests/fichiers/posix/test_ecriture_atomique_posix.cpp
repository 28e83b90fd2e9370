// Atomic replace-write and the per-path lock: POSIX modes and symbolic links.

#include <gtest/gtest.h>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/fichiers/ecriture_atomique.hpp"
#include "commun/fichiers/verrou_chemin.hpp"

namespace fs = std::filesystem;
namespace fi = commun::fichiers;

TEST(EcritureAtomiquePosix, ModeExactDemande) {
    banc_essai::DossierTemporaire tmp;
    const auto chemin = tmp.donnees() / "kavorcommand.json";
    for (auto mode : {fs::perms::owner_read | fs::perms::owner_write,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_write}) {
        fi::OptionsEcriture options;
        options.mode = mode;
        ASSERT_TRUE(fi::ecrire_atomique(chemin, std::string_view("x"), options));
        EXPECT_EQ(fs::status(chemin).permissions() & fs::perms::all, mode);
    }
}

TEST(VerrouCheminPosix, UnSeulVerrouAuTraversDUnLienSymbolique) {
    banc_essai::DossierTemporaire tmp;
    fs::create_directory_symlink(tmp.donnees(), tmp.racine() / "lien");
    EXPECT_EQ(&fi::verrou_chemin(tmp.donnees() / "a.json"), &fi::verrou_chemin(tmp.racine() / "lien" / "a.json"));
}
