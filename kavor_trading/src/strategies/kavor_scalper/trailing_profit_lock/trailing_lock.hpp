#pragma once
// Trailing lock of an open basket: armed at half the basket target (break-even protection), it
// closes the basket when the profit falls back to its floor.

#include <optional>
#include <string>

namespace strategies::kavor_scalper::trailing_profit_lock::trailing_lock {

struct TrailingLockState {
    double peak_pnl = 0.0;  // highest profit since the lock armed
    bool armed = false;

    void reset() {
        peak_pnl = 0.0;
        armed = false;
    }
    bool operator==(const TrailingLockState&) const = default;
};

// The reason to close the basket, or none. A profit of 0 or less leaves the lock as it is.
std::optional<std::string> update_trailing_lock(TrailingLockState& verrou, double pnl, double target);

}  // namespace strategies::kavor_scalper::trailing_profit_lock::trailing_lock
