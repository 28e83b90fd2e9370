// Known folders: precedence of the variables, and the temp-home fixture that tests use to redirect them.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "plateforme/dossiers_connus.hpp"
#include "plateforme/doubles/environnement_fictif.hpp"
#include "plateforme/environnement.hpp"

namespace fs = std::filesystem;

// The expected pairs pin both orders: APPDATA, XDG_CONFIG_HOME, then HOME/.config for the roaming
// folder; LOCALAPPDATA, XDG_DATA_HOME, then HOME/.local/share for the local one. With none of them
// usable the answer is nullopt, not a relative path.
TEST(DossiersConnus, OrdreDesVariables) {
    struct Cas {
        // Each case carries its own variables and passes them in, so the process's real
        // environment plays no part.
        plateforme::EnvironnementFictif env;
        std::optional<fs::path> roaming;
        std::optional<fs::path> local;
    };
    const Cas cas[] = {
        {{{"APPDATA", "/w/roam"}, {"XDG_CONFIG_HOME", "/x/conf"}, {"LOCALAPPDATA", "/w/loc"},
          {"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}},
         "/w/roam", "/w/loc"},
        {{{"XDG_CONFIG_HOME", "/x/conf"}, {"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}}, "/x/conf", "/x/data"},
        {{{"HOME", "/h"}}, "/h/.config", "/h/.local/share"},
        // Set but empty counts as unset, at every step.
        {{{"APPDATA", ""}, {"XDG_CONFIG_HOME", ""}, {"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", "/x/data"},
          {"HOME", "/h"}},
         "/h/.config", "/x/data"},
        {{{"APPDATA", ""}, {"LOCALAPPDATA", "/w/loc"}, {"HOME", ""}}, std::nullopt, "/w/loc"},
        {{}, std::nullopt, std::nullopt},
    };
    // The two folders are resolved independently: in the fifth case an empty HOME leaves roaming
    // without an answer while LOCALAPPDATA still gives /w/loc.
    for (const auto& c : cas) {
        EXPECT_EQ(plateforme::dossier_donnees_itinerantes(c.env), c.roaming);
        EXPECT_EQ(plateforme::dossier_donnees_locales(c.env), c.local);
    }
}

TEST(DossierTemporaire, RedirigeEtRestaureLEnvironnement) {
    const auto home_avant = plateforme::variable_environnement("HOME");
    // One variable starts with a known value and the other absent, so the end of the test can
    // check both kinds of restoration.
    plateforme::definir_variable_environnement("APPDATA", "/avant/appdata");
    plateforme::retirer_variable_environnement("KAVOR_DATA_DIR");
    // Kept outside the block because the path is still needed once the fixture is destroyed.
    fs::path racine;
    {
        banc_essai::DossierTemporaire tmp;
        racine = tmp.racine();
        // The mask drops the set-id and sticky bits, leaving exactly 0700 to compare: a runtime
        // folder must be closed to other users.
        EXPECT_EQ(fs::status(tmp.runtime()).permissions() & fs::perms::all, fs::perms::owner_all);
        for (const auto& d : {tmp.home(), tmp.roaming(), tmp.local(), tmp.donnees()}) EXPECT_TRUE(fs::is_directory(d));

        tmp.appliquer_environnement();
        // Called without an argument, these read the process's environment, which the fixture has
        // just redirected.
        EXPECT_EQ(plateforme::dossier_donnees_itinerantes(), tmp.roaming());
        EXPECT_EQ(plateforme::dossier_donnees_locales(), tmp.local());
        EXPECT_EQ(plateforme::variable_environnement("XDG_RUNTIME_DIR"), tmp.runtime().string());
        EXPECT_EQ(plateforme::variable_environnement("KAVOR_DATA_DIR"), tmp.donnees().string());
        EXPECT_EQ(plateforme::variable_environnement("HOME"), tmp.home().string());

        // Without APPDATA the fallbacks stay inside the fixture too.
        plateforme::retirer_variable_environnement("APPDATA");
        EXPECT_TRUE(plateforme::dossier_donnees_itinerantes()->string().starts_with(racine.string()));

        const auto enfant = tmp.environnement_enfant();
        // The exact entry must appear once, and the prefix count that follows rules out a second
        // HOME still holding the old value.
        EXPECT_EQ(std::count(enfant.begin(), enfant.end(), "HOME=" + tmp.home().string()), 1);
        EXPECT_EQ(std::count_if(enfant.begin(), enfant.end(), [](const std::string& e) { return e.starts_with("HOME="); }),
                  1);
        // APPDATA was removed from the process just above, yet the child's list must still carry
        // the fixture's value.
        EXPECT_EQ(std::count(enfant.begin(), enfant.end(), "APPDATA=" + tmp.roaming().string()), 1);
    }
    // Leaving the block destroyed the fixture, which deletes its folder and puts the variables
    // back.
    EXPECT_FALSE(fs::exists(racine));
    EXPECT_EQ(plateforme::variable_environnement("HOME"), home_avant);
    // Restored although the test itself removed it while the fixture was active.
    EXPECT_EQ(plateforme::variable_environnement("APPDATA"), "/avant/appdata");
    EXPECT_EQ(plateforme::variable_environnement("KAVOR_DATA_DIR"), std::nullopt);
    plateforme::retirer_variable_environnement("APPDATA");
}
