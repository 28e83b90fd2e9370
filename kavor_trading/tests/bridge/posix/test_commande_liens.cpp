// Command temporaries under a planted symbolic link: the write never goes through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "bridge/commande.hpp"
#include "commun/temps/horloge.hpp"
#include "banc_essai/support/temporaire_au_repos.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;

// Returns the raw bytes of a file. One that cannot be opened gives an empty string, so a victim
// that had vanished would fail the comparison with its text too.
std::string contenu(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(CommandeLiens, UnLienAuNomTemporaireDeChaqueEaLaisseSaCibleIntacte) {
    banc_essai::DossierTemporaire temp;
    temp.appliquer_environnement();
    const fs::path communs = banc_essai::fichiers_communs_de(temp.roaming());
    // GoldSniper and SmartGrid share one temporary name, so their victims share one path as well;
    // each turn's ofstream truncates that file and writes it again before the check.
    const struct {
        TypeEa type;
        const char* temporaire;
    } cas[] = {{TypeEa::GoldSniper, "kavorcommand.tmp"},
               {TypeEa::SmartGrid, "kavorcommand.tmp"},
               {TypeEa::Scalper, "kavorscalpercommand.tmp"},
               {TypeEa::Blitz, "smc_blitz_command.tmp"},
               {TypeEa::Step, "kavorstepcommand.tmp"}};
    commun::temps::HorlogeManuelle horloge(std::chrono::system_clock::time_point(1'741'356'309'042ms));
    for (const auto& c : cas) {
        SimulateurEa ea(communs, c.type, "Instance_1");
        ea.ecrire_status();
        const fs::path victime = temp.racine() / (std::string(c.temporaire) + ".victime");
        { std::ofstream(victime) << "à garder"; }
        // The link takes the very name listed for the send's temporary: opening it for writing as
        // it stands would follow it and overwrite the victim.
        fs::create_symlink(victime, ea.dossier() / c.temporaire);

        ASSERT_TRUE(bridge::envoyer_commande_dossier(ea.dossier(), "CLOSE_ALL", 0.0, horloge, temp.roaming()))
            << c.temporaire;
        EXPECT_EQ(contenu(victime), "à garder") << c.temporaire;
        EXPECT_TRUE(banc_essai::temporaire_au_repos(ea.dossier() / c.temporaire)) << c.temporaire;
        // The command must still arrive: giving up because of the link would leave the target
        // intact but the EA without its CLOSE_ALL.
        const auto recue = ea.traiter_commande();
        ASSERT_TRUE(recue) << c.temporaire;
        EXPECT_EQ(recue->action, "CLOSE_ALL");
    }
}

}  // namespace
