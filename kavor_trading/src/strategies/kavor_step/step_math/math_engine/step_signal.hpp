#pragma once
// Entry signal of the step strategy: short statistics of the recent prices (four EMAs, a run
// counter of tick directions, the range of the last 20 prices, the price of the last signal) and at
// most one proposed entry per price: a rebound from the bottom of a wide range, a rejection at its
// top, or a momentum break away from the last signal's price. Pure over a state the engine owns.

#include <cstdint>
#include <optional>
#include <vector>

namespace strategies::kavor_step::step_math::math_engine {

enum class StepSide { Buy, Sell };

// "BUY" or "SELL".
const char* texte_side(StepSide side);

struct StepSignalState {
    std::vector<double> prices;         // last 40 prices, oldest first
    std::vector<double> ema21_history;  // last 6 values of ema21, oldest first
    double anchor = 0.0;                // exactly 0.0: not seeded yet
    double previous_price = 0.0;
    double min_anchor_distance = 0.0;   // gate of the momentum rules
    double ema4 = 0.0;
    double ema12 = 0.0;
    double ema8 = 0.0;
    double ema21 = 0.0;
    std::int32_t streak = 0;  // n > 0: n up-moves in a row; n < 0: -n down-moves in a row

    // Reserves the lists' room so that an evaluation allocates nothing.
    static StepSignalState nouveau(double min_anchor_distance);

    // After a close: the next momentum signal needs a fresh move away from `prix`.
    void reancrer(double prix);
};

struct StepSignal {
    double ema4 = 0.0;
    double ema12 = 0.0;
    double ema8 = 0.0;
    double ema21 = 0.0;
    double ema21_slope = 0.0;
    double tick_move = 0.0;
    std::int32_t streak = 0;  // before the reset a fired rule makes
    bool trend_up = false;
    bool trend_down = false;
    std::optional<StepSide> side;
    bool fired = false;
};

StepSignal evaluate_step_signal(StepSignalState& state, double prix);

}  // namespace strategies::kavor_step::step_math::math_engine
