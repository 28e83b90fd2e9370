#pragma once
// Fair asynchronous read/write lock.
//
// Contract:
// - `co_await verrou.lire()` gives a shared guard, `co_await verrou.ecrire()` an exclusive one; the lock
//   is released when the guard is destroyed (or `liberer()` is called). A waiting task yields to the
//   runtime; no thread blocks.
// - Waiters are served in arrival order: a writer that waits holds back every reader that arrives after
//   it, so a stream of readers never starves a writer. Readers that arrive together (with no writer
//   between them) hold the lock together.
// - Waiting may be cancelled (for example as the losing side of `||`); the lock is then not taken.
// - Callers keep a guard only for the few field reads or writes they need and never across a
//   `co_await` of anything else: a guard held while waiting stalls every other task of the state.
// - Callable from any thread; the lock must outlive its guards.

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace commun::execution {

class VerrouLectureEcriture;

class GardeVerrou {
public:
    GardeVerrou() = default;
    GardeVerrou(GardeVerrou&& autre) noexcept : verrou_(std::exchange(autre.verrou_, nullptr)), ecriture_(autre.ecriture_) {}
    GardeVerrou& operator=(GardeVerrou&& autre) noexcept;
    GardeVerrou(const GardeVerrou&) = delete;
    GardeVerrou& operator=(const GardeVerrou&) = delete;
    ~GardeVerrou() { liberer(); }

    void liberer();
    bool tient() const { return verrou_ != nullptr; }

private:
    friend class VerrouLectureEcriture;
    GardeVerrou(VerrouLectureEcriture* v, bool ecriture) : verrou_(v), ecriture_(ecriture) {}
    VerrouLectureEcriture* verrou_ = nullptr;
    bool ecriture_ = false;
};

class VerrouLectureEcriture {
public:
    VerrouLectureEcriture();
    ~VerrouLectureEcriture();
    VerrouLectureEcriture(const VerrouLectureEcriture&) = delete;
    VerrouLectureEcriture& operator=(const VerrouLectureEcriture&) = delete;

    boost::asio::awaitable<GardeVerrou> lire();
    boost::asio::awaitable<GardeVerrou> ecrire();

    // Without waiting: a guard that holds the lock, or one that does not (`tient()` false).
    GardeVerrou essayer_lire();
    GardeVerrou essayer_ecrire();

    // A shared guard, waiting in line as a task would, with the calling thread blocked meanwhile. Never
    // on a runtime thread: it may be the one due to resume the task that holds the lock.
    GardeVerrou lire_en_bloquant();

    // The number of tasks and threads waiting in line now (for tests that line them up).
    std::size_t en_attente() const;

private:
    friend class GardeVerrou;
    struct Etat;
    boost::asio::awaitable<GardeVerrou> acquerir(bool ecriture);
    void relacher(bool ecriture);
    std::unique_ptr<Etat> etat_;
};

// A value guarded by a fair read/write lock: `co_await p.lire()` gives const access, `co_await
// p.ecrire()` mutable access, for as long as the returned object lives (same rules as the lock).
template <class T>
class Protege {
public:
    template <bool Ecriture>
    class Acces {
    public:
        using Valeur = std::conditional_t<Ecriture, T, const T>;
        Valeur& operator*() const { return *valeur_; }
        Valeur* operator->() const { return valeur_; }
        void liberer() { garde_.liberer(); valeur_ = nullptr; }

    private:
        friend class Protege;
        Acces(GardeVerrou g, Valeur* v) : garde_(std::move(g)), valeur_(v) {}
        GardeVerrou garde_;
        Valeur* valeur_;
    };

    template <class... Args>
    explicit Protege(Args&&... args) : valeur_(std::forward<Args>(args)...) {}

    boost::asio::awaitable<Acces<false>> lire() { co_return Acces<false>(co_await verrou_.lire(), &valeur_); }
    // Without waiting: const access when the lock is free for a reader now.
    std::optional<Acces<false>> essayer_lire() {
        auto garde = verrou_.essayer_lire();
        if (!garde.tient()) return std::nullopt;
        return Acces<false>(std::move(garde), &valeur_);
    }
    // Const access, the calling thread blocked until it is given (see `lire_en_bloquant`).
    Acces<false> lire_en_bloquant() { return Acces<false>(verrou_.lire_en_bloquant(), &valeur_); }
    boost::asio::awaitable<Acces<true>> ecrire() { co_return Acces<true>(co_await verrou_.ecrire(), &valeur_); }
    // Without waiting: mutable access when the lock is free for a writer now.
    std::optional<Acces<true>> essayer_ecrire() {
        auto garde = verrou_.essayer_ecrire();
        if (!garde.tient()) return std::nullopt;
        return Acces<true>(std::move(garde), &valeur_);
    }
    std::size_t en_attente() const { return verrou_.en_attente(); }

private:
    VerrouLectureEcriture verrou_;
    T valeur_;
};

}  // namespace commun::execution
