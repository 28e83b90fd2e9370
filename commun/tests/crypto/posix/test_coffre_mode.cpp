// The vault file is the owner's alone (POSIX modes; on Windows it gets the rights of its folder).

#include <gtest/gtest.h>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/crypto/coffre.hpp"

namespace cr = commun::crypto;
namespace fs = std::filesystem;

TEST(CoffreMode, SauvegardeEnMode0600) {
    banc_essai::DossierTemporaire tmp;
    const auto chemin = tmp.roaming() / ".kavor_memoire.vault";
    const auto cle = cr::deriver_cle_coffre("MATERIEL_DE_CLE_DE_TEST", "HWID-0123456789ABCDEF");
    ASSERT_TRUE(cr::sauvegarder_coffre(chemin, cle, cr::vue_octets(std::string_view("{}"))));
    EXPECT_EQ(fs::status(chemin).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}
