#pragma once
// Entry brain of the scalper: whether a new basket may open now, and on which side. Burst mode
// ("mitraillette" in the trading mode) enters on the EMA 8/21 direction at a pullback toward EMA 8;
// prudent mode only on a fresh cross confirmed by momentum, RSI and the M5/M15 trend.

#include <cstdint>
#include <optional>

#include "config/kavor_scalper_config.hpp"
#include "strategies/kavor_scalper/core/market_buffers.hpp"
#include "strategies/kavor_scalper/risk/session_risk_manager.hpp"

namespace strategies::kavor_scalper::modes::scalper_brain {

// Consecutive initial entries on one side and the breathing pause that a long wave imposes.
// Times are EA timestamps (Unix seconds).
enum class EntrySide { Buy, Sell };

struct WaveState {
    std::optional<std::int64_t> last_entry_time;
    std::optional<std::int64_t> pause_until;  // stays set once passed
    std::optional<EntrySide> wave_side;
    std::uint64_t wave_count = 0;
};

// "BUY" or "SELL".
const char* texte_side(EntrySide side);

// Reads only; the timestamp and position count are those of `marche.last_status`. `mode` is the
// record's trading mode, as the engine read it.
std::optional<EntrySide> decide_entry(const WaveState& vague, const core::MarketBuffers& marche,
                                      const KavorScalperConfig& config, risk::session_risk_manager::ModeScalper mode);

// After each initial entry (not after a reinforcement).
void update_wave_pause(WaveState& vague, std::int64_t timestamp, EntrySide side,
                       std::uint64_t max_wave, bool enabled);

}  // namespace strategies::kavor_scalper::modes::scalper_brain
