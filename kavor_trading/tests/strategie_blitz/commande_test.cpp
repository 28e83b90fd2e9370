/*
 * Checks how a blitz order becomes a command and how that command reaches its file. An order and a
 * folder are first turned into a BlitzCommand, whose text is then compared byte for byte with
 * fixed ids and times. The write tests take the same command through the run guard, with a manual
 * clock supplying the req_id and the timestamp. They cover a written file, an abandoned order and
 * an error.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/support/lecture_fichier.hpp"
#include "commun/temps/horloge.hpp"
#include "strategies/smc_blitz_scalper/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"
#include "banc_essai/support/temporaire_au_repos.hpp"

namespace strategies::smc_blitz_scalper::bridge::executeur_ordre_reel_sur_mt5 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The same instant as ts, in milliseconds: 1765850400123 / 1000 gives 1765850400, the remaining
// 123 ms being dropped.
constexpr std::int64_t req = 1'765'850'400'123;
constexpr std::int64_t ts = 1'765'850'400;

struct CasCommande {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique.
    const char* nom;
    core::BlitzOrder ordre;
    std::string texte;
};

class CommandeDeLOrdre : public ::testing::TestWithParam<CasCommande> {};

TEST_P(CommandeDeLOrdre, CompactKeysSortedNoStops) {
    const BlitzCommand c = BlitzCommand::depuis_ordre(GetParam().ordre, "/tmp/x");
    EXPECT_EQ(texte_commande_blitz(c, req, ts), GetParam().texte);
    EXPECT_EQ(c.dossier, fs::path("/tmp/x"));
}

// The prices given to BUY and SELL, such as 98.56 and 103.6, must not appear in the text. The lot
// is written twice, as lot and volume, and both turn to null when it is not finite. The breakeven
// order for ticket 7 comes out as a plain CLOSE_TICKET, its 1.5 left out.
INSTANTIATE_TEST_SUITE_P(
    Cas, CommandeDeLOrdre,
    ::testing::Values(
        CasCommande{"achat", core::OrdreBuy{0.3, 98.56, 103.6, 55555},
                    R"({"action":"BUY","lot":0.3,"magic":55555,"req_id":1765850400123,"timestamp":1765850400,"volume":0.3})"},
        CasCommande{"vente_lot_entier", core::OrdreSell{1.0, 101.0, 97.0, 7},
                    R"({"action":"SELL","lot":1.0,"magic":7,"req_id":1765850400123,"timestamp":1765850400,"volume":1.0})"},
        CasCommande{"lot_non_fini", core::OrdreBuy{std::numeric_limits<double>::quiet_NaN(), 0, 0, 1},
                    R"({"action":"BUY","lot":null,"magic":1,"req_id":1765850400123,"timestamp":1765850400,"volume":null})"},
        CasCommande{"tout_fermer", core::OrdreCloseAll{},
                    R"({"action":"CLOSE_ALL","lot":0.0,"req_id":1765850400123,"timestamp":1765850400,"volume":0.0})"},
        CasCommande{"un_ticket", core::OrdreCloseTicket{42},
                    R"({"action":"CLOSE_TICKET","req_id":1765850400123,"ticket":42,"timestamp":1765850400})"},
        CasCommande{"seuil_de_securite_ferme_la_position", core::OrdreBreakeven{7, 1.5},
                    R"({"action":"CLOSE_TICKET","req_id":1765850400123,"ticket":7,"timestamp":1765850400})"}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(CommandeBlitz, HistoryRequestHoldsOnlyItsActionAndTimes) {
    EXPECT_EQ(texte_commande_blitz(BlitzCommand::export_history("/tmp/x"), req, ts),
              R"({"action":"EXPORT_HISTORY","req_id":1765850400123,"timestamp":1765850400})");
}

class EcritureBlitz : public ::testing::Test {
protected:
    // The state is always at generation 3; the argument is the generation the run believes it has.
    // run(true, 3) is the current run and run(true, 2) one that a later start has replaced.
    etat_moteur::Execution run(bool en_marche, std::uint64_t generation_du_run) {
        etat_moteur::EngineState e = etat_moteur::creer_etat_moteur(GoldSniperConfig{});
        e.engine_running = en_marche;
        e.generation = 3;
        return etat_moteur::Execution{etat_moteur::partager_etat(std::move(e)), generation_du_run};
    }
    banc_essai::DossierTemporaire temp;
    ::commun::temps::HorlogeManuelle horloge{::commun::temps::InstantUtc{std::chrono::milliseconds(req)}};
};

TEST_F(EcritureBlitz, TheRunsCommandReplacesTheFileInAFolderItCreates) {
    // Two missing levels, so the writer has to create the parent as well.
    const fs::path dossier = temp.racine() / "RIZOrodiVudered" / "V100";
    std::ofstream(temp.racine() / "ancien", std::ios::binary) << "x";
    BlitzCommand c = BlitzCommand::depuis_ordre(core::OrdreBuy{0.3, 1, 2, 55555}, dossier);
    ASSERT_EQ(ecrire_commande_blitz(run(true, 3), c, horloge), strategies::commun::IssueEcriture::ecrite);
    EXPECT_EQ(banc_essai::lire_fichier(dossier / "smc_blitz_command.json"),
              R"({"action":"BUY","lot":0.3,"magic":55555,"req_id":1765850400123,"timestamp":1765850400,"volume":0.3})");
    EXPECT_TRUE(banc_essai::temporaire_au_repos(dossier / "smc_blitz_command.tmp"));

    // Moves both times together: req_id goes from 1765850400123 to 1765850402123 and the timestamp
    // from 1765850400 to 1765850402.
    horloge.avancer(2s);
    ASSERT_EQ(ecrire_commande_blitz(run(true, 3), BlitzCommand::export_history(dossier), horloge),
              strategies::commun::IssueEcriture::ecrite);
    // The whole content is compared, so any remainder of the longer BUY text would fail the test.
    EXPECT_EQ(banc_essai::lire_fichier(dossier / "smc_blitz_command.json"),
              R"({"action":"EXPORT_HISTORY","req_id":1765850402123,"timestamp":1765850402})");
}

TEST_F(EcritureBlitz, ARunThatIsOverWritesNothing) {
    const fs::path dossier = temp.racine() / "V100";
    const BlitzCommand c = BlitzCommand::depuis_ordre(core::OrdreBuy{0.3, 1, 2, 55555}, dossier);
    // Either condition is enough to abandon the order: the engine is stopped here, while below it
    // runs under another generation.
    EXPECT_EQ(ecrire_commande_blitz(run(false, 3), c, horloge), strategies::commun::IssueEcriture::abandonnee);
    EXPECT_EQ(ecrire_commande_blitz(run(true, 2), c, horloge), strategies::commun::IssueEcriture::abandonnee)
        << "STOP then START: the old run is over";
    EXPECT_FALSE(fs::exists(dossier / "smc_blitz_command.json"));
}

TEST_F(EcritureBlitz, AFolderThatCannotBeMadeIsAnError) {
    // A regular file stands where a parent folder is needed, so creating V100 beneath it must
    // fail.
    const fs::path fichier = temp.racine() / "fichier";
    std::ofstream(fichier, std::ios::binary) << "x";
    const auto r = ecrire_commande_blitz(run(true, 3), BlitzCommand::export_history(fichier / "V100"), horloge);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());

    ::commun::temps::HorlogeManuelle avant_1970{::commun::temps::InstantUtc{} - 1h};
    // The folder exists and the run is current, which leaves the clock, one hour before the epoch,
    // as the cause of the error.
    EXPECT_FALSE(ecrire_commande_blitz(run(true, 3), BlitzCommand::export_history(temp.racine()), avant_1970));
}

}  // namespace
}  // namespace strategies::smc_blitz_scalper::bridge::executeur_ordre_reel_sur_mt5
