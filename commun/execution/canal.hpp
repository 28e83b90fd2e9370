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
// - `envoyer` waits for room (a task waits, no thread blocks); waiting senders are served in order.
//   `essayer_envoyer` never waits: it is the only sending form for render, watcher and other plain
//   threads. Both are callable from any thread. Waits resume on the waiting task's own executor (the
//   executor given to `creer_canal` is not needed for that and is kept for the callers' symmetry).
// - One receiver handle; it is moved, not copied. `recevoir` may be cancelled (for instance as the losing
//   side of `||`): a value not yet taken stays in the channel. `||` itself drops the result of the side
//   that lost, so a value taken at the moment the other side won would be lost: to wait on a channel
//   and something else at once, use `recevoir_ou`, which returns both outcomes.
// - Built on a mutex, a queue and one Asio wake-up channel per wait: the Asio 1.81 concurrent_channel
//   leaves a buffered channel refusing every value after a cancelled receive, and its close() never
//   wakes senders waiting for room.

#include <cstddef>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace commun::execution {

inline constexpr std::size_t capacite_illimitee = std::numeric_limits<std::size_t>::max();

template <class T>
class Emetteur;
template <class T>
class Recepteur;
template <class T>
struct Reception;
template <class T>
std::pair<Emetteur<T>, Recepteur<T>> creer_canal(boost::asio::any_io_executor executeur, std::size_t capacite);

namespace detail {

// Wakes one waiting task; used once per wait and then dropped (a cancelled wait leaves it unusable).
using Reveil = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

inline boost::asio::awaitable<bool> attendre_reveil(Reveil& reveil) {
    auto [ec] = co_await reveil.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return !ec;
}

// Runs its action when its scope ends, including when a suspended frame is destroyed without resuming
// (its context gone first): a wake-up left behind would then be sent into a wait Asio has abandoned.
template <class F>
struct EnSortie {
    F action;
    ~EnSortie() { action(); }
};
template <class F>
EnSortie(F) -> EnSortie<F>;

// One two-sided wait. Asio lets a per-operation cancellation come only from the strand of the operation
// it cancels, so the group, both sides and every cancellation between them run on `brin`; the caller's
// own cancellation is carried there too. `fini` (touched on `brin` only) makes a late one a no-op.
struct Course {
    explicit Course(boost::asio::strand<boost::asio::any_io_executor> b) : brin(std::move(b)) {}
    boost::asio::strand<boost::asio::any_io_executor> brin;
    boost::asio::cancellation_signal annulation;
    bool fini = false;
};

// Sits in the caller's cancellation slot; holds the wait by a shared pointer, so a cancellation
// delivered after the wait ended touches nothing freed.
struct RelaisAnnulation {
    std::shared_ptr<Course> course;
    void operator()(boost::asio::cancellation_type_t type) const {
        boost::asio::dispatch(course->brin, [c = course, type] {
            if (!c->fini) c->annulation.emit(type);
        });
    }
};

template <class T>
struct EnvoiEnAttente {
    EnvoiEnAttente(boost::asio::any_io_executor ex, T v) : valeur(std::move(v)), reveil(std::move(ex), 1) {}
    std::optional<T> valeur;
    bool admis = false;
    Reveil reveil;
};

template <class T>
struct EtatCanal {
    explicit EtatCanal(std::size_t c) : capacite(c) {}

    const std::size_t capacite;
    std::mutex mutex;
    std::deque<T> file;
    bool emetteurs_partis = false;
    bool recepteur_parti = false;
    std::shared_ptr<Reveil> recepteur_en_attente;
    std::deque<std::shared_ptr<EnvoiEnAttente<T>>> envois_en_attente;

    // Under `mutex`.
    bool place_libre() const { return file.size() < capacite && envois_en_attente.empty(); }
    void reveiller_recepteur() {
        if (recepteur_en_attente) {
            recepteur_en_attente->try_send(boost::system::error_code{});
            recepteur_en_attente.reset();
        }
    }
    void admettre_envois() {
        while (!envois_en_attente.empty() && file.size() < capacite) {
            auto e = std::move(envois_en_attente.front());
            envois_en_attente.pop_front();
            file.push_back(std::move(*e->valeur));
            e->admis = true;
            e->reveil.try_send(boost::system::error_code{});
        }
    }
    std::optional<T> prendre() {
        if (file.empty()) return std::nullopt;
        std::optional<T> v(std::move(file.front()));
        file.pop_front();
        admettre_envois();
        return v;
    }

