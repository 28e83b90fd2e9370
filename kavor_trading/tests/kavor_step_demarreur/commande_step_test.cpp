// The step EA's command file: exact bytes per order, the debug text of the log lines, and the two
// writers (a strategy order only while its run is the current one; the stop's own CLOSE_ALL always).

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/support/executer_coroutine.hpp"
#include "banc_essai/support/lecture_fichier.hpp"
#include "commun/temps/horloge.hpp"
#include "etat_moteur/engine_state.hpp"
#include "strategies/kavor_step/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"
#include "banc_essai/support/temporaire_au_repos.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using strategies::commun::IssueEcriture;
using strategies::kavor_step::StepOrder;
namespace sb = strategies::kavor_step::bridge;

// 2025-03-07 14:05:09.042 UTC = 1741356309 s
const auto t0 = sys_days{2025y / 3 / 7} + 14h + 5min + 9s + 42ms;

// One row of the table: the order, the exact bytes expected in the command file, and the text
// expected in the log lines.
struct Cas {
    StepOrder ordre;
    std::string texte;
    std::string debug;
};

TEST(CommandeStep, BytesAndDebugTextOfEveryOrder) {
    // NaN has no JSON form, so the command text carries null as the volume while the debug text
    // says NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Texts are compared byte for byte, so key order and number format count: 1.0 keeps its
    // decimal, and 0.00001 stays in plain decimals in the JSON but becomes 1e-5 in the debug text.
    // Buy and Sell carry their own req_id. The three group closes take theirs from the clock in
    // milliseconds, 1741356309042, while timestamp keeps whole seconds, 1741356309. CloseTicket
    // and ExportHistory have no req_id at all.
    const std::vector<Cas> cas = {
        {StepOrder{StepOrder::Buy{0.01, 3, 42}},
         R"({"action":"BUY","count":3,"req_id":42,"timestamp":1741356309,"volume":0.01})",
         "Buy { volume: 0.01, count: 3, req_id: 42 }"},
        {StepOrder{StepOrder::Sell{1.0, 1, 1741356309042}},
         R"({"action":"SELL","count":1,"req_id":1741356309042,"timestamp":1741356309,"volume":1.0})",
         "Sell { volume: 1.0, count: 1, req_id: 1741356309042 }"},
        {StepOrder{StepOrder::Buy{nan, 1, 0}}, R"({"action":"BUY","count":1,"req_id":0,"timestamp":1741356309,"volume":null})",
         "Buy { volume: NaN, count: 1, req_id: 0 }"},
        {StepOrder{StepOrder::Sell{0.00001, 2, 7}},
         R"({"action":"SELL","count":2,"req_id":7,"timestamp":1741356309,"volume":0.00001})",
         "Sell { volume: 1e-5, count: 2, req_id: 7 }"},
        {StepOrder{StepOrder::CloseAll{}},
         R"({"action":"CLOSE_ALL","count":0,"req_id":1741356309042,"timestamp":1741356309,"volume":0.0})", "CloseAll"},
        {StepOrder{StepOrder::CloseBuy{}},
         R"({"action":"CLOSE_BUY","count":0,"req_id":1741356309042,"timestamp":1741356309,"volume":0.0})", "CloseBuy"},
        {StepOrder{StepOrder::CloseSell{}},
         R"({"action":"CLOSE_SELL","count":0,"req_id":1741356309042,"timestamp":1741356309,"volume":0.0})", "CloseSell"},
        {StepOrder{StepOrder::CloseTicket{7}}, R"({"action":"CLOSE_TICKET","ticket":7,"timestamp":1741356309})",
         "CloseTicket { ticket: 7 }"},
        {StepOrder{StepOrder::ExportHistory{}}, R"({"action":"EXPORT_HISTORY","timestamp":1741356309,"volume":0.0})",
         "ExportHistory"},
    };
    // The clock is never advanced in the loop, so every row can expect the same timestamp.
    commun::temps::HorlogeManuelle horloge(t0);
    for (const auto& c : cas) {
        EXPECT_EQ(sb::texte_commande_step(c.ordre, horloge), c.texte) << c.debug;
        EXPECT_EQ(sb::forme_debug_ordre(c.ordre), c.debug);
    }
}

// Gives each test a running engine at generation 4 and a command path under a temporary root. A
// run is current when its number matches that generation and the engine flag is still set.
class EcritureStep : public ::testing::Test {
protected:
    void SetUp() override {
        etat_moteur::EngineState e;
        e.engine_running = true;
        e.generation = 4;
        etat = etat_moteur::partager_etat(std::move(e));
    }

