// The smart grid against the guards shared by the strategies: a record that describes no market is
// never relayed (one WARN per change of the file), and a DCA level of exactly the step as the EA's
// prices give it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/execution/canal.hpp"
#include "commun/journal/capture_journal.hpp"
#include "strategies/smart_grid/core/core.hpp"
#include "strategies/smart_grid/demarreur_du_moteur_de_smartgrid/demarreur.hpp"

namespace {

namespace fs = std::filesystem;
namespace core = strategies::smart_grid::core;
namespace a = strategies::smart_grid::core::actions;
using plateforme::EvenementDossier;
using plateforme::TypeEvenementDossier;

// Covers two separate guards. The first test takes one status file through successive contents,
// calls relayer_tick_mt5 by hand for each, and checks both what reaches the channel and how many
// warnings the captured log holds so far. ecrire replaces the content and closes the file at the
// end of its statement, so the bytes are written out before the relay reads them. The second test
// calls core::grid_tick directly, without files or channels.
void ecrire(const fs::path& chemin, std::string_view octets) { std::ofstream(chemin, std::ios::binary) << octets; }

struct CasRecord {
    std::string nom;
    std::string contenu;
    bool relaye;
    std::size_t warn_total;  // WARN lines so far
};

TEST(GardesGrille, UnRecordSansMarcheNEstPasRelayeEtSignaleUneFoisParChangement) {
    banc_essai::DossierTemporaire temp;
    // The warning text searched for below contains this folder name, so the two must change
    // together.
    const fs::path dossier = temp.racine() / "Volatility 75";
    fs::create_directories(dossier);
    const fs::path status = dossier / "kavorstatus.json";
    // The order matters because warn_total accumulates: the absurd price makes 1, the same bytes
    // again or with only a timestamp added stay at 1, then the zero quote makes 2 and the absurd
    // ticket profit 3. 1e308 is still a finite double, so a check for infinity alone would let it
    // through.
    const std::vector<CasRecord> cas{
        {"marche", R"({"bid":5000.5,"ask":5001.0,"positions":1,"tickets":{"7":-1.5}})", true, 0},
        {"prix_absurde", R"({"bid":1e308,"ask":1e308,"positions":0})", false, 1},
        {"meme_fichier_relu", R"({"bid":1e308,"ask":1e308,"positions":0})", false, 1},
        {"meme_defaut_reecrit", R"({"bid":1e308,"ask":1e308,"positions":0,"timestamp":5})", false, 1},
        {"sans_cotation", R"({"bid":0.0,"ask":0.0,"positions":1})", false, 2},
        {"profit_de_position_absurde", R"({"bid":5000.5,"ask":5001.0,"positions":1,"tickets":{"7":-1e300}})", false, 3},
        {"marche_de_nouveau", R"({"bid":5000.5,"ask":5001.0,"positions":1})", true, 3},
    };
    commun::journal::CaptureJournal capture;
    // Kept across the cases, unlike the channel, which is rebuilt for each so that a record found
    // in it can only come from the current case.
    strategies::commun::SuiviFichier suivi;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        ecrire(status, c.contenu);
        boost::asio::io_context contexte;
        auto [emetteur, recepteur] =
            commun::execution::creer_canal<bridge::Mt5Tick>(contexte.get_executor(), commun::execution::capacite_illimitee);
        strategies::smart_grid::demarreur::relayer_tick_mt5(
            status, emetteur, EvenementDossier{TypeEvenementDossier::modification, {status}}, &suivi);
        EXPECT_EQ(recepteur.essayer_recevoir().has_value(), c.relaye);
        std::size_t warn = 0;
        for (const auto& l : capture.lignes())
            warn += l.find("⚠️ [SmartGrid] Status ignoré pour Volatility 75, valeurs impossibles : ") != std::string::npos;
        EXPECT_EQ(warn, c.warn_total) << testing::PrintToString(capture.lignes());
    }
}

// 2666.96 - 2665.26 computes as 1.699999999999818.
TEST(GardesGrille, PalierDcaDExactementLePas) {
    SmartGridConfig reglages = SmartGridConfig::defaut();
    reglages.burst_mode = false;
    reglages.base_step_points = 1.7;
    const std::vector<core::GridPosition> achat{{2666.96, 0.2, 0, core::OrderSide::Buy}};
    EXPECT_EQ(core::grid_tick(reglages, achat, 2665.06, 2665.26, -0.3, 1000.0, std::nullopt, {}),
              core::GridAction{a::Buy{reglages.lot_size}});
    // With the ask one point higher, 2666.96 - 2665.27 is about 1.69, so whatever tolerance admits
    // the level above must stay under 0.01.
    EXPECT_EQ(core::grid_tick(reglages, achat, 2665.07, 2665.27, -0.3, 1000.0, std::nullopt, {}),
              core::GridAction{a::Nothing{}});
    // A sell level is measured from its entry up to the bid, 2666.96 - 2665.26, and meets the same
    // rounding.
    const std::vector<core::GridPosition> vente{{2665.26, 0.2, 0, core::OrderSide::Sell}};
    EXPECT_EQ(core::grid_tick(reglages, vente, 2666.96, 2667.16, -0.3, 1000.0, std::nullopt, {}),
              core::GridAction{a::Sell{reglages.lot_size}});
}

}  // namespace
