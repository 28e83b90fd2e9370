/*
 * Checks who is let into a read-write lock and an async mutex, and in what order, by having tasks
 * log their entries and exits and comparing the whole log. A body running on a single runtime
 * thread takes the lock, spawns rivals, yields so that they queue, then releases and yields until
 * the queue has drained. The rivals use the body's locals by reference, so those last yields must
 * be numerous enough for them to finish before the body returns. One case adds a real thread to
 * the same queue.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>

#include "banc_essai/support/executer_coroutine.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/execution/mutex_async.hpp"
#include "commun/execution/verrou_rw.hpp"

namespace {

using boost::asio::any_io_executor;
using boost::asio::awaitable;
using commun::execution::GardeVerrou;
using commun::execution::VerrouLectureEcriture;

// Posting the continuation puts it behind the handlers already queued on ex, so a task spawned
// just before runs up to its first real wait.
awaitable<void> ceder(any_io_executor ex) { co_await boost::asio::post(ex, boost::asio::use_awaitable); }

// Runs on one runtime thread so that "after a yield" means "once every other task has gone as far as it
// can": who holds the lock at each step is then known exactly.
template <class Corps>
std::vector<std::string> scenario(Corps corps) {
    return banc_essai::executer_coroutine(
        [&](any_io_executor ex) -> awaitable<std::vector<std::string>> { co_return co_await corps(ex); },
        std::chrono::seconds(10), 1);
}

TEST(VerrouLectureEcriture, LesLecteursPartagentLEcrivainEstSeul) {
    VerrouLectureEcriture v;
    auto journal = scenario([&](any_io_executor) -> awaitable<std::vector<std::string>> {
        std::vector<std::string> j;
        auto l1 = co_await v.lire();
        auto l2 = v.essayer_lire();
        j.push_back(l2.tient() ? "deux lecteurs" : "un seul lecteur");
        // The guard is a temporary: had the attempt succeeded, the lock would be free again at the
        // end of this statement and later steps would not be disturbed.
        j.push_back(v.essayer_ecrire().tient() ? "écriture pendant lecture" : "écriture refusée");
        l1.liberer();
        l2.liberer();
        // Both readers must be gone by now; releasing just one would leave the lock read-held and
        // this attempt refused.
        auto e = v.essayer_ecrire();
        j.push_back(e.tient() ? "écriture" : "écriture refusée");
        j.push_back(v.essayer_lire().tient() ? "lecture pendant écriture" : "lecture refusée");
        co_return j;
    });
    EXPECT_EQ(journal, (std::vector<std::string>{"deux lecteurs", "écriture refusée", "écriture", "lecture refusée"}));
}

TEST(VerrouLectureEcriture, UnEcrivainQuiAttendNEstPasAffameParDesLecteurs) {
    VerrouLectureEcriture v;
    auto journal = scenario([&](any_io_executor ex) -> awaitable<std::vector<std::string>> {
        std::vector<std::string> j;
        auto tache = [&](std::string nom, bool ecriture) -> awaitable<void> {
            // Declared empty and filled by either branch, so the lock is held until the coroutine
            // ends, after the exit is logged.
            GardeVerrou g;
            if (ecriture) g = co_await v.ecrire();
            else g = co_await v.lire();
            j.push_back(nom + " entre");
            // Staying inside for two turns makes sharing visible: readers admitted together both
            // log their entry before either logs its exit, while the writer's entry and exit stay
            // adjacent.
            co_await ceder(ex);
            co_await ceder(ex);
            j.push_back(nom + " sort");
        };
        auto premier = co_await v.lire();
        boost::asio::co_spawn(ex, tache("écrivain", true), boost::asio::detached);
        // The writer has to be queued before the readers are spawned, otherwise they would join
        // `premier` at once.
        co_await ceder(ex);
        // Readers arriving after the waiting writer wait behind it, although the lock is only read-held.
        boost::asio::co_spawn(ex, tache("lecteur A", false), boost::asio::detached);
        boost::asio::co_spawn(ex, tache("lecteur B", false), boost::asio::detached);
        co_await ceder(ex);
        // The non-blocking attempt obeys the queue too: it is refused because a writer waits, not
        // because of who holds the lock.
        j.push_back(v.essayer_lire().tient() ? "lecture resquillée" : "lecture refusée");
        premier.liberer();
        for (int i = 0; i < 10; ++i) co_await ceder(ex);
        co_return j;
    });
    EXPECT_EQ(journal, (std::vector<std::string>{"lecture refusée", "écrivain entre", "écrivain sort", "lecteur A entre",
                                                 "lecteur B entre", "lecteur A sort", "lecteur B sort"}));
}

TEST(VerrouLectureEcriture, UnEcrivainQuiRenonceLaisseEntrerLesLecteursDerriereLui) {
    VerrouLectureEcriture v;
    commun::temps::HorlogeManuelle horloge;
    commun::execution::MinuterieManuelle minuterie(horloge);
    auto journal = scenario([&](any_io_executor ex) -> awaitable<std::vector<std::string>> {
        using namespace boost::asio::experimental::awaitable_operators;
        std::vector<std::string> j;
        auto premier = co_await v.lire();
        boost::asio::co_spawn(
            ex,
            [&]() -> awaitable<void> {
                // Gives up when the time-out comes first.
                auto r = co_await (v.ecrire() || minuterie.attendre(std::chrono::seconds(1)));
                // Index 0 is the lock, index 1 the timer. `premier` is still held when the clock
                // moves, so the timer wins and the pending ecrire() is cancelled.
                j.push_back(r.index() == 0 ? "écrivain servi" : "écrivain renonce");
            },
            boost::asio::detached);
        boost::asio::co_spawn(
            ex,
            [&]() -> awaitable<void> {
                auto g = co_await v.lire();
                j.push_back("lecteur entre");
            },
            boost::asio::detached);
        // One turn lets the writer queue and start its timer, and the reader queue behind it,
        // before the clock jumps.
        co_await ceder(ex);
        minuterie.avancer(std::chrono::seconds(1));
        for (int i = 0; i < 10; ++i) co_await ceder(ex);
        // `premier` still reads, so a write is refused; the reader had to enter beside it, without
        // waiting for its release.
        j.push_back(v.essayer_ecrire().tient() ? "écriture libre" : "écriture bloquée");
        premier.liberer();
        // Succeeds only if the cancelled writer left neither a hold nor a place in the queue.
        j.push_back(v.essayer_ecrire().tient() ? "écriture libre" : "écriture bloquée");
        co_return j;
    });
    EXPECT_EQ(journal, (std::vector<std::string>{"écrivain renonce", "lecteur entre", "écriture bloquée", "écriture libre"}));
}

// A blocked thread takes its place in the same line as the tasks: behind a writer that waits although
// the lock is only read-held, and it enters once that writer is done.
TEST(VerrouLectureEcriture, UnFilBloqueAttendSonTourDerriereLEcrivain) {
    VerrouLectureEcriture v;
    // The log is written from both the runtime thread and `fil`, hence the mutex.
    std::mutex m;
    std::vector<std::string> j;
    auto noter = [&](std::string quoi) {
        std::lock_guard verrou(m);
        j.push_back(std::move(quoi));
    };
    // Lives outside the body so that it is joined after the scenario: a join inside would block
    // the one runtime thread, which the writer needs to finish and let `fil` in.
    std::thread fil;
    (void)scenario([&](any_io_executor ex) -> awaitable<std::vector<std::string>> {
        auto premier = co_await v.lire();
        boost::asio::co_spawn(
            ex,
            [&]() -> awaitable<void> {
                auto g = co_await v.ecrire();
                noter("écrivain entre");
                co_await ceder(ex);
                noter("écrivain sort");
            },
            boost::asio::detached);
        co_await ceder(ex);
        fil = std::thread([&] {
            auto g = v.lire_en_bloquant();
            noter("fil entre");
        });
        // Time for the thread to queue up: a reader let in beside `premier` would show here.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Logged before the release, so that nobody can enter ahead of this line in the log.
        noter("premier sort");
        premier.liberer();
        for (int i = 0; i < 10; ++i) co_await ceder(ex);
        co_return std::vector<std::string>{};
    });
    fil.join();
    EXPECT_EQ(j, (std::vector<std::string>{"premier sort", "écrivain entre", "écrivain sort", "fil entre"}));
    // The thread's guard died with it, so the lock must be entirely free again.
    EXPECT_TRUE(v.essayer_ecrire().tient());
}

TEST(MutexAsync, UnSeulDetenteurALaFoisDansLOrdreDArrivee) {
    commun::execution::ProtegeExclusif<std::vector<int>> protege;
    auto ordre = banc_essai::executer_coroutine(
        [&](any_io_executor ex) -> awaitable<std::vector<int>> {
            // Holding the mutex first forces the three tasks to queue in spawn order, 1, 2, 3.
            auto tenu = co_await protege.verrouiller();
            for (int i = 1; i <= 3; ++i)
                boost::asio::co_spawn(
                    ex,
                    [&, i]() -> awaitable<void> {
                        auto a = co_await protege.verrouiller();
                        a->push_back(i);
                        co_await ceder(ex);  // held across a suspension: nobody else gets in
                        // A second holder during the suspension would break the pairs, giving for
                        // instance 1, 2, -1, -2.
                        a->push_back(-i);
                    },
                    boost::asio::detached);
            co_await ceder(ex);
            tenu.liberer();
            for (int i = 0; i < 20; ++i) co_await ceder(ex);
            // The result is copied out while the temporary guard still holds the mutex.
            co_return *co_await protege.verrouiller();
        },
        std::chrono::seconds(10), 1);
    EXPECT_EQ(ordre, (std::vector<int>{1, -1, 2, -2, 3, -3}));
}

}  // namespace
