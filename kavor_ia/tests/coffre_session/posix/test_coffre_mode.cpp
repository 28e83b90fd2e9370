// The session vault is readable by its owner only: POSIX modes (Windows has none; there the file gets
// the rights of the user's own folder).

#include <filesystem>

#include <gtest/gtest.h>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "console/console.hpp"
#include "coffre_session/coffre.hpp"

namespace {

namespace fs = std::filesystem;

TEST(CoffreModePosix, EnregistreEnMode0600) {
    banc_essai::DossierTemporaire dossier;
    const fs::path chemin = dossier.racine() / ".kavor_session.vault";
    console::ConsoleMemoire console;
    coffre_session::CoffreSession c(chemin, "materiel-essai", [] { return std::string("HWID-ESSAI"); }, console);
    ASSERT_TRUE(c.sauvegarder_session({"u-1", "moi@exemple.fr", "jeton-acces", "jeton-renouv"}));
    EXPECT_EQ(fs::status(chemin).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A rewrite keeps it so.
    ASSERT_TRUE(c.sauvegarder_session({"", "moi@exemple.fr", "a", std::nullopt}));
    EXPECT_EQ(fs::status(chemin).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
