/*
 * Computes the trend and volatility figures from price series ordered oldest to newest. The EMA
 * functions are stateless and recompute from the whole span at every call, whereas `update_atr`
 * advances an `AtrState` that the caller keeps between calls. Too short a series gives an empty
 * optional or the neutral enum value, so callers must check lengths before dereferencing an EMA.
 */
#include "strategies/kavor_scalper/core/indicateurs.hpp"

#include <cmath>
#include <numeric>

namespace strategies::kavor_scalper::core {

namespace {

// EMA of `periode` seeded by the mean of the first `periode` closes.
std::optional<double> ema(std::span<const double> closes, std::size_t periode) {
    if (periode == 0 || closes.size() < periode) return std::nullopt;
    double valeur = std::accumulate(closes.begin(), closes.begin() + static_cast<std::ptrdiff_t>(periode), 0.0) /
                    static_cast<double>(periode);
    const double alpha = 2.0 / (static_cast<double>(periode) + 1.0);
    for (std::size_t i = periode; i < closes.size(); ++i) valeur += alpha * (closes[i] - valeur);
    return valeur;
}

}  // namespace

std::optional<AtrReading> update_atr(AtrState& etat, double previous_close, double high, double low) {
    // fmax skips an operand that is not a number.
    const double tr = std::fmax(std::fmax(high - low, std::fabs(high - previous_close)), std::fabs(low - previous_close));
    const double periode = static_cast<double>(etat.period);
    if (etat.atr) {
        // Wilder smoothing: with a period of 14, an ATR of 14 and a new range of 28 give (13 * 14
        // + 28) / 14 = 15. The first 13 calls return nothing and the 14th returns the plain mean.
        etat.atr = ((periode - 1.0) * *etat.atr + tr) / periode;
    } else {
        etat.seed_ranges.push_back(tr);
        if (etat.seed_ranges.size() < etat.period) return std::nullopt;
        etat.atr = std::accumulate(etat.seed_ranges.begin(), etat.seed_ranges.end(), 0.0) / periode;
    }
    // An ATR of 15 gives a spacing of 7.5; an ATR of 8 would give 4, raised to the floor of 5.
    return AtrReading{*etat.atr, std::fmax(0.5 * *etat.atr, 5.0)};
}

EmaPair ema_8_21(std::span<const double> closes) { return EmaPair{ema(closes, 8), ema(closes, 21)}; }

EmaCross ema_crossover(std::span<const double> closes) {
    // The earlier reading drops the last close, so 23 closes leave it 22, enough for EMA 21. This
    // makes the four dereferences below valid.
    if (closes.size() < 23) return EmaCross::NoCross;
    const EmaPair avant = ema_8_21(closes.first(closes.size() - 1));
    const EmaPair maintenant = ema_8_21(closes);
    const double a8 = *avant.ema8, a21 = *avant.ema21, m8 = *maintenant.ema8, m21 = *maintenant.ema21;
    if (a8 < a21 && m8 > m21) return EmaCross::CrossUp;
    if (a8 > a21 && m8 < m21) return EmaCross::CrossDown;
    return EmaCross::NoCross;
}

std::string_view nom(TrendState tendance) {
    switch (tendance) {
        case TrendState::Bullish:
            return "Bullish";
        case TrendState::Bearish:
            return "Bearish";
        case TrendState::Mixed:
            break;
    }
    return "Mixed";
}

TrendState macro_trend(std::span<const double> closes_m5, std::span<const double> closes_m15) {
    if (closes_m5.size() < 21 || closes_m15.size() < 21) return TrendState::Mixed;
    const double ema_m5 = *ema(closes_m5, 21);
    const double ema_m15 = *ema(closes_m15, 21);
    const double dernier_m5 = closes_m5.back();
    const double dernier_m15 = closes_m15.back();
    if (dernier_m5 > ema_m5 && dernier_m15 > ema_m15) return TrendState::Bullish;
    // A close exactly on its EMA counts on the bearish side, so Mixed here means that the two
    // timeframes disagree.
    if (dernier_m5 <= ema_m5 && dernier_m15 <= ema_m15) return TrendState::Bearish;
    return TrendState::Mixed;
}

}  // namespace strategies::kavor_scalper::core
