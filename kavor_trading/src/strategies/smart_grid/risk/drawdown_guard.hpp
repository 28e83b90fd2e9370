#pragma once
// The smart grid's drawdown circuit breaker; keeps no state, so it trips at every call while the
// floating loss stays at or beyond the limit.

#include "config/smart_grid_config.hpp"

namespace strategies::smart_grid::risk {

// True when profit / balance, in percent, is at or below -max_drawdown_pct (never with no balance).
bool drawdown_guard_check(double profit, double balance, const SmartGridConfig& reglages);

}  // namespace strategies::smart_grid::risk
