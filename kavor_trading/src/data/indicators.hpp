#pragma once
// Average true range and relative strength index over price series, oldest value first.
// Pure functions; a period of 0 gives a value that is not a number.

#include <cstddef>
#include <optional>
#include <span>

namespace kavor_trading::data {

// Wilder's average true range over `periode`; nothing unless the three series have the same length
// and hold at least `periode` + 1 values.
std::optional<double> compute_atr(std::span<const double> highs, std::span<const double> lows,
                                  std::span<const double> closes, std::size_t periode);

// Relative strength index (0 to 100) of the last `periode` changes, with simple means; nothing with
// fewer than `periode` + 1 closes.
std::optional<double> compute_rsi(std::span<const double> closes, std::size_t periode);

}  // namespace kavor_trading::data
