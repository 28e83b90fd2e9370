/*
 * Turns closed candles into an ATR and sorts it into a regime by its ratio to its own recent mean.
 * push_true_range advances the state and volatility_snapshot only reads it; both end in classer,
 * so they share the same thresholds.
 */
#include "strategies/smc_blitz_scalper/core/volatilite.hpp"

#include <cmath>

namespace strategies::smc_blitz_scalper::core {
namespace {

constexpr std::size_t taille_historique_atr = 50;

double moyenne(const std::deque<double>& valeurs) {
    double somme = 0.0;
    for (double v : valeurs) somme += v;
    // An empty list gives 0 instead of dividing by zero.
    return somme / static_cast<double>(valeurs.empty() ? 1 : valeurs.size());
}

// std::fmax / std::fmin leave a NaN operand out, so a NaN ATR still gets the floor of its regime.
VolatilitySnapshot classer(double atr, double ratio) {
    VolatilitySnapshot s;
    s.atr = atr;
    s.ratio = ratio;
    // Held between 0.25 and 0.8: an ATR of 1.0 gives 0.35, one of 3.0 gives 0.8.
    s.exit_tolerance = std::fmin(std::fmax(0.35 * atr, 0.25), 0.8);
    if (ratio < 0.75) {
        s.regime = VolatilityRegime::Low;
        s.dca_step = std::fmax(0.75 * atr, 0.9);
    } else if (ratio <= 1.35) {
        s.regime = VolatilityRegime::Normal;
        s.dca_step = std::fmax(atr, 1.2);
    } else if (ratio <= 2.2) {
        s.regime = VolatilityRegime::High;
        s.dca_step = std::fmax(1.3 * atr, 1.8);
    } else {  // also NaN
        s.regime = VolatilityRegime::Explosive;
        s.dca_step = std::fmax(1.6 * atr, 2.4);
    }
    return s;
}

}  // namespace

std::string_view texte_regime(VolatilityRegime regime) {
    switch (regime) {
        case VolatilityRegime::Low: return "Low";
        case VolatilityRegime::Normal: return "Normal";
        case VolatilityRegime::High: return "High";
        case VolatilityRegime::Explosive: return "Explosive";
    }
    return "Low";
}

VolatilitySnapshot push_true_range(AtrState& etat, double high, double low, double close) {
    double tr = high - low;
    if (etat.prev_close) {
        tr = std::fmax(tr, std::fmax(std::fabs(high - *etat.prev_close), std::fabs(low - *etat.prev_close)));
    }
    if (etat.period > 0 && etat.true_ranges.size() >= etat.period) etat.true_ranges.pop_front();
    etat.true_ranges.push_back(tr);

    // The first candle seeds the ATR with its own range and smoothing starts at the second. With
    // period 14, ranges of 2.0 then 3.4 give 2.0, then 3.4/14 + 2.0*13/14 = 2.1.
    if (etat.value != 0.0) {  // NaN included
        const double p = static_cast<double>(etat.period);
        etat.value = tr * (1.0 / p) + etat.value * (1.0 - 1.0 / p);
    } else {
        etat.value = moyenne(etat.true_ranges);
    }
    etat.prev_close = close;

    if (etat.atr_history.size() >= taille_historique_atr) etat.atr_history.pop_front();
    etat.atr_history.push_back(etat.value);

    // The mean already includes the new ATR, so a first candle with a positive range has a ratio
    // of exactly 1 and reads as Normal.
    const double m = moyenne(etat.atr_history);
    return classer(etat.value, m > 0.0 ? etat.value / m : 1.0);
}

VolatilitySnapshot volatility_snapshot(const AtrState& etat) {
    // Before any candle the ATR is 0 over a mean of 1: ratio 0, regime Low, spacing 0.9.
    const double m = etat.atr_history.empty() ? std::fmax(etat.value, 1.0) : moyenne(etat.atr_history);
    return classer(etat.value, m > 0.0 ? etat.value / m : 1.0);
}

}  // namespace strategies::smc_blitz_scalper::core
