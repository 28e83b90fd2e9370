/*
 * Averages gains and losses over the first period, then folds in each later change with weight
 * 1/period.
 */
#include "strategies/kavor_scalper/indicators/rsi.hpp"

namespace strategies::kavor_scalper::indicators::rsi {

std::optional<double> rsi_scalper(std::span<const double> closes, std::size_t period) {
    if (period == 0 || closes.size() < period + 1) return std::nullopt;
    const double n = static_cast<double>(period);
    double gain = 0.0;
    double perte = 0.0;
    // The seed is a plain mean; losses are accumulated as positive amounts.
    for (std::size_t i = 0; i < period; ++i) {
        const double d = closes[i + 1] - closes[i];
        if (d > 0) gain += d;
        if (d < 0) perte -= d;
    }
    gain /= n;
    perte /= n;
    for (std::size_t i = period; i + 1 < closes.size(); ++i) {
        const double d = closes[i + 1] - closes[i];
        gain = (gain * (n - 1.0) + (d > 0 ? d : 0.0)) / n;
        perte = (perte * (n - 1.0) + (d < 0 ? -d : 0.0)) / n;
    }
    // Avoids dividing by zero; a completely flat series therefore also gives 100.
    if (perte == 0.0) return 100.0;
    return 100.0 - 100.0 / (1.0 + gain / perte);
}

}  // namespace strategies::kavor_scalper::indicators::rsi
