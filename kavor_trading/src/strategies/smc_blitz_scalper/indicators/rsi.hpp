#pragma once
// Wilder's RSI over the engine's one-minute closes, optionally extended by the live price.

#include <cstdint>
#include <deque>
#include <optional>

namespace strategies::smc_blitz_scalper::indicators {

struct RsiState {
    std::optional<double> last;  // absent while there are too few values
    std::deque<double> closes;   // oldest first
    std::uint64_t period = 14;
};

// Recomputes `last`. With `avec_prix_vivant` the live price counts as one more value after the stored
// closes, without being stored.
void rsi_blitz(RsiState& etat, bool avec_prix_vivant, double prix_vivant);

}  // namespace strategies::smc_blitz_scalper::indicators
