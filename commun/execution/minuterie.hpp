#pragma once
// Sleeping against a clock: the seam that lets tests drive timers and intervals with a manual clock.
//
// Contract:
// - `attendre_jusqua(echeance)` completes once the clock's monotonic time has reached `echeance` (at
//   once when it already has). It may be cancelled (for instance as the losing side of `||`), and then
//   ends with boost::system::system_error(operation_aborted).
// - `MinuterieSysteme` sleeps on the system's steady clock through an Asio timer of the calling task's
//   executor. `MinuterieManuelle` sleeps on an `HorlogeManuelle`: time moves only when the test calls
//   `avancer`, which moves the clock and wakes every sleeper whose deadline has come. Its sleepers resume
//   on their own executors, never inside `avancer`.
// - `rappeler_a(echeance, executeur, rappel)` is the same deadline for a wait that is not a task of its
//   own: `rappel(true)` once the clock reaches it (at once, from within the call, when it already has),
//   through `executeur` for the system clock and from within `avancer` for the manual one, so it must only
//   hand over (wake a task), never run one. The manual clock's destruction calls `rappel(false)`. Destroying
//   the returned handle cancels the deadline; a call already under way may still come once, so `rappel`
//   owns what it uses. A pending deadline counts as a sleeper of the manual clock.
// - Callable from any thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "commun/temps/horloge.hpp"

namespace commun::execution {

// A deadline given to `rappeler_a`; destroying it cancels it.
class Echeance {
public:
    virtual ~Echeance() = default;
};

using RappelEcheance = std::function<void(bool atteinte)>;

class Minuterie {
public:
    virtual ~Minuterie() = default;
    virtual const temps::Horloge& horloge() const = 0;
    virtual boost::asio::awaitable<void> attendre_jusqua(temps::InstantMonotone echeance) = 0;
    virtual std::unique_ptr<Echeance> rappeler_a(temps::InstantMonotone echeance,
                                                 const boost::asio::any_io_executor& executeur,
                                                 RappelEcheance rappel) = 0;

    temps::InstantMonotone maintenant() const { return horloge().maintenant_monotone(); }
    boost::asio::awaitable<void> attendre(std::chrono::nanoseconds duree);
};

// Where the system timer ends a wait due at `echeance`: a wait of 64 ms or more ends on the next
// multiple of a step of the steady clock (1 to 16 ms, at most 1/64 of the wait), never early. A
// thousand charts' one-second watchdogs then share a few dozen wake-ups a second instead of one each.
temps::InstantMonotone echeance_groupee(temps::InstantMonotone maintenant, temps::InstantMonotone echeance);

class MinuterieSysteme final : public Minuterie {
public:
    const temps::Horloge& horloge() const override;
    boost::asio::awaitable<void> attendre_jusqua(temps::InstantMonotone echeance) override;
    std::unique_ptr<Echeance> rappeler_a(temps::InstantMonotone echeance, const boost::asio::any_io_executor& executeur,
                                         RappelEcheance rappel) override;
};

// The process-wide system timer, for production code that takes the default.
Minuterie& minuterie_systeme();

class MinuterieManuelle final : public Minuterie {
public:
    explicit MinuterieManuelle(temps::HorlogeManuelle& horloge);
    ~MinuterieManuelle() override;

    const temps::Horloge& horloge() const override;
    boost::asio::awaitable<void> attendre_jusqua(temps::InstantMonotone echeance) override;
    std::unique_ptr<Echeance> rappeler_a(temps::InstantMonotone echeance, const boost::asio::any_io_executor& executeur,
                                         RappelEcheance rappel) override;

    // Moves the clock forward and wakes the sleepers whose deadline has come.
    void avancer(std::chrono::nanoseconds duree);
    // Number of tasks sleeping now.
    std::size_t dormeurs() const;
    // For test threads: blocks until at least `nombre` tasks sleep, or `delai_max` of real time has
    // passed; true when they do.
    bool attendre_dormeurs(std::size_t nombre, std::chrono::milliseconds delai_max) const;

private:
    struct Etat;
    temps::HorlogeManuelle& horloge_;
    std::shared_ptr<Etat> etat_;
};

}  // namespace commun::execution
