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
// - A send, and the release of the last sender, wake a waiting task through that task's io_context,
//   which must therefore outlive the threads that send: join a plain thread that sends before the
//   receiver's io_context is destroyed (the programs' runtimes live until the process ends). Asio
//   abandons the waits of a context it destroys without the lock a concurrent wake-up takes, and a
//   wake-up still signals the context after queueing the task.
// - One receiver handle; it is moved, not copied. `recevoir` may be cancelled (for instance as the losing
//   side of `||`): a value not yet taken stays in the channel. `||` itself drops the result of the side
//   that lost, so a value taken at the moment the other side won would be lost: to wait on a channel
//   and something else at once, use `recevoir_ou`, which returns both outcomes. To wait on a channel
//   and a deadline, `recevoir_jusqua` does the same with no task started or cancelled for the deadline:
//   a loop that waits on every status and every tick pays one wake-up, not a race of two tasks.
// - Built on a mutex, a queue and one Asio wake-up channel per wait: the Asio 1.81 concurrent_channel
//   leaves a buffered channel refusing every value after a cancelled receive, and its close() never
//   wakes senders waiting for room.

#include <atomic>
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
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "commun/execution/minuterie.hpp"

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

// One two-sided wait. Both sides wake one buffered `reveil` with room for both, so that no wake-up is
// ever refused: the channel when a value comes or it closes, the other side when it ends. Only the other
// side is a task. Asio lets a per-operation cancellation come only from the strand of the operation it
// cancels, so it runs on `brin`, where its cancellation is emitted too; `termine` (set on `brin`, before
// its wake-up) makes a late one a no-op and tells the waiting caller that it has ended.
struct Course {
    explicit Course(const boost::asio::any_io_executor& ex)
        : brin(boost::asio::make_strand(ex)), reveil(ex, 2), fin_autre(ex, 1) {}
    boost::asio::strand<boost::asio::any_io_executor> brin;
    Reveil reveil;
    // The other side's end alone, for a caller whose wait on `reveil` was cancelled (which leaves it unusable).
    Reveil fin_autre;
    boost::asio::cancellation_signal annulation;
    std::exception_ptr erreur_autre;  // written before `termine`
    std::atomic<bool> termine{false};
    bool annulee = false;  // on `brin` only

    // From any thread. A cancellation emitted before the other side's first step would find nothing to
    // cancel: `annulee` stops it at that step.
    static void annuler(const std::shared_ptr<Course>& course) {
        boost::asio::dispatch(course->brin, [c = course] {
            c->annulee = true;
            if (!c->termine.load(std::memory_order_relaxed)) c->annulation.emit(boost::asio::cancellation_type::terminal);
        });
    }

