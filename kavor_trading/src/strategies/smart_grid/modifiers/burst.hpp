#pragma once
// Burst cash-in: in burst mode, closes the first ticket (in the map's order) whose own profit has
// reached the minimum target.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "config/smart_grid_config.hpp"
#include "strategies/smart_grid/core/types.hpp"

namespace strategies::smart_grid::modifiers {

// CloseTicket, or nothing.
std::optional<core::GridAction> burst_cash_in(const std::vector<core::GridPosition>& positions,
                                              const SmartGridConfig& reglages,
                                              const std::map<std::uint64_t, double>& tickets);

}  // namespace strategies::smart_grid::modifiers
