/*
 * Copies the closes into a vector on each call and derives the figure from scratch, so no average
 * carries over between calls.
 */
#include "strategies/smc_blitz_scalper/indicators/rsi.hpp"

#include <cmath>
#include <vector>

namespace strategies::smc_blitz_scalper::indicators {

void rsi_blitz(RsiState& etat, bool avec_prix_vivant, double prix_vivant) {
    std::vector<double> v(etat.closes.begin(), etat.closes.end());
    if (avec_prix_vivant) v.push_back(prix_vivant);
    const std::size_t p = etat.period;
    // p differences need p + 1 values: with a period of 14, 14 values clear the result and 15 give
    // one.
    if (p == 0 || v.size() <= p) {
        etat.last.reset();
        return;
    }
    const double pd = static_cast<double>(p);
    double gain = 0.0, perte = 0.0;
    for (std::size_t i = 1; i <= p; ++i) {
        const double d = v[i] - v[i - 1];
        if (d >= 0.0) gain += d;
        else perte += -d;
    }
    gain /= pd;
    perte /= pd;
    for (std::size_t i = p; i + 1 < v.size(); ++i) {
        const double d = v[i + 1] - v[i];
        const double g = d > 0.0 ? d : 0.0;
        const double l = d < 0.0 ? -d : 0.0;
        gain = (gain * (pd - 1.0) + g) / pd;
        perte = (perte * (pd - 1.0) + l) / pd;
    }
    // Zero loss gives 100 without a division; gain 3 against loss 1 gives 100 - 100 / 4 = 75.
    etat.last = perte == 0.0 ? 100.0 : 100.0 - 100.0 / (1.0 + gain / perte);
}

}  // namespace strategies::smc_blitz_scalper::indicators
