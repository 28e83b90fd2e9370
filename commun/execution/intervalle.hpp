#pragma once
// Periodic ticks.
//
// Contract:
// - The first `prochain()` completes at once; the n-th completes at start + (n-1) x period.
// - When a tick is late (the task was busy past one or more deadlines), `Retard::sauter` completes one
//   tick now and moves the next deadline to the first multiple of the period that is still ahead: missed
//   ticks are skipped. `Retard::rattraper` completes every missed tick at once, one per call, until it
//   is back on schedule.
// - Time comes from the `Minuterie` (the system's, or a manual one in tests); it must outlive the
//   interval. `prochain()` may be cancelled (for instance under `||`); the deadline is then unchanged.
// - One task uses an interval at a time.

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "commun/execution/minuterie.hpp"

namespace commun::execution {

enum class Retard { sauter, rattraper };

class Intervalle {
public:
    Intervalle(Minuterie& minuterie, std::chrono::nanoseconds periode, Retard retard);

    boost::asio::awaitable<void> prochain();
    // The tick of a deadline that has come, for a caller that waited for `echeance()` itself: what the
    // completion of `prochain()` does (the deadline moves on, past missed ticks under `sauter`).
    void passer();

    // Deadline of the next tick (monotonic time of the minuterie).
    temps::InstantMonotone echeance() const { return echeance_; }

private:
    Minuterie& minuterie_;
    std::chrono::nanoseconds periode_;
    Retard retard_;
    temps::InstantMonotone echeance_;
};

}  // namespace commun::execution
