#pragma once
// The engine's own indicators: incremental ATR (source of the reinforcement spacing), EMA 8 / EMA 21,
// their crossover on the last bar, and the M5/M15 macro trend. Series are oldest first.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace strategies::kavor_scalper::core {

struct AtrReading {
    double atr = 0.0;
    double atr_spacing = 0.0;  // price units, never below 5.0
};

// Wilder ATR fed one true range per call; seeded by the mean of its first `period` ranges.
struct AtrState {
    std::optional<double> atr;
    std::vector<double> seed_ranges;
    std::size_t period = 14;
};

// None while the state is still collecting its seed ranges.
std::optional<AtrReading> update_atr(AtrState& etat, double previous_close, double high, double low);

struct EmaPair {
    std::optional<double> ema8;
    std::optional<double> ema21;
};

EmaPair ema_8_21(std::span<const double> closes);

enum class EmaCross { CrossUp, CrossDown, NoCross };

// Cross between the previous bar (all closes but the last) and the current one; NoCross below 23.
EmaCross ema_crossover(std::span<const double> closes);

enum class TrendState { Bullish, Bearish, Mixed };

// "Bullish", "Bearish", "Mixed".
std::string_view nom(TrendState tendance);

TrendState macro_trend(std::span<const double> closes_m5, std::span<const double> closes_m15);

}  // namespace strategies::kavor_scalper::core
