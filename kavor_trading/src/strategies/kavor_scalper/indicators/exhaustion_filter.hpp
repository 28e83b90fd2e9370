#pragma once
// Vetoes of an entry at an exhausted top (BUY) or bottom (SELL): overheated RSI whose threshold moves
// with volatility, price stretched from its EMA 21, rejection wick on the newest candle.

#include <optional>
#include <string>

#include "bridge/enregistrements_scalper.hpp"

namespace strategies::kavor_scalper::indicators::exhaustion_filter {

struct ExhaustionVerdict {
    bool blocked = false;
    std::optional<std::string> reason;  // set exactly when blocked
};

// `atr`: mean high-low range of the last 14 candles, none when unknown. `ema21`: the price itself
// while the EMA is unknown. `rsi`: 50.0 when unknown.
ExhaustionVerdict anti_top_filter(double price, double ema21, std::optional<double> atr, double rsi,
                                  const std::optional<::bridge::scalper::Candle>& last_candle);
ExhaustionVerdict anti_bottom_filter(double price, double ema21, std::optional<double> atr, double rsi,
                                     const std::optional<::bridge::scalper::Candle>& last_candle);

}  // namespace strategies::kavor_scalper::indicators::exhaustion_filter
