// End to end, what only POSIX has: the vault's mode (Windows has no modes; there the file gets the
// rights of the user's own folder).

#include <filesystem>

#include <gtest/gtest.h>

#include "kavor_ia/tests/hote/banc_kavor_ia.hpp"

namespace {

using namespace banc_kavor_ia;

TEST_F(KavorIa, CoffreEnMode0600) {
    auto p = demarrer();
    ASSERT_TRUE(p);
    backend_.repondre("POST", "/auth/v1/token?grant_type=password",
                      ReponseScriptee::session("acces-1", "renouv-1", "u-1", "moi@exemple.fr"));
    auto client = banc_essai::ClientTube::connecter("kavoria_ia");
    EXPECT_EQ(requete(*client, R"({"type":"CONNEXION","email":"moi@exemple.fr","mot_de_passe":"x"})"),
              attendue(true, "CONNEXION", "Connexion réussie."));
    ASSERT_TRUE(fs::exists(chemin_coffre()));
    EXPECT_EQ(fs::status(chemin_coffre()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
