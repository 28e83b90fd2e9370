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
// - Callable from any thread.

#include <chrono>
#include <cstddef>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "commun/temps/horloge.hpp"

namespace commun::execution {

class Minuterie {
public:
    virtual ~Minuterie() = default;
    virtual const temps::Horloge& horloge() const = 0;
    virtual boost::asio::awaitable<void> attendre_jusqua(temps::InstantMonotone echeance) = 0;

    temps::InstantMonotone maintenant() const { return horloge().maintenant_monotone(); }
    boost::asio::awaitable<void> attendre(std::chrono::nanoseconds duree);
};

class MinuterieSysteme final : public Minuterie {
public:
    const temps::Horloge& horloge() const override;
    boost::asio::awaitable<void> attendre_jusqua(temps::InstantMonotone echeance) override;
};

// The process-wide system timer, for production code that takes the default.
Minuterie& minuterie_systeme();

class MinuterieManuelle final : public Minuterie {
public:
    explicit MinuterieManuelle(temps::HorlogeManuelle& horloge);
    ~MinuterieManuelle() override;

    const temps::Horloge& horloge() const override;
    boost::asio::awaitable<void> attendre_jusqua(temps::InstantMonotone echeance) override;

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
