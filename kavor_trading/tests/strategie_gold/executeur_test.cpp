// The gold sniper's command writes: exact bytes, the folder created when missing, the run rule, and
// failures reported without the success line.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <boost/asio/thread_pool.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/support/executer_coroutine.hpp"
#include "banc_essai/support/lecture_fichier.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/journal/capture_journal.hpp"
#include "strategies/gold_sniper/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"
#include "banc_essai/support/temporaire_au_repos.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
namespace core = strategies::gold_sniper::core;
namespace ex = strategies::gold_sniper::bridge::executeur_ordre_reel_sur_mt5;
using strategies::commun::IssueEcriture;

// Drives the sniper's command writer against real files in a temporary folder, with a manual clock
// and a captured log. The fixture builds a running engine state of generation 3 and an execution
// handle on it, and each test passes both with a target folder. Commands that belong to a run go
// through the functions taking the handle; the history request goes through the `_exempte` ones,
// which take none. Tests then compare three things that must agree: the returned result, the files
// on disk and the log line announcing the send.
class ExecuteurSniper : public testing::Test {
protected:
    // Midnight UTC of 16 December 2025 plus 30 s is 1765843230, the `timestamp` expected in the
    // files below. The handle carries the same generation as the state (3), so a run command is
    // accepted unless a test changes one of them.
    ExecuteurSniper() : horloge(sys_days{2025y / 12 / 16} + 30s) {
        auto e = etat_moteur::creer_etat_moteur(GoldSniperConfig{});
        e.engine_running = true;
        e.generation = 3;
        execution = etat_moteur::Execution{etat_moteur::partager_etat(std::move(e)), 3};
    }
    // Names the folder without creating it, so the first write has to create both levels.
    fs::path dossier() const { return temp.racine() / "GoldSniper" / "XAUUSD"; }

    banc_essai::DossierTemporaire temp;
    commun::journal::CaptureJournal capture;
    commun::temps::HorlogeManuelle horloge;
    etat_moteur::Execution execution;
};

TEST_F(ExecuteurSniper, UnAchatEcritSesCinqClesDansUnDossierCreeAuBesoin) {
    // The request id is in milliseconds and is passed in, while the file's `timestamp` comes from
    // the clock in seconds: 1765843230123 against 1765843230.
    const core::SniperOrder achat = core::Buy{0.01, 0.0, 1765843230123};
    const auto issue = ex::ecrire_commande_sniper(execution, dossier(), achat, horloge);
    ASSERT_TRUE(issue) << issue.error();
    EXPECT_EQ(*issue, IssueEcriture::ecrite);
    // A whole-text comparison: key order, the absence of spaces and the decimal in `0.0` are part
    // of what is checked.
    EXPECT_EQ(banc_essai::lire_fichier(dossier() / "kavorcommand.json"),
              R"({"action":"BUY","req_id":1765843230123,"target_profit":0.0,"timestamp":1765843230,"volume":0.01})");
    // The command is written under the temporary name first and then renamed, so this looks at
    // what remains of that name after a success.
    EXPECT_TRUE(banc_essai::temporaire_au_repos(dossier() / "kavorcommand.tmp"));
    EXPECT_TRUE(capture.contient("📤 Ordre MT5 envoyé : Buy { volume: 0.01, target_profit: 0.0, req_id: 1765843230123 }"));
}

TEST_F(ExecuteurSniper, ApresLaFinDuRunRienNEstEcrit) {
    // A later START: this run is over even though the flag is on.
    execution.generation = 2;
    // The handle now says 2 while the shared state still says 3. The running flag alone would let
    // this CLOSE_ALL through; the generation mismatch is what stops it.
    const auto issue =
        ex::ecrire_commande_sniper(execution, dossier(), core::CloseAll{}, horloge);
    // An abandoned write is a successful result with its own value, not an error, so a caller has
    // to look at the value to know whether a file was written.
    ASSERT_TRUE(issue);
    EXPECT_EQ(*issue, IssueEcriture::abandonnee);
    // Neither the file nor the log line may appear, since the line states that an order was sent.
    EXPECT_FALSE(fs::exists(dossier() / "kavorcommand.json"));
    EXPECT_FALSE(capture.contient("Ordre MT5 envoyé"));
    // The start-up history request does not depend on the run.
    ASSERT_TRUE(ex::ecrire_commande_sniper_exempte(dossier(), core::ExportHistory{},
                                                                                     horloge));
    // The same folder now receives a file, which shows that the refusal above came from the run
    // rule and not from the path.
    EXPECT_EQ(banc_essai::lire_fichier(dossier() / "kavorcommand.json"), R"({"action":"EXPORT_HISTORY","timestamp":1765843230,"volume":0.0})");
}

