// The scalper's command file: exact bytes per order, the run guard, the exempt handshake, failures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "bridge/lecture_fichier.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/temps/horloge.hpp"
#include "strategies/kavor_scalper/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"
#include "strategies/kavor_scalper/demarreur_du_moteur_de_kavor_scalper/demarreur.hpp"
#include "banc_essai/support/temporaire_au_repos.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace core = strategies::kavor_scalper::core;
namespace executeur = strategies::kavor_scalper::bridge::executeur_ordre_reel_sur_mt5;
using strategies::commun::IssueEcriture;

// One order and the exact text it must become; the comparison is byte for byte, so key order and
// missing spaces count too.
struct CasTexte {
    core::ScalperOrder ordre;
    std::string json;
};

TEST(CommandeScalper, TexteExact) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN has no JSON number, so its volume must come out as null. The other cases fix the shape
    // of each order: whole lots keep their decimal (1.0), the two orders with a lot carry a req_id
    // while closing and export do not, and CLOSE_TICKET has a ticket but no volume.
    const std::vector<CasTexte> cas{
        {core::ScalperOrder::Buy{0.01, 42}, R"({"action":"BUY","req_id":42,"timestamp":1741356309,"volume":0.01})"},
        {core::ScalperOrder::Sell{1.0, 1741356309123}, R"({"action":"SELL","req_id":1741356309123,"timestamp":1741356309,"volume":1.0})"},
        {core::ScalperOrder::Buy{nan, 7}, R"({"action":"BUY","req_id":7,"timestamp":1741356309,"volume":null})"},
        {core::ScalperOrder::CloseAll{}, R"({"action":"CLOSE_ALL","timestamp":1741356309,"volume":0.0})"},
        {core::ScalperOrder::CloseTicket{123456789}, R"({"action":"CLOSE_TICKET","ticket":123456789,"timestamp":1741356309})"},
        {core::ScalperOrder::ExportHistory{}, R"({"action":"EXPORT_HISTORY","timestamp":1741356309,"volume":0.0})"},
    };
    for (const CasTexte& c : cas) {
        EXPECT_EQ(executeur::texte_commande_scalper(c.ordre, 1741356309), c.json);
    }
}

// Runs the executor's coroutines on a context served by the fixture's own thread, with a manual
// clock, so the timestamps in the expected text are fixed. Member order matters: the clock
// precedes the timer built on it, and the context and its work guard precede the thread that runs
// them.
class EcritureScalper : public testing::Test {
protected:
    // The state must exist before marquer, whose coroutine dereferences it. The run handle keeps
    // generation 3 and the state is marked running at generation 3, so by default the guard lets
    // orders through. The clock stands at 1741356309 s, the timestamp seen in the written command.
    EcritureScalper() : horloge_(commun::temps::InstantUtc(1741356309s)), minuterie_(horloge_) {
        etat_ = etat_moteur::partager_etat(etat_moteur::EngineState{});
        execution_ = {etat_, 3};
        marquer(true, 3);
        services_.pool = &pool_;
        services_.horloge = &horloge_;
        services_.minuterie = &minuterie_;
    }
    // Dropping the work guard lets run() return once nothing is left to do; without it the join
    // would wait forever. The join has to happen here, since destroying a thread that is still
    // joinable ends the process.
    ~EcritureScalper() override {
        travail_.reset();
        fil_.join();
    }
    // On the fixture's own context, which outlives the pool's jobs (their completion lands there).
    template <class T>
    T sur_contexte(boost::asio::awaitable<T> corps) {
        // Blocks the test's thread until the coroutine ends and rethrows what it threw. Calling
        // this from the context's own thread would deadlock, as that thread would wait for work
        // only it can run.
        return boost::asio::co_spawn(io_, std::move(corps), boost::asio::use_future).get();
    }
    // Changes the shared state only, not the generation held in execution_, so a test can make the
    // two disagree.
    void marquer(bool marche, std::uint64_t generation) {
        // The lambda needs a name that lives through the call: a coroutine lambda reads its
        // captures from the closure object, and a temporary one could be gone before the body
        // runs.
        auto ecrire = [this, marche, generation]() -> boost::asio::awaitable<void> {
            auto acces = co_await etat_->ecrire();
            acces->engine_running = marche;
            acces->generation = generation;
        };
        sur_contexte(ecrire());
    }
    std::expected<IssueEcriture, std::string> executer(core::ScalperOrder ordre, const fs::path& dossier) {
        return sur_contexte(executeur::executer_ordre_scalper(ordre, dossier, execution_, services_));
    }
    fs::path dossier() const { return temp_.racine() / "KavorScalper" / "EA_1"; }
    std::optional<std::string> commande() const { return bridge::lire_fichier_entier(dossier() / "kavorscalpercommand.json"); }

