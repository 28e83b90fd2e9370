#pragma once
// Adaptive DCA guard: may an open basket add one position in its own direction? The price must have
// moved against the basket's reference by a step that grows with the volatility regime and with the
// number of positions already open.

#include <cstdint>

#include "strategies/smc_blitz_scalper/core/volatilite.hpp"

namespace strategies::smc_blitz_scalper::dca_engine {

struct DcaSettings {
    std::uint64_t max_basket_size = 8;
    bool enabled = true;
};

// Multiplier of the regime's step: 0.85 for 1 or 2 open positions, 1.1 for 3 or 4, 1.4 from 5.
double multiplicateur_dca(std::uint64_t positions);

bool adaptive_dca_buy(const DcaSettings& reglages, double reference, double prix, std::uint64_t positions,
                      const core::VolatilitySnapshot& snapshot);
bool adaptive_dca_sell(const DcaSettings& reglages, double reference, double prix, std::uint64_t positions,
                       const core::VolatilitySnapshot& snapshot);

}  // namespace strategies::smc_blitz_scalper::dca_engine
