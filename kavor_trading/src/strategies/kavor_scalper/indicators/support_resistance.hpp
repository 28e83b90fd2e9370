#pragma once
// Support and resistance of the closed candles just before the newest (forming) one.

#include <cstddef>
#include <deque>
#include <optional>

#include "bridge/enregistrements_scalper.hpp"

namespace strategies::kavor_scalper::indicators::support_resistance {

struct SupportResistance {
    std::optional<double> support;
    std::optional<double> resistance;
};

// Lowest low and highest high of up to `lookback` candles before the newest one.
SupportResistance support_resistance_levels(const std::deque<::bridge::scalper::Candle>& bougies,
                                            std::size_t lookback);

}  // namespace strategies::kavor_scalper::indicators::support_resistance
