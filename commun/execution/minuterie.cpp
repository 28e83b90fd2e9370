/*
 * Implements two clocks to wait on, one backed by Asio timers and one moved by hand through
 * `avancer`. Both offer a coroutine wait and a callback whose handle withdraws it when destroyed.
 * The system side rounds longer deadlines up so that neighbouring waits end together. The manual
 * side keeps its sleepers in a shared `Etat`, ordered by deadline: waits register there under its
 * mutex, `avancer` calls and removes the due ones, and the destructor fails those that remain.
 */
#include "commun/execution/minuterie.hpp"

#include "commun/execution/canal.hpp"

#include <condition_variable>
#include <map>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace commun::execution {

boost::asio::awaitable<void> Minuterie::attendre(std::chrono::nanoseconds duree) {
    co_await attendre_jusqua(maintenant() + duree);
}

const temps::Horloge& MinuterieSysteme::horloge() const { return temps::horloge_systeme(); }

// Rounds up, so a wait is never cut short. The step is the largest of 16, 8, 4, 2 and 1 ms that
// fits 64 times in the wait, which keeps the added delay under 1/64 of it: 300 ms gives 4 ms,
// since 8 x 64 = 512 is too long and 4 x 64 = 256 fits. Under 64 ms the deadline stays exact.
temps::InstantMonotone echeance_groupee(temps::InstantMonotone maintenant, temps::InstantMonotone echeance) {
    using namespace std::chrono_literals;
    const auto duree = echeance - maintenant;
    std::chrono::nanoseconds pas = 16ms;
    while (pas > 1ms && duree < pas * 64) pas /= 2;
    const auto depuis_origine = echeance.time_since_epoch();
    // A wait "for ever" stays as it is rather than overflow into the past.
    if (duree < pas * 64 || depuis_origine > temps::InstantMonotone::duration::max() - pas) return echeance;
    // Multiples count from the clock's origin, not from now, so waits begun at different moments
    // can meet: with a 4 ms step, 1001 and 1003 both become 1004, and 1004 stays.
    return temps::InstantMonotone((depuis_origine + pas - 1ns) / pas * pas);
}

boost::asio::awaitable<void> MinuterieSysteme::attendre_jusqua(temps::InstantMonotone echeance) {
    boost::asio::steady_timer minuteur(co_await boost::asio::this_coro::executor,
                                       echeance_groupee(maintenant(), echeance));
    co_await minuteur.async_wait(boost::asio::use_awaitable);
}

namespace {

class EcheanceSysteme final : public Echeance {
public:
    EcheanceSysteme(const boost::asio::any_io_executor& executeur, temps::InstantMonotone echeance, RappelEcheance rappel)
        : minuteur_(executeur, echeance) {
        // Cancellation is silent: `rappel` gets no call with false. A completion already queued
        // when the handle goes still runs as a success, so `rappel` must own what it touches.
        minuteur_.async_wait([rappel = std::move(rappel)](const boost::system::error_code& ec) {
            if (!ec) rappel(true);
        });
    }

private:
    boost::asio::steady_timer minuteur_;  // its destruction cancels the wait
};

}  // namespace

std::unique_ptr<Echeance> MinuterieSysteme::rappeler_a(temps::InstantMonotone echeance,
                                                       const boost::asio::any_io_executor& executeur,
                                                       RappelEcheance rappel) {
    return std::make_unique<EcheanceSysteme>(executeur, echeance_groupee(maintenant(), echeance), std::move(rappel));
}

Minuterie& minuterie_systeme() {
    static MinuterieSysteme minuterie;
    return minuterie;
}

namespace {

using Signal = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

}  // namespace

struct MinuterieManuelle::Etat {
    struct Dormeur {
        std::uint64_t id;
        RappelEcheance rappel;
    };
    mutable std::mutex mutex;
    mutable std::condition_variable changement;
    // Sleepers may share a deadline; `id` tells them apart for removal.
    std::multimap<temps::InstantMonotone, Dormeur> dormeurs;
    std::uint64_t prochain_id = 0;

    // Under `mutex`.
    std::uint64_t ajouter(temps::InstantMonotone echeance, RappelEcheance rappel) {
        const auto id = prochain_id++;
        dormeurs.emplace(echeance, Dormeur{id, std::move(rappel)});
        changement.notify_all();
        return id;
    }
    // Finding nothing is normal: `avancer` or the clock's destructor may have removed the sleeper
    // first.
    void retirer(temps::InstantMonotone echeance, std::uint64_t id) {
        auto [debut, fin] = dormeurs.equal_range(echeance);
        for (auto it = debut; it != fin; ++it) {
            if (it->second.id == id) {
                dormeurs.erase(it);
                break;
            }
        }
        changement.notify_all();
    }
};

