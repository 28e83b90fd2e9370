/*
 * Scans a window of candles ending before the newest one and keeps the lowest low and highest
 * high.
 */
#include "strategies/kavor_scalper/indicators/support_resistance.hpp"

#include <algorithm>
#include <cmath>

namespace strategies::kavor_scalper::indicators::support_resistance {

SupportResistance support_resistance_levels(const std::deque<::bridge::scalper::Candle>& bougies,
                                            std::size_t lookback) {
    const std::size_t nombre = bougies.size();
    // With two candles or fewer both levels stay empty.
    if (nombre <= 2 || lookback == 0) return {};
    // The newest candle is still forming: the window ends just before it.
    const std::size_t fenetre = std::min(nombre - 1, lookback);
    // With 30 candles and a lookback of 20, indices 9 to 28 are read.
    const std::size_t fin = nombre - 1;
    SupportResistance niveaux;
    for (std::size_t i = fin - fenetre; i < fin; ++i) {
        const auto& b = bougies[i];
        // A NaN is skipped because, once stored, it would survive every later comparison. Each
        // level is tracked separately.
        if (!std::isnan(b.low)) niveaux.support = niveaux.support ? std::min(*niveaux.support, b.low) : b.low;
        if (!std::isnan(b.high))
            niveaux.resistance = niveaux.resistance ? std::max(*niveaux.resistance, b.high) : b.high;
    }
    return niveaux;
}

}  // namespace strategies::kavor_scalper::indicators::support_resistance