TEST_F(ExecuteurSniper, UnDossierImpossibleRendLErreurSansLigneDEnvoi) {
    // The folder would lie below a regular file.
    std::ofstream(temp.racine() / "GoldSniper") << "x";
    // The coroutine versions need a pool to run on, so this test covers the same failure through
    // the route with services. One thread is enough because the two calls follow each other.
    boost::asio::thread_pool pool(1);
    commun::execution::MinuterieManuelle minuterie(horloge);
    strategies::commun::ServicesStrategie services;
    services.pool = &pool;
    services.horloge = &horloge;
    services.minuterie = &minuterie;
    // `executer_coroutine` hands back the coroutine's result, so the checks below read it like
    // that of a direct call.
    auto issue = banc_essai::executer_coroutine(
        [&](auto) { return ex::executer_ordre_sniper(services, execution, dossier(), core::CloseAll{}); });
    ASSERT_FALSE(issue);
    EXPECT_FALSE(issue.error().empty());
    EXPECT_FALSE(capture.contient("Ordre MT5 envoyé"));
    // The exempt version takes the pool and the clock directly, and has to report the impossible
    // folder as well.
    auto exempte = banc_essai::executer_coroutine([&](auto) {
        return ex::executer_ordre_sniper_exempte(pool, dossier(), core::ExportHistory{},
                                                                                   horloge);
    });
    EXPECT_FALSE(exempte);
    // Waits for the pool's thread while the clock, the timer and the services declared around it
    // still exist.
    pool.join();
}

// The writer's own words per step, then the system's text alone (no path): a temporary file that
// cannot be created, then a final name that cannot be replaced (a folder holding a file).
TEST_F(ExecuteurSniper, LesErreursDEcritureDisentLEtapeEtLeTexteDuSysteme) {
    // The temporary stream is closed at the end of this statement, so the regular file is in place
    // before the writer tries to use its name as a folder.
    std::ofstream(temp.racine() / "GoldSniper") << "x";
    const auto sous_un_fichier = ex::ecrire_commande_sniper(execution, dossier(), core::CloseAll{}, horloge);
    ASSERT_FALSE(sous_un_fichier);
    EXPECT_TRUE(sous_un_fichier.error().starts_with("Erreur écriture tmp: ")) << sous_un_fichier.error();
    // System error texts built by the filesystem library can include the path; finding the
    // folder's name here would mean that such a text had leaked through.
    EXPECT_EQ(sous_un_fichier.error().find("GoldSniper"), std::string::npos) << sous_un_fichier.error();
    // The text has to end with a closing parenthesis; what stands inside is left open.
    EXPECT_TRUE(sous_un_fichier.error().ends_with(")")) << sous_un_fichier.error();

    const fs::path autre = temp.racine() / "Ailleurs" / "XAUUSD";
    // A folder takes the final name, so writing the temporary file can succeed and the failure
    // moves to the rename step.
    fs::create_directories(autre / "kavorcommand.json");
    // The folder must hold something: a rename may replace an empty directory on some systems,
    // which would change the failure under test.
    std::ofstream(autre / "kavorcommand.json" / "occupe") << "x";
    const auto renommage = ex::ecrire_commande_sniper_exempte(autre, core::ExportHistory{}, horloge);
    ASSERT_FALSE(renommage);
    EXPECT_TRUE(renommage.error().starts_with("Erreur rename commande: ")) << renommage.error();
    EXPECT_EQ(renommage.error().find("Ailleurs"), std::string::npos) << renommage.error();
    EXPECT_FALSE(capture.contient("Ordre MT5 envoyé"));
}

}  // namespace
