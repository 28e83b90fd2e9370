#pragma once
// Recovery pairing: with more than two grid positions, closes the worst ticket together with the
// best one when the pair nets at least half the minimum target (0.01 at the least).

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "config/smart_grid_config.hpp"
#include "strategies/smart_grid/core/types.hpp"

namespace strategies::smart_grid::modifiers {

// CloseTickets {loser, winner}, or nothing.
std::optional<core::GridAction> recovery_pairing(const std::vector<core::GridPosition>& positions,
                                                 const SmartGridConfig& reglages,
                                                 const std::map<std::uint64_t, double>& tickets);

}  // namespace strategies::smart_grid::modifiers