    // The next value, std::nullopt once closed and drained; throws operation_aborted when cancelled.
    static boost::asio::awaitable<std::optional<T>> recevoir(std::shared_ptr<EtatCanal> etat) {
        for (;;) {
            std::shared_ptr<Reveil> reveil;
            {
                std::lock_guard verrou(etat->mutex);
                if (auto v = etat->prendre()) co_return v;
                if (etat->emetteurs_partis) co_return std::nullopt;
                reveil = std::make_shared<Reveil>(co_await boost::asio::this_coro::executor, 1);
                etat->recepteur_en_attente = reveil;
            }
            EnSortie retrait{[&etat, &reveil] {
                std::lock_guard verrou(etat->mutex);
                if (etat->recepteur_en_attente == reveil) etat->recepteur_en_attente.reset();
            }};
            const bool reveille = co_await attendre_reveil(*reveil);
            if (!reveille) throw boost::system::system_error(boost::asio::error::operation_aborted);
        }
    }

    // Starts the two-sided wait on a strand of the caller's executor and resumes the caller there.
    static boost::asio::awaitable<Reception<T>> recevoir_ou(std::shared_ptr<EtatCanal> etat,
                                                            boost::asio::awaitable<void> autre) {
        auto lancer = [etat = std::move(etat), autre = std::move(autre)](auto appelant) mutable {
            auto retour = boost::asio::get_associated_executor(appelant);
            auto course = std::make_shared<Course>(boost::asio::make_strand(retour));
            auto slot = boost::asio::get_associated_cancellation_slot(appelant);
            if (slot.is_connected()) slot.template emplace<RelaisAnnulation>(course);
            // Last: the caller may resume on another thread before this returns, so nothing here is
            // touched after the spawn.
            auto annulation = course->annulation.slot();
            boost::asio::co_spawn(
                course->brin, course_a_deux(course, std::move(etat), std::move(autre)),
                boost::asio::bind_cancellation_slot(
                    annulation, [appelant = std::move(appelant), retour, course](std::exception_ptr e,
                                                                                 Reception<T> r) mutable {
                        boost::asio::dispatch(retour, [appelant = std::move(appelant), e, r = std::move(r)]() mutable {
                            std::move(appelant)(e, std::move(r));
                        });
                        // The spawned task reads its cancellation state, which lives in `course`, until
                        // it has fully ended: release it on a later turn of the strand.
                        auto brin = course->brin;
                        boost::asio::post(brin, [c = std::move(course)] {});
                    }));
        };
        return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>,
                                           void(std::exception_ptr, Reception<T>)>(std::move(lancer),
                                                                                   boost::asio::use_awaitable);
    }

    // Runs on `course->brin`.
    static boost::asio::awaitable<Reception<T>> course_a_deux(std::shared_ptr<Course> course,
                                                            std::shared_ptr<EtatCanal> etat,
                                                            boost::asio::awaitable<void> autre) {
        auto [ordre, erreur_reception, v, erreur_autre] =
            co_await boost::asio::experimental::make_parallel_group(
                boost::asio::co_spawn(course->brin, recevoir(std::move(etat)), boost::asio::deferred),
                boost::asio::co_spawn(course->brin, std::move(autre), boost::asio::deferred))
                .async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
        course->fini = true;
        Reception<T> r;
        if (!erreur_reception) {
            if (v) r.message = std::move(v);
            else r.ferme = true;
        }
        r.autre_fini = !erreur_autre;
        if (ordre[0] == 1 && erreur_autre) std::rethrow_exception(erreur_autre);
        co_return r;
    }
};

// Shared by every copy of a sender handle; its destruction is the release of the last sender.
template <class T>
struct JetonEmetteurs {
    explicit JetonEmetteurs(std::shared_ptr<EtatCanal<T>> e) : etat(std::move(e)) {}
    JetonEmetteurs(const JetonEmetteurs&) = delete;
    JetonEmetteurs& operator=(const JetonEmetteurs&) = delete;
    ~JetonEmetteurs() {
        std::lock_guard verrou(etat->mutex);
        etat->emetteurs_partis = true;
        etat->reveiller_recepteur();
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
        auto& etat = *jeton->etat;
        std::shared_ptr<detail::EnvoiEnAttente<T>> attente;
        {
            std::lock_guard verrou(etat.mutex);
            if (etat.recepteur_parti) co_return false;
            if (etat.place_libre()) {
                etat.file.push_back(std::move(valeur));
                etat.reveiller_recepteur();
                co_return true;
            }
            attente = std::make_shared<detail::EnvoiEnAttente<T>>(co_await boost::asio::this_coro::executor,
                                                                  std::move(valeur));
            etat.envois_en_attente.push_back(attente);
        }
        detail::EnSortie retrait{[&etat, &attente] {
            std::lock_guard verrou(etat.mutex);
            std::erase(etat.envois_en_attente, attente);
        }};
        const bool reveille = co_await detail::attendre_reveil(attente->reveil);
        std::lock_guard verrou(etat.mutex);
        if (attente->admis) co_return true;  // also when a cancellation came too late: the value is in
        std::erase(etat.envois_en_attente, attente);
        if (etat.recepteur_parti || reveille) co_return false;
        throw boost::system::system_error(boost::asio::error::operation_aborted);
    }

