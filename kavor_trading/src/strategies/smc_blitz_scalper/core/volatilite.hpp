#pragma once
// Volatility of the one-minute candles: true ranges, ATR(14), a history of ATR values and the regime
// the current ATR stands in against that history. Updated once per closed candle.

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace strategies::smc_blitz_scalper::core {

struct AtrState {
    std::optional<double> prev_close;
    std::deque<double> true_ranges;  // the last `period`, oldest first
    std::deque<double> atr_history;  // the last 50 ATR values, oldest first
    std::uint64_t period = 14;
    double value = 0.0;
};

enum class VolatilityRegime { Low, Normal, High, Explosive };

// "Low", "Normal", "High", "Explosive".
std::string_view texte_regime(VolatilityRegime regime);

struct VolatilitySnapshot {
    double atr = 0.0;
    double dca_step = 0.0;        // DCA spacing of the regime, price units
    double exit_tolerance = 0.0;  // quick-exit target of a one-position basket
    double ratio = 0.0;           // ATR over the mean of the ATR history
    VolatilityRegime regime = VolatilityRegime::Low;
};

// Folds one closed candle into the state and returns the snapshot after it.
VolatilitySnapshot push_true_range(AtrState& etat, double high, double low, double close);

// The snapshot of the state as it is.
VolatilitySnapshot volatility_snapshot(const AtrState& etat);

}  // namespace strategies::smc_blitz_scalper::core