namespace {

// Runs its action (a sleeper's removal) when destroyed; none for a deadline already reached.
class EcheanceManuelle final : public Echeance {
public:
    explicit EcheanceManuelle(std::function<void()> retrait = {}) : retrait_(std::move(retrait)) {}
    ~EcheanceManuelle() override {
        if (retrait_) retrait_();
    }

private:
    std::function<void()> retrait_;
};

}  // namespace

MinuterieManuelle::MinuterieManuelle(temps::HorlogeManuelle& horloge)
    : horloge_(horloge), etat_(std::make_shared<Etat>()) {}

MinuterieManuelle::~MinuterieManuelle() {
    // Sleepers left behind end with an error instead of hanging.
    std::lock_guard verrou(etat_->mutex);
    for (auto& [echeance, dormeur] : etat_->dormeurs) dormeur.rappel(false);
    etat_->dormeurs.clear();
}

const temps::Horloge& MinuterieManuelle::horloge() const { return horloge_; }

boost::asio::awaitable<void> MinuterieManuelle::attendre_jusqua(temps::InstantMonotone echeance) {
    // The clock may be destroyed during the wait, so only locals are used after the suspension.
    auto etat = etat_;
    // The one buffered slot keeps a wake-up sent between the registration and the start of
    // `async_receive`.
    auto signal = std::make_shared<Signal>(co_await boost::asio::this_coro::executor, 1);
    std::uint64_t id = 0;
    {
        // `avancer` moves the clock under this mutex, so the test and the registration cannot cross.
        std::lock_guard verrou(etat->mutex);
        if (horloge_.maintenant_monotone() >= echeance) co_return;
        id = etat->ajouter(echeance, [signal](bool atteinte) {
            if (atteinte) signal->try_send(boost::system::error_code{});
            else signal->close();
        });
    }
    // Also when the frame is destroyed without resuming (its io_context gone first): a sleeper left behind
    // would be woken, or closed by this clock's destruction, on a channel of a dead context. Taking the
    // mutex also lets a send of `avancer` return before the woken sleeper goes on (and perhaps ends the test
    // and its io_context under that send).
    detail::EnSortie retrait{[&etat, echeance, id] {
        std::lock_guard verrou(etat->mutex);
        etat->retirer(echeance, id);
    }};
    auto [ec] = co_await signal->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (!ec) co_return;
    // The task's cancellation and the closing of `signal` by the clock's destructor both end here,
    // with the same error.
    throw boost::system::system_error(boost::asio::error::operation_aborted);
}

std::unique_ptr<Echeance> MinuterieManuelle::rappeler_a(temps::InstantMonotone echeance,
                                                        const boost::asio::any_io_executor&, RappelEcheance rappel) {
    {
        std::lock_guard verrou(etat_->mutex);
        if (horloge_.maintenant_monotone() < echeance) {
            const auto id = etat_->ajouter(echeance, std::move(rappel));
            // Held weakly, so a handle that outlives the clock removes nothing.
            return std::make_unique<EcheanceManuelle>([etat = std::weak_ptr<Etat>(etat_), echeance, id] {
                if (auto e = etat.lock()) {
                    std::lock_guard garde(e->mutex);
                    e->retirer(echeance, id);
                }
            });
        }
    }
    // Already due: called on the caller's thread before the handle is returned, with the mutex
    // released.
    rappel(true);
    return std::make_unique<EcheanceManuelle>();
}

void MinuterieManuelle::avancer(std::chrono::nanoseconds duree) {
    std::lock_guard verrou(etat_->mutex);
    horloge_.avancer(duree);
    auto maintenant = horloge_.maintenant_monotone();
    // A deadline equal to the new time is due, matching the `>=` of `attendre_jusqua`: at 100,
    // sleepers for 90 and 100 are called and 110 stays.
    auto fin = etat_->dormeurs.upper_bound(maintenant);
    // Runs on the advancing thread with the mutex held: a callback that registers a wait or
    // destroys its own handle here would deadlock.
    for (auto it = etat_->dormeurs.begin(); it != fin; ++it) it->second.rappel(true);
    etat_->dormeurs.erase(etat_->dormeurs.begin(), fin);
    etat_->changement.notify_all();
}

std::size_t MinuterieManuelle::dormeurs() const {
    std::lock_guard verrou(etat_->mutex);
    return etat_->dormeurs.size();
}

// Blocks the calling thread in real time, whatever the manual clock says, and gives false if
// `delai_max` passes first. Waiting tasks and pending callbacks both count.
bool MinuterieManuelle::attendre_dormeurs(std::size_t nombre, std::chrono::milliseconds delai_max) const {
    std::unique_lock verrou(etat_->mutex);
    return etat_->changement.wait_for(verrou, delai_max, [&] { return etat_->dormeurs.size() >= nombre; });
}

}  // namespace commun::execution