    static boost::asio::awaitable<void> autre_sur_le_brin(std::shared_ptr<Course> course, boost::asio::awaitable<void> autre) {
        if (course->annulee) throw boost::system::system_error(boost::asio::error::operation_aborted);
        co_await std::move(autre);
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
            auto retrait = retrait_en_sortie(etat, reveil);
            const bool reveille = co_await attendre_reveil(*reveil);
            if (!reveille) throw boost::system::system_error(boost::asio::error::operation_aborted);
        }
    }

    // Under the lock, in one step: what the channel holds into `r` (true), or else the registration of
    // `reveil` when there is one.
    bool deja_la(Reception<T>& r, const std::shared_ptr<Reveil>& reveil) {
        std::lock_guard verrou(mutex);
        if (auto v = prendre()) r.message = std::move(v);
        else if (emetteurs_partis) r.ferme = true;
        else if (reveil) recepteur_en_attente = reveil;
        return r.message || r.ferme;
    }
    // After the wake-up of `reveil` (`reveille`), or its cancellation: the registration goes, and what the
    // channel holds is taken only when woken (given up, the value stays for the next wait).
    void apres_reveil(Reception<T>& r, const std::shared_ptr<Reveil>& reveil, bool reveille) {
        std::lock_guard verrou(mutex);
        if (recepteur_en_attente == reveil) recepteur_en_attente.reset();
        if (reveille) {
            if (auto v = prendre()) r.message = std::move(v);
            else if (emetteurs_partis) r.ferme = true;
        }
    }
    static auto retrait_en_sortie(const std::shared_ptr<EtatCanal>& etat, const std::shared_ptr<Reveil>& reveil) {
        return EnSortie{[&etat, &reveil] {
            std::lock_guard verrou(etat->mutex);
            if (etat->recepteur_en_attente == reveil) etat->recepteur_en_attente.reset();
        }};
    }

    // A value already there is taken without starting `autre`. Otherwise the caller waits for the first
    // wake-up, takes what the channel holds, cancels `autre` if it is still running and waits for its
    // end, so that nothing of the wait outlives the call.
    static boost::asio::awaitable<Reception<T>> recevoir_ou(std::shared_ptr<EtatCanal> etat,
                                                            boost::asio::awaitable<void> autre) {
        Reception<T> r;
        if (etat->deja_la(r, nullptr)) co_return r;
        auto course = std::make_shared<Course>(co_await boost::asio::this_coro::executor);
        auto reveil = std::shared_ptr<Reveil>(course, &course->reveil);
        // A value may have come while the wait was being made.
        if (etat->deja_la(r, reveil)) co_return r;
        auto retrait = retrait_en_sortie(etat, reveil);
        // Runs on `brin`.
        auto fin_de_autre = [course](std::exception_ptr e) {
            course->erreur_autre = e;
            course->termine.store(true, std::memory_order_release);
            course->reveil.try_send(boost::system::error_code{});
            course->fin_autre.try_send(boost::system::error_code{});
            // The spawned task reads its cancellation state, which lives in `course`, until it has fully
            // ended: release it on a later turn of the strand.
            boost::asio::post(course->brin, [c = course] {});
        };
        boost::asio::co_spawn(course->brin, Course::autre_sur_le_brin(course, std::move(autre)),
                              boost::asio::bind_cancellation_slot(course->annulation.slot(), std::move(fin_de_autre)));

        const bool reveille = co_await attendre_reveil(course->reveil);
        const bool autre_avant = course->termine.load(std::memory_order_acquire);
        const bool echec_autre = autre_avant && course->erreur_autre;
        // `autre` failed: the value stays for the next wait.
        etat->apres_reveil(r, reveil, reveille && !echec_autre);
        if (!autre_avant) {
            Course::annuler(course);
            // `autre` may use what the caller holds: a cancelled caller waits for its end too, and its own
            // cancellation must not cut that wait short.
            if (!reveille) co_await boost::asio::this_coro::reset_cancellation_state();
            Reveil& fin = reveille ? course->reveil : course->fin_autre;
            while (!course->termine.load(std::memory_order_acquire)) (void)co_await attendre_reveil(fin);
        }
        if (!reveille) throw boost::system::system_error(boost::asio::error::operation_aborted);
        if (echec_autre) std::rethrow_exception(course->erreur_autre);
        // Ended before its cancellation took hold: it finished too.
        r.autre_fini = !course->erreur_autre;
        co_return r;
    }

    // A value already there is taken without looking at the clock. Otherwise one wake-up, sent by the
    // channel or by the deadline, ends the wait; the deadline is then cancelled, and no task is left.
    static boost::asio::awaitable<Reception<T>> recevoir_jusqua(std::shared_ptr<EtatCanal> etat, Minuterie& minuterie,
                                                                temps::InstantMonotone echeance) {
        Reception<T> r;
        if (etat->deja_la(r, nullptr)) co_return r;
        if (minuterie.maintenant() >= echeance) {
            r.autre_fini = true;
            co_return r;
        }
        // What the deadline's call touches, owned by it too: it may come after this wait has ended.
        struct Attente {
            explicit Attente(const boost::asio::any_io_executor& ex) : reveil(ex, 2) {}
            Reveil reveil;  // room for the channel's wake-up and the deadline's
            std::atomic<bool> atteinte{false};
            std::atomic<bool> minuterie_partie{false};
        };
        const auto executeur = co_await boost::asio::this_coro::executor;
        auto attente = std::make_shared<Attente>(executeur);
        auto reveil = std::shared_ptr<Reveil>(attente, &attente->reveil);
        if (etat->deja_la(r, reveil)) co_return r;
        auto retrait = retrait_en_sortie(etat, reveil);
        auto delai = minuterie.rappeler_a(echeance, executeur, [attente](bool atteinte) {
            (atteinte ? attente->atteinte : attente->minuterie_partie).store(true, std::memory_order_release);
            attente->reveil.try_send(boost::system::error_code{});
        });
        const bool reveille = co_await attendre_reveil(attente->reveil);
        delai.reset();
        etat->apres_reveil(r, reveil, reveille);
        if (!reveille) throw boost::system::system_error(boost::asio::error::operation_aborted);
        // Gone, the clock is not read again; with no value either, the wait fails as a sleeper of it would.
        const bool partie = attente->minuterie_partie.load(std::memory_order_acquire);
        if (partie && !r.message && !r.ferme) throw boost::system::system_error(boost::asio::error::operation_aborted);
        r.autre_fini = attente->atteinte.load(std::memory_order_acquire) || (!partie && minuterie.maintenant() >= echeance);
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
        if (!etat_) co_return Reception<T>{.ferme = true};
        co_return co_await detail::EtatCanal<T>::recevoir_ou(etat_, std::move(autre));
    }

    // Waits for a value or for `minuterie` to reach `echeance` (at once when it already has), whichever
    // comes first: `autre_fini` is the deadline reached, also beside a value taken at that moment. A
    // value already there is returned without looking at the clock. Cancellable: a value not yet taken
    // stays in the channel.
    boost::asio::awaitable<Reception<T>> recevoir_jusqua(Minuterie& minuterie, temps::InstantMonotone echeance) {
        if (!etat_) co_return Reception<T>{.ferme = true};
        co_return co_await detail::EtatCanal<T>::recevoir_jusqua(etat_, minuterie, echeance);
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
