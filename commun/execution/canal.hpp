#pragma once
// Channels between tasks (and from plain threads into tasks).
//
// Contract:
// - `creer_canal<T>(executeur, capacite)` gives one sender handle and one receiver handle. Capacity is
//   the number of values held while the receiver does not take them (at least 1; `capacite_illimitee`
//   for a channel that never refuses a value).
// - Sender handles are copied freely; the channel closes when the last one is released. Values sent
//   before that are still received: `recevoir` gives std::nullopt only once the channel is closed and
//   drained.
// - Releasing the receiver closes the channel for the senders: `envoyer` and `essayer_envoyer` then
//   report false, and values still held are dropped.
// - `envoyer` waits for room (a task waits, no thread blocks). `essayer_envoyer` never waits: it is the
//   only sending form for render, watcher and other plain threads. Both are callable from any thread.
// - One receiver handle; it is moved, not copied. `recevoir` may be cancelled (for instance as the losing
//   side of `||`): a value is then either left in the channel or returned, never lost, except under
//   `||` itself, which drops the loser's result. To wait on a channel and something else at once without
//   losing a value, use `recevoir_ou`.

#include <atomic>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/channel_error.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace commun::execution {

inline constexpr std::size_t capacite_illimitee = std::numeric_limits<std::size_t>::max();

template <class T>
class Emetteur;
template <class T>
class Recepteur;
template <class T>
std::pair<Emetteur<T>, Recepteur<T>> creer_canal(boost::asio::any_io_executor executeur, std::size_t capacite);

namespace detail {

// A value, or std::nullopt as the end mark left by the last sender.
template <class T>
using CanalAsio = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<T>)>;

template <class T>
struct EtatCanal {
    EtatCanal(boost::asio::any_io_executor ex, std::size_t capacite) : canal(std::move(ex), capacite) {}
    CanalAsio<T> canal;
    std::atomic<bool> emetteurs_partis{false};
};

// Shared by every copy of a sender handle; its destruction is the release of the last sender.
template <class T>
struct JetonEmetteurs {
    explicit JetonEmetteurs(std::shared_ptr<EtatCanal<T>> e) : etat(std::move(e)) {}
    JetonEmetteurs(const JetonEmetteurs&) = delete;
    JetonEmetteurs& operator=(const JetonEmetteurs&) = delete;
    ~JetonEmetteurs() {
        // The flag comes first: a receiver that finds the channel empty then sees it set, and one
        // already waiting is woken by the end mark (an empty channel always has room for it).
        etat->emetteurs_partis.store(true);
        etat->canal.try_send(boost::system::error_code{}, std::optional<T>{});
    }
    std::shared_ptr<EtatCanal<T>> etat;
};

}  // namespace detail

template <class T>
class Emetteur {
public:
    Emetteur() = default;

    // Waits for room; false when the receiver is gone (the value is dropped).
    boost::asio::awaitable<bool> envoyer(T valeur) const {
        auto jeton = jeton_;  // keeps the channel open while this send waits
        if (!jeton) co_return false;
        auto [ec] = co_await jeton->etat->canal.async_send(boost::system::error_code{},
                                                           std::optional<T>(std::move(valeur)),
                                                           boost::asio::as_tuple(boost::asio::use_awaitable));
        co_return !ec;
    }

    // Never waits; false when the channel is full or the receiver is gone (the value is dropped).
    bool essayer_envoyer(T valeur) const {
        if (!jeton_) return false;
        return jeton_->etat->canal.try_send(boost::system::error_code{}, std::optional<T>(std::move(valeur)));
    }

    // True once the receiver has been released.
    bool ferme() const { return !jeton_ || !jeton_->etat->canal.is_open(); }

    // Releases this handle now (the channel closes if it was the last one).
    void liberer() { jeton_.reset(); }

    explicit operator bool() const { return static_cast<bool>(jeton_); }

private:
    template <class U>
    friend std::pair<Emetteur<U>, Recepteur<U>> creer_canal(boost::asio::any_io_executor, std::size_t);
    explicit Emetteur(std::shared_ptr<detail::JetonEmetteurs<T>> j) : jeton_(std::move(j)) {}
    std::shared_ptr<detail::JetonEmetteurs<T>> jeton_;
};