    // Never waits; false when the channel is full or the receiver is gone (the value is dropped).
    bool essayer_envoyer(T valeur) const {
        if (!jeton_) return false;
        auto& etat = *jeton_->etat;
        std::lock_guard verrou(etat.mutex);
        if (etat.recepteur_parti || !etat.place_libre()) return false;
        etat.file.push_back(std::move(valeur));
        etat.reveiller_recepteur();
        return true;
    }

    // True once the receiver has been released.
    bool ferme() const {
        if (!jeton_) return true;
        std::lock_guard verrou(jeton_->etat->mutex);
        return jeton_->etat->recepteur_parti;
    }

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
        if (!etat_) return []() -> boost::asio::awaitable<std::optional<T>> { co_return std::nullopt; }();
        return detail::EtatCanal<T>::recevoir(etat_);
    }

    // True once every sender is gone and nothing is left to receive.
    bool termine() const {
        if (!etat_) return true;
        std::lock_guard verrou(etat_->mutex);
        return etat_->emetteurs_partis && etat_->file.empty();
    }
    // A value already in the channel, without waiting.
    std::optional<T> essayer_recevoir() {
        if (!etat_) return std::nullopt;
        std::lock_guard verrou(etat_->mutex);
        return etat_->prendre();
    }

    // Waits for a value or for `autre` to complete, whichever comes first, and cancels the other.
    // Unlike `||`, a value taken while `autre` won is returned, not dropped. An exception of `autre`
    // other than its cancellation is rethrown. Sound on a runtime of many threads: both sides, the
    // group joining them and every cancellation between them run on one strand of their own.
    boost::asio::awaitable<Reception<T>> recevoir_ou(boost::asio::awaitable<void> autre) {
        if (!etat_) {
            Reception<T> r;
            r.ferme = true;
            co_return r;
        }
        co_return co_await detail::EtatCanal<T>::recevoir_ou(etat_, std::move(autre));
    }

    // Releases the receiver now: senders see the channel closed; values still held are dropped.
    void fermer() {
        if (!etat_) return;
        {
            std::lock_guard verrou(etat_->mutex);
            etat_->recepteur_parti = true;
            etat_->file.clear();
            for (auto& e : etat_->envois_en_attente) e->reveil.try_send(boost::system::error_code{});
            etat_->envois_en_attente.clear();
        }
        etat_.reset();
    }

private:
    template <class U>
    friend std::pair<Emetteur<U>, Recepteur<U>> creer_canal(boost::asio::any_io_executor, std::size_t);
    explicit Recepteur(std::shared_ptr<detail::EtatCanal<T>> e) : etat_(std::move(e)) {}
    std::shared_ptr<detail::EtatCanal<T>> etat_;
};

template <class T>
std::pair<Emetteur<T>, Recepteur<T>> creer_canal(boost::asio::any_io_executor executeur, std::size_t capacite) {
    (void)executeur;
    if (capacite == 0) throw std::invalid_argument("un canal doit avoir une capacité d'au moins 1");
    auto etat = std::make_shared<detail::EtatCanal<T>>(capacite);
    auto jeton = std::make_shared<detail::JetonEmetteurs<T>>(etat);
    return {Emetteur<T>(std::move(jeton)), Recepteur<T>(std::move(etat))};
}

}  // namespace commun::execution
