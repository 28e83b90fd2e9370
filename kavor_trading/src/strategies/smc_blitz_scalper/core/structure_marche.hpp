#pragma once
// Market structure of the closed one-minute candles: a window of candles, the fair value gaps not yet
// invalidated, and the direction of the last break of structure that no entry has used yet.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "bridge/enregistrements_blitz.hpp"

namespace strategies::smc_blitz_scalper::core {

using ::bridge::blitz::Candle;

enum class BreakDirection { Bullish, Bearish };

struct FairValueGap {
    double upper = 0.0;  // always the higher bound
    double lower = 0.0;
    std::int64_t time = 0;  // timestamp of the middle candle
    bool bullish = false;
};

struct MarketStructure {
    std::deque<Candle> candles;  // oldest first
    std::vector<FairValueGap> gaps;
    std::uint64_t max_candles = 500;
    std::optional<BreakDirection> last_break;
};

// Appends one closed candle, then looks for a new gap, a break of structure and gaps it invalidates.
void push_closed_candle(MarketStructure& structure, const Candle& bougie);

}  // namespace strategies::smc_blitz_scalper::core
