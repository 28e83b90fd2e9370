/*
 * Folds closed candles, which must come oldest first, into the market structure. The gap and break
 * tests look only at the end of the window, and a close inside the range leaves the previous break
 * direction standing.
 */
#include "strategies/smc_blitz_scalper/core/structure_marche.hpp"

#include <cmath>
#include <limits>

namespace strategies::smc_blitz_scalper::core {

void push_closed_candle(MarketStructure& s, const Candle& bougie) {
    s.candles.push_back(bougie);
    if (s.candles.size() > s.max_candles) s.candles.pop_front();
    const std::size_t n = s.candles.size();

    if (n >= 3) {
        const Candle& a = s.candles[n - 3];
        const Candle& b = s.candles[n - 2];
        const Candle& c = s.candles[n - 1];
        if (c.low > a.high && b.close > b.open) {
            s.gaps.push_back({c.low, a.high, b.timestamp, true});
        }
        if (c.high < a.low && b.open > b.close) {
            s.gaps.push_back({a.low, c.high, b.timestamp, false});
        }
    }

    if (n >= 5) {
        double haut = -std::numeric_limits<double>::infinity();
        double bas = std::numeric_limits<double>::infinity();
        // The newest candle stays out of the range it has to break; included, its own high and low
        // would make a break impossible.
        for (std::size_t i = n - 5; i < n - 1; ++i) {
            haut = std::fmax(haut, s.candles[i].high);
            bas = std::fmin(bas, s.candles[i].low);
        }
        const double cloture = s.candles[n - 1].close;
        if (cloture > haut) {
            s.last_break = BreakDirection::Bullish;
        } else if (cloture < bas) {
            s.last_break = BreakDirection::Bearish;
        }
    }

    if (!s.gaps.empty() && n > 0) {
        const Candle& derniere = s.candles[n - 1];
        // A bullish gap from 101 to 102 survives a low of 101.2 and goes at 101, when its far
        // bound is touched.
        std::erase_if(s.gaps, [&derniere](const FairValueGap& g) {
            return g.bullish ? !(g.lower < derniere.low) : !(g.upper > derniere.high);
        });
    }
}

}  // namespace strategies::smc_blitz_scalper::core
