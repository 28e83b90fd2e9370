/*
 * Vetoes late entries: one function refuses buys after an extended rise, the other refuses sells
 * after an extended fall. Each runs the same ladder of checks: RSI extreme, distance from two
 * averages, closeness to the recent extreme, three candles in a row, then a rejection wick. The
 * first check that matches returns its verdict, so the reason given is the earliest in the ladder
 * and not necessarily the strongest. Distances scale with the ATR passed in, and no state is
 * carried between calls.
 */
#include "strategies/smc_blitz_scalper/anti_trap/anti_exhaustion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "commun/journal/journal.hpp"
#include "strategies/commun/seuils.hpp"

namespace strategies::smc_blitz_scalper::anti_trap {
namespace {

using ::bridge::blitz::Candle;

spdlog::logger& journal() {
    static const auto j =
        ::commun::journal::journal("kavor_trading::strategies::smc_blitz_scalper::anti_trap::anti_exhaustion");
    return *j;
}

// Builds every refusal: the detailed text goes to the debug log, the shorter reason to the caller.
// The text is logged as an argument, so braces in it are not read as format fields.
Verdict bloque(const std::string& evenement, std::string raison) {
    journal().debug("{}", evenement);
    return Verdict{true, std::move(raison)};
}

// Capping n at the size keeps the unsigned subtraction from wrapping when there are fewer candles.
// The result is a view on the caller's candles, not a copy.
std::span<const Candle> dernieres(std::span<const Candle> b, std::size_t n) {
    return b.subspan(b.size() - std::min(n, b.size()));
}

}  // namespace

Verdict anti_top_smc(const AntiExhaustionSettings& r, double prix, double ema8, double ema21, double atr,
                     double rsi, std::span<const Candle> bougies) {
    if (!r.enabled) return {};
    if (rsi >= 65.0) {
        return bloque(fmt::format("🚫 [ANTI-TOP SMC] Achat bloqué : RSI M1 en surchauffe critique ({:.1f} >= 65.0)", rsi),
                      fmt::format("RSI M1 en surchauffe critique ({:.1f} >= 65.0)", rsi));
    }
    // With a factor of 1.5 and an ATR of 2.0 the limit is 3.0, so a price 3.5 above the average is
    // refused.
    const double d8 = prix - ema8, l8 = r.ema8_max_atr * atr;
    // The sign test keeps a price at or below the average from counting as stretched, whatever the
    // limit.
    if (d8 > 0.0 && strategies::commun::seuils::depasse(strategies::commun::seuils::Mesure::prix, d8, l8)) {
        return bloque(
            fmt::format("🚫 [ANTI-TOP SMC] Achat bloqué : Prix trop étiré au-dessus de l'EMA8 ({:.3f} > Max {:.3f})", d8, l8),
            fmt::format("Sur-extension haussière du tick ({:.2f} pts > Max {:.2f})", d8, l8));
    }
    const double d21 = prix - ema21, l21 = r.ema21_max_atr * atr;
    if (d21 > 0.0 && strategies::commun::seuils::depasse(strategies::commun::seuils::Mesure::prix, d21, l21)) {
        return bloque(
            fmt::format("🚫 [ANTI-TOP SMC] Achat bloqué : Prix trop étiré au-dessus de l'EMA21 ({:.3f} > Max {:.3f})", d21,
                        l21),
            fmt::format("Sur-extension haussière excessive ({:.2f} pts > Max {:.2f})", d21, l21));
    }
    // RSI is below 65 by now, so this covers 58 up to 65. Five candles are enough, though up to
    // ten are searched.
    if (bougies.size() >= 5 && rsi >= 58.0) {
        double sommet = -std::numeric_limits<double>::infinity();
        for (const Candle& b : dernieres(bougies, 10)) sommet = std::fmax(sommet, b.high);
        // The margin widens the zone below the top: with a high of 100 and an ATR of 2, prices
        // from 99.7 up are refused.
        if (prix >= sommet - 0.15 * atr) {
            return bloque(
                fmt::format("🚫 [ANTI-TOP SMC] Achat bloqué : Prix sur le sommet Donchian M1 ({:.3f} proche Max {:.3f})",
                            prix, sommet),
                fmt::format("Prix sur le sommet local Donchian M1 (Max={:.2f})", sommet));
        }
    }
    if (bougies.size() >= 3) {
        const auto t = dernieres(bougies, 3);
        const bool vertes = t[0].close > t[0].open && t[1].close > t[1].open && t[2].close > t[2].open;
        // Equal closes still count as a run, but one candle closing at its open, or below the
        // previous close, breaks it.
        if (vertes && t[1].close >= t[0].close && t[2].close >= t[1].close) {
            return bloque("🚫 [ANTI-TOP SMC] Achat bloqué : 3 bougies vertes consécutives sans respiration",
                          "3 bougies vertes consécutives sans respiration (Attente Pullback)");
        }
    }
    if (!bougies.empty()) {
        const Candle& b = bougies.back();
        const double etendue = b.high - b.low;
        // The upper wick starts at the top of the body, whatever the candle's colour. A flat
        // candle gives 0/0, a NaN that fails the ratio test below.
        const double ratio = (b.high - std::fmax(b.open, b.close)) / etendue;
        // The range floor ignores wicks on tiny candles. With an ATR of 2 it is 0.7: a candle from
        // 10 to 11 with its body top at 10.4 qualifies, with a ratio of 0.6.
        if (etendue >= 0.35 * atr && ratio >= r.min_wick_ratio) {
            return bloque(fmt::format("🚫 [ANTI-TOP SMC] Achat bloqué : Mèche haute de rejet ({:.0f}% sur range {:.2f})",
                                      100.0 * ratio, etendue),
                          fmt::format("Mèche haute de rejet vendeur ({:.0f}%)", 100.0 * ratio));
        }
    }
    // Nothing matched: the same default verdict as when the guard is disabled, with nothing
    // logged.
    return {};
}

// Mirror of the buy side: RSI bounds are reflected around 50 (65 becomes 35, 58 becomes 42) and
// distances are taken downwards. A change to one ladder usually needs its twin here.
Verdict anti_bottom_smc(const AntiExhaustionSettings& r, double prix, double ema8, double ema21, double atr,
                        double rsi, std::span<const Candle> bougies) {
    if (!r.enabled) return {};
    if (rsi <= 35.0) {
        return bloque(fmt::format("🚫 [ANTI-BOTTOM SMC] Vente bloquée : RSI M1 en survente critique ({:.1f} <= 35.0)", rsi),
                      fmt::format("RSI M1 en survente critique ({:.1f} <= 35.0)", rsi));
    }
    // Average minus price, so the distance is positive when the price is below the average.
    const double d8 = ema8 - prix, l8 = r.ema8_max_atr * atr;
    if (d8 > 0.0 && strategies::commun::seuils::depasse(strategies::commun::seuils::Mesure::prix, d8, l8)) {
        return bloque(
            fmt::format("🚫 [ANTI-BOTTOM SMC] Vente bloquée : Prix trop étiré sous l'EMA8 ({:.3f} > Max {:.3f})", d8, l8),
            fmt::format("Sur-extension baissière du tick ({:.2f} pts > Max {:.2f})", d8, l8));
    }
    const double d21 = ema21 - prix, l21 = r.ema21_max_atr * atr;
    if (d21 > 0.0 && strategies::commun::seuils::depasse(strategies::commun::seuils::Mesure::prix, d21, l21)) {
        return bloque(
            fmt::format("🚫 [ANTI-BOTTOM SMC] Vente bloquée : Prix trop étiré sous l'EMA21 ({:.3f} > Max {:.3f})", d21, l21),
            fmt::format("Sur-extension baissière excessive ({:.2f} pts > Max {:.2f})", d21, l21));
    }
    // RSI is above 35 here, the lower values having returned already.
    if (bougies.size() >= 5 && rsi <= 42.0) {
        double creux = std::numeric_limits<double>::infinity();
        for (const Candle& b : dernieres(bougies, 10)) creux = std::fmin(creux, b.low);
        // With a low of 100 and an ATR of 2, prices down from 100.3 are refused, including those
        // under the low.
        if (prix <= creux + 0.15 * atr) {
            return bloque(
                fmt::format("🚫 [ANTI-BOTTOM SMC] Vente bloquée : Prix sur le creux Donchian M1 ({:.3f} proche Min {:.3f})",
                            prix, creux),
                fmt::format("Prix sur le creux local Donchian M1 (Min={:.2f})", creux));
        }
    }
    if (bougies.size() >= 3) {
        const auto t = dernieres(bougies, 3);
        const bool rouges = t[0].open > t[0].close && t[1].open > t[1].close && t[2].open > t[2].close;
        // Closes must fall or stay level from oldest to newest.
        if (rouges && t[1].close <= t[0].close && t[2].close <= t[1].close) {
            return bloque("🚫 [ANTI-BOTTOM SMC] Vente bloquée : 3 bougies rouges consécutives sans rebond",
                          "3 bougies rouges consécutives sans rebond (Attente Pullback)");
        }
    }
    if (!bougies.empty()) {
        const Candle& b = bougies.back();
        const double etendue = b.high - b.low;
        // The lower wick runs from the low to the bottom of the body: low 10, high 11 and body
        // bottom 10.7 give 0.7.
        const double ratio = (std::fmin(b.open, b.close) - b.low) / etendue;
        if (etendue >= 0.35 * atr && ratio >= r.min_wick_ratio) {
            return bloque(fmt::format("🚫 [ANTI-BOTTOM SMC] Vente bloquée : Mèche basse de rejet ({:.0f}% sur range {:.2f})",
                                      100.0 * ratio, etendue),
                          fmt::format("Mèche basse de rejet acheteur ({:.0f}%)", 100.0 * ratio));
        }
    }
    return {};
}

}  // namespace strategies::smc_blitz_scalper::anti_trap
