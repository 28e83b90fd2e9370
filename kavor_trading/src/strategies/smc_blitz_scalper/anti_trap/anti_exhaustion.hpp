#pragma once
// Vetoes against opening a basket at an exhausted extreme: `anti_top_smc` refuses an initial BUY at a
// top, `anti_bottom_smc` an initial SELL at a bottom. Tests in a fixed order (critical RSI, stretch
// from EMA 8, stretch from EMA 21, Donchian extreme, three same-coloured candles, rejection wick); the
// first that fires decides. Pure functions of their arguments.

#include <optional>
#include <span>
#include <string>

#include "bridge/enregistrements_blitz.hpp"

namespace strategies::smc_blitz_scalper::anti_trap {

struct AntiExhaustionSettings {
    double ema21_max_atr = 1.8;   // allowed stretch from EMA 21, in ATRs
    double ema8_max_atr = 1.2;    // allowed stretch from EMA 8, in ATRs
    double min_wick_ratio = 0.4;  // share of the candle's range from which a rejection wick blocks
    bool enabled = true;          // off: both filters allow everything
};

struct Verdict {
    bool blocked = false;
    std::optional<std::string> reason;  // present exactly when blocked
};

// `bougies`: the closed one-minute candles, oldest first.
Verdict anti_top_smc(const AntiExhaustionSettings& reglages, double prix, double ema8, double ema21, double atr,
                     double rsi_m1, std::span<const ::bridge::blitz::Candle> bougies);
Verdict anti_bottom_smc(const AntiExhaustionSettings& reglages, double prix, double ema8, double ema21, double atr,
                        double rsi_m1, std::span<const ::bridge::blitz::Candle> bougies);

}  // namespace strategies::smc_blitz_scalper::anti_trap