// What `recevoir_ou` saw: `message` holds a value taken from the channel (it may come with `autre_fini`
// when both sides completed together); `ferme` means the channel is closed and drained.
template <class T>
struct Reception {
    std::optional<T> message;
    bool ferme = false;
    bool autre_fini = false;
};

template <class T>
class Recepteur {
public:
    Recepteur() = default;
    Recepteur(Recepteur&&) noexcept = default;
    Recepteur& operator=(Recepteur&& autre) noexcept {
        if (this != &autre) {
            fermer();
            etat_ = std::move(autre.etat_);
        }
        return *this;
    }
    Recepteur(const Recepteur&) = delete;
    Recepteur& operator=(const Recepteur&) = delete;
    ~Recepteur() { fermer(); }

    // The next value, or std::nullopt once every sender is gone and the channel is drained.
    boost::asio::awaitable<std::optional<T>> recevoir() {
        if (!etat_) co_return std::nullopt;
        if (auto v = essayer_recevoir()) co_return v;
        if (etat_->emetteurs_partis.load()) co_return std::nullopt;
        auto [ec, v] = co_await etat_->canal.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        if (ec == boost::asio::experimental::error::channel_cancelled) throw boost::system::system_error(ec);
        co_return ec ? std::nullopt : std::move(v);
    }

    // A value already in the channel, without waiting.
    std::optional<T> essayer_recevoir() {
        if (!etat_) return std::nullopt;
        std::optional<T> pris;
        etat_->canal.try_receive([&](boost::system::error_code ec, std::optional<T> v) {
            if (!ec) pris = std::move(v);
        });
        return pris;
    }

    // Waits for a value or for `autre` to complete, whichever comes first, and cancels the other.
    // Unlike `||`, a value taken while `autre` won is returned, not dropped. An exception of `autre`
    // other than its cancellation is rethrown.
    boost::asio::awaitable<Reception<T>> recevoir_ou(boost::asio::awaitable<void> autre) {
        Reception<T> r;
        if (!etat_) {
            r.ferme = true;
            co_return r;
        }
        if (auto v = essayer_recevoir()) {
            r.message = std::move(v);
            co_return r;
        }
        if (etat_->emetteurs_partis.load()) {
            r.ferme = true;
            co_return r;
        }
        auto ex = co_await boost::asio::this_coro::executor;
        auto [ordre, ec, v, erreur_autre] =
            co_await boost::asio::experimental::make_parallel_group(
                etat_->canal.async_receive(boost::asio::deferred),
                boost::asio::co_spawn(ex, std::move(autre), boost::asio::deferred))
                .async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
        if (!ec) {
            if (v) r.message = std::move(v);
            else r.ferme = true;
        } else if (ec != boost::asio::experimental::error::channel_cancelled) {
            r.ferme = true;
        }
        r.autre_fini = !erreur_autre;
        if (ordre[0] == 1 && erreur_autre) std::rethrow_exception(erreur_autre);
        co_return r;
    }

    // Releases the receiver now: senders see the channel closed.
    void fermer() {
        if (etat_) {
            etat_->canal.close();
            etat_.reset();
        }
    }

private:
    template <class U>
    friend std::pair<Emetteur<U>, Recepteur<U>> creer_canal(boost::asio::any_io_executor, std::size_t);
    explicit Recepteur(std::shared_ptr<detail::EtatCanal<T>> e) : etat_(std::move(e)) {}
    std::shared_ptr<detail::EtatCanal<T>> etat_;
};

template <class T>
std::pair<Emetteur<T>, Recepteur<T>> creer_canal(boost::asio::any_io_executor executeur, std::size_t capacite) {
    if (capacite == 0) throw std::invalid_argument("un canal doit avoir une capacité d'au moins 1");
    auto etat = std::make_shared<detail::EtatCanal<T>>(std::move(executeur), capacite);
    auto jeton = std::make_shared<detail::JetonEmetteurs<T>>(etat);
    return {Emetteur<T>(std::move(jeton)), Recepteur<T>(std::move(etat))};
}

}  // namespace commun::execution
