#pragma once
// The smart grid's two pure decisions for one fresh EA status: which way the chart leans (the entry
// signal, from its one-minute closes) and what to do now (the grid step). They read no file, take
// no lock and send nothing; they only log.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "config/smart_grid_config.hpp"
#include "strategies/smart_grid/core/types.hpp"

namespace strategies::smart_grid::core {

// `closes` oldest first. The `mitraillette` mode follows the trend of EMA 8 against EMA 21; the
// oscillator mode buys an oversold RSI or a falling spike and sells an overbought RSI or a rising spike.
// A crash index is never sold and a boom index never bought.
GridSignal grid_entry_signal(std::span<const double> closes, double rsi_entry_threshold, double spike_drop_pct,
                             ModeGrille mode, std::string_view symbol);

// In order: drawdown breaker, recovery pairing, burst cash-in, then the basket (take profit, next
// DCA level) or, with no position, the first entry on the signal's side.
GridAction grid_tick(const SmartGridConfig& reglages, const std::vector<GridPosition>& positions, double bid, double ask,
                     double profit, double balance, const std::optional<GridSignal>& signal,
                     const std::map<std::uint64_t, double>& tickets);

}  // namespace strategies::smart_grid::core
