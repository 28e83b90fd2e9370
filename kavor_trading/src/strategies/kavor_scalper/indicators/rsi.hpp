#pragma once
// RSI with Wilder smoothing over the whole close series (oldest first).

#include <cstddef>
#include <optional>
#include <span>

namespace strategies::kavor_scalper::indicators::rsi {

// In [0, 100]; none when `period` is 0 or there are fewer than `period` + 1 closes.
std::optional<double> rsi_scalper(std::span<const double> closes, std::size_t period);

}  // namespace strategies::kavor_scalper::indicators::rsi
