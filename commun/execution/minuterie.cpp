#include "commun/execution/minuterie.hpp"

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

boost::asio::awaitable<void> MinuterieSysteme::attendre_jusqua(temps::InstantMonotone echeance) {
    boost::asio::steady_timer minuteur(co_await boost::asio::this_coro::executor, echeance);
    co_await minuteur.async_wait(boost::asio::use_awaitable);
}

Minuterie& minuterie_systeme() {
    static MinuterieSysteme minuterie;
    return minuterie;
}

namespace {

using Signal = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

}  // namespace

struct MinuterieManuelle::Etat {
    mutable std::mutex mutex;
    mutable std::condition_variable changement;
    std::multimap<temps::InstantMonotone, std::shared_ptr<Signal>> dormeurs;
};

MinuterieManuelle::MinuterieManuelle(temps::HorlogeManuelle& horloge)
    : horloge_(horloge), etat_(std::make_shared<Etat>()) {}

MinuterieManuelle::~MinuterieManuelle() {
    // Sleepers left behind end with an error instead of hanging.
    std::lock_guard verrou(etat_->mutex);
    for (auto& [echeance, signal] : etat_->dormeurs) signal->close();
    etat_->dormeurs.clear();
}

const temps::Horloge& MinuterieManuelle::horloge() const { return horloge_; }

boost::asio::awaitable<void> MinuterieManuelle::attendre_jusqua(temps::InstantMonotone echeance) {
    auto etat = etat_;
    auto signal = std::make_shared<Signal>(co_await boost::asio::this_coro::executor, 1);
    {
        // `avancer` moves the clock under this mutex, so the test and the registration cannot cross.
        std::lock_guard verrou(etat->mutex);
        if (horloge_.maintenant_monotone() >= echeance) co_return;
        etat->dormeurs.emplace(echeance, signal);
        etat->changement.notify_all();
    }
    auto [ec] = co_await signal->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    {
        // `avancer` sends under this mutex: taking it lets its send return before the woken sleeper goes on
        // (and perhaps ends the test and its io_context under that send).
        std::lock_guard verrou(etat->mutex);
        if (!ec) co_return;
        auto [debut, fin] = etat->dormeurs.equal_range(echeance);
        for (auto it = debut; it != fin; ++it) {
            if (it->second == signal) {
                etat->dormeurs.erase(it);
                break;
            }
        }
        etat->changement.notify_all();
    }
    throw boost::system::system_error(boost::asio::error::operation_aborted);
}

void MinuterieManuelle::avancer(std::chrono::nanoseconds duree) {
    std::lock_guard verrou(etat_->mutex);
    horloge_.avancer(duree);
    auto maintenant = horloge_.maintenant_monotone();
    auto fin = etat_->dormeurs.upper_bound(maintenant);
    for (auto it = etat_->dormeurs.begin(); it != fin; ++it) it->second->try_send(boost::system::error_code{});
    etat_->dormeurs.erase(etat_->dormeurs.begin(), fin);
    etat_->changement.notify_all();
}

std::size_t MinuterieManuelle::dormeurs() const {
    std::lock_guard verrou(etat_->mutex);
    return etat_->dormeurs.size();
}

bool MinuterieManuelle::attendre_dormeurs(std::size_t nombre, std::chrono::milliseconds delai_max) const {
    std::unique_lock verrou(etat_->mutex);
    return etat_->changement.wait_for(verrou, delai_max, [&] { return etat_->dormeurs.size() >= nombre; });
}

}  // namespace commun::execution
