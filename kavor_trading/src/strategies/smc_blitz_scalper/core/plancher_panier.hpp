#pragma once
// Secured profit floor of an open basket: fed the basket's floating profit on every tick, it holds,
// takes the maximum profit, cuts at the maximum risk, or exits when a secured floor breaks or the
// profit falls back from its peak. The floor ratchets up in tiers with the peak and never goes down
// while the basket lives. Amounts in the account currency.

#include <string>
#include <variant>

#include "config/smc_blitz_config.hpp"

namespace strategies::smc_blitz_scalper::core {

// Any floor at or below this means "no floor".
inline constexpr double sans_plancher = -900.0;

struct BasketFloor {
    double peak = 0.0;
    double floor = -999.0;
    double arm_at = 0.0;
    double first_floor = 0.0;
    double tier1_peak = 0.0, tier1_floor = 0.0;
    double tier2_peak = 0.0, tier2_floor = 0.0;
    double tier3_peak = 0.0, tier3_floor = 0.0;
    double take_profit = 0.75;
    double retrace_step = 0.1;
    double hard_stop = 5.0;
    bool enabled = true;

    // Built from the profit base, the take profit and the hard stop of the settings.
    static BasketFloor depuis_config(const SmcBlitzConfig& config);
    // Start of a new basket: no peak, no floor.
    void reinitialiser();
};

struct FloorHold {
    double floor = 0.0;  // 0.0 when there is no floor
    bool operator==(const FloorHold&) const = default;
};
struct FloorTakeProfit {
    double pnl = 0.0;
    bool operator==(const FloorTakeProfit&) const = default;
};
struct FloorExit {
    std::string reason;
    double pnl = 0.0;
    double peak = 0.0;
    bool operator==(const FloorExit&) const = default;
};
struct FloorHardStop {
    double pnl = 0.0;
    double limit = 0.0;
    bool operator==(const FloorHardStop&) const = default;
};

using FloorDecision = std::variant<FloorHold, FloorTakeProfit, FloorExit, FloorHardStop>;

FloorDecision basket_profit_floor(BasketFloor& plancher, double pnl);

}  // namespace strategies::smc_blitz_scalper::core