    // Clears the running flag but leaves the generation at 4, so a later refusal of run 4 can come
    // from the flag alone.
    void arreter() {
        banc_essai::executer_coroutine([this](auto) -> boost::asio::awaitable<void> {
            auto acces = co_await etat->ecrire();
            acces->engine_running = false;
        });
    }

    // Must stay declared before the paths: members initialise in declaration order, and dossier is
    // built from temp, then commande from dossier.
    banc_essai::DossierTemporaire temp;
    commun::temps::HorlogeManuelle horloge{t0};
    etat_moteur::EtatPartage etat;
    // Just a path at this point. The fixture does not create the folder, which lets the first test
    // show that the writer does.
    fs::path dossier = temp.racine() / "KavorTrading" / "KavorStep" / "Step_1";
    fs::path commande = dossier / "kavorstepcommand.json";
};

TEST_F(EcritureStep, OrderOfTheCurrentRunCreatesTheFolderAndReplacesTheFile) {
    const etat_moteur::Execution run{etat, 4};
    auto premier = sb::ecrire_commande_step(run, dossier, StepOrder{StepOrder::Buy{0.1, 3, 5}}, horloge);
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(premier) << premier.error();
    EXPECT_EQ(*premier, IssueEcriture::ecrite);
    EXPECT_EQ(banc_essai::lire_fichier(commande), R"({"action":"BUY","count":3,"req_id":5,"timestamp":1741356309,"volume":0.1})");

    // One second later, the close order's req_id moves from 1741356309042 to 1741356310042 and its
    // timestamp to 1741356310. Comparing the whole file then shows that the second order replaced
    // the first instead of being appended.
    horloge.avancer(1s);
    auto second = sb::ecrire_commande_step(run, dossier, StepOrder{StepOrder::CloseBuy{}}, horloge);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(banc_essai::lire_fichier(commande), R"({"action":"CLOSE_BUY","count":0,"req_id":1741356310042,"timestamp":1741356310,"volume":0.0})");
    EXPECT_TRUE(banc_essai::temporaire_au_repos(dossier / "kavorstepcommand.tmp"));
}

TEST_F(EcritureStep, OrderOfARunThatIsOverIsNotWrittenButTheStopCloseAllIs) {
    // A later START (another generation), then a STOP: both end run 4.
    const etat_moteur::Execution ancien{etat, 3};
    // The engine is running here, so the generation mismatch, 3 against 4, is the sole reason for
    // refusal. A dropped order is a successful result holding abandonnee, not an error.
    auto perime = sb::ecrire_commande_step(ancien, dossier, StepOrder{StepOrder::Sell{0.1, 1, 5}}, horloge);
    ASSERT_TRUE(perime) << perime.error();
    EXPECT_EQ(*perime, IssueEcriture::abandonnee);
    EXPECT_FALSE(fs::exists(commande));

    // From here the generation matches and the flag is down, which tests the other half of the
    // condition.
    arreter();
    const etat_moteur::Execution run{etat, 4};
    auto apres_stop = sb::ecrire_commande_step(run, dossier, StepOrder{StepOrder::Buy{0.1, 1, 5}}, horloge);
    ASSERT_TRUE(apres_stop) << apres_stop.error();
    EXPECT_EQ(*apres_stop, IssueEcriture::abandonnee);
    EXPECT_FALSE(fs::exists(commande));

    // This writer takes neither a run nor the state, so a stopped engine cannot hold it back. The
    // file was absent just before, so its content comes from this call.
    ASSERT_TRUE(sb::ecrire_close_all_arret(dossier, horloge));
    EXPECT_EQ(banc_essai::lire_fichier(commande),
              R"({"action":"CLOSE_ALL","count":0,"req_id":1741356309042,"timestamp":1741356309,"volume":0.0})");
}

TEST_F(EcritureStep, UnwritableFolderGivesTheSystemText) {
    // A regular file where the instance folder should be (root ignores permissions).
    fs::create_directories(dossier.parent_path());
    // The temporary stream closes at the end of the statement, leaving a regular file at the
    // folder's own path. Its parent has to exist first, or the stream could not create it.
    std::ofstream(dossier) << "x";
    // The run is current, so the write is really attempted and the failure cannot be confused with
    // an abandoned order.
    const etat_moteur::Execution run{etat, 4};
    auto ecrit = sb::ecrire_commande_step(run, dossier, StepOrder{StepOrder::CloseAll{}}, horloge);
    ASSERT_FALSE(ecrit);
    // The wording depends on the system, so the test asks just for a non-empty text.
    EXPECT_FALSE(ecrit.error().empty());
    EXPECT_FALSE(sb::ecrire_close_all_arret(dossier, horloge));
}

}  // namespace