    banc_essai::DossierTemporaire temp_;
    commun::temps::HorlogeManuelle horloge_;
    commun::execution::MinuterieManuelle minuterie_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> travail_{io_.get_executor()};
    // The thread starts while the members are still being built, and run() would return at once if
    // the guard above did not already count as work.
    std::thread fil_{[this] { io_.run(); }};
    boost::asio::thread_pool pool_{1};  // destroyed first: its last jobs end before the context goes
    etat_moteur::EtatPartage etat_;
    etat_moteur::Execution execution_;
    strategies::commun::ServicesStrategie services_{};
};

TEST_F(EcritureScalper, DossierCreeEtCommandeRenommeeEnPlace) {
    // Makes sure that the folder found afterwards was created by the executor.
    ASSERT_FALSE(fs::exists(dossier()));
    const auto r = executer(core::ScalperOrder::Buy{0.02, 99}, dossier());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, IssueEcriture::ecrite);
    EXPECT_EQ(commande(), R"({"action":"BUY","req_id":99,"timestamp":1741356309,"volume":0.02})");
    EXPECT_TRUE(banc_essai::temporaire_au_repos(dossier() / "kavorscalpercommand.tmp"));
}

// The start-up EXPORT_HISTORY too: a handshake of a run that is over would replace STOP's CLOSE_ALL.
TEST_F(EcritureScalper, RunTermineOrdreAbandonneMemeLaPoigneeDeMain) {
    struct Cas {
        bool marche;
        std::uint64_t generation;
    };
    // STOP (flag off), then STOP followed at once by START (a later generation).
    for (const Cas& c : {Cas{false, 3}, Cas{true, 4}}) {
        // Clears the folder so that a command file found in this round can only come from this
        // round.
        fs::remove_all(dossier());
        // With {true, 4} the engine is running, but the handle still says 3, so the flag alone
        // would not be enough to stop the order.
        marquer(c.marche, c.generation);
        for (const core::ScalperOrder& ordre : std::vector<core::ScalperOrder>{
                 core::ScalperOrder::Buy{0.02, 1}, core::ScalperOrder::CloseAll{}, core::ScalperOrder::ExportHistory{}}) {
            const auto r = executer(ordre, dossier());
            ASSERT_TRUE(r) << r.error();
            // An abandoned order is a value of the result and not an error, so r is true although
            // nothing was written.
            EXPECT_EQ(*r, IssueEcriture::abandonnee);
            EXPECT_FALSE(commande());
        }
    }
}

TEST_F(EcritureScalper, EchecDEcritureRapporteEtJournaliseUneFois) {
    // A folder where the command file should be: the rename fails.
    fs::create_directories(dossier() / "kavorscalpercommand.json" / "x");
    const auto r = executer(core::ScalperOrder::Sell{0.02, 5}, dossier());
    ASSERT_FALSE(r);
    // The system's text alone: no prefix, no path.
    EXPECT_EQ(r.error().find("kavorscalpercommand"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();

    // Capture starts after the direct call above, so only what the starter's sender logs is
    // counted.
    commun::journal::CaptureJournal capture;
    // The folder still blocks the rename, so this order fails too; the sender turns the failure
    // into a log line.
    sur_contexte(strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper::envoyer_ordre_scalper(
        core::ScalperOrder::CloseAll{}, dossier(), execution_, services_));
    std::size_t erreurs = 0;
    for (const auto& l : capture.lignes())
        erreurs += l.find("❌ [SCALPER DEMARREUR] Erreur d'envoi d'ordre à MT5 : ") != std::string::npos;
    EXPECT_EQ(erreurs, 1u);
}

}  // namespace
