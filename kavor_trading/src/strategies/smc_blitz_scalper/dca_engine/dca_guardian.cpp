/*
 * Decides whether a basket may take one more position. The buy and sell entry points differ only
 * in the sign of the distance they hand to autoriser, which applies the limits and logs each
 * acceptance; refusals are silent. No state is kept, so the caller must keep the reference price
 * up to date.
 */
#include "strategies/smc_blitz_scalper/dca_engine/dca_guardian.hpp"

#include <string_view>

#include "commun/journal/journal.hpp"
#include "strategies/commun/seuils.hpp"

namespace strategies::smc_blitz_scalper::dca_engine {
namespace {

spdlog::logger& journal() {
    static const auto j =
        ::commun::journal::journal("kavor_trading::strategies::smc_blitz_scalper::dca_engine::dca_guardian");
    return *j;
}

bool autoriser(const DcaSettings& r, double ecart, std::uint64_t positions, const core::VolatilitySnapshot& s,
               std::string_view cote, std::string_view mot) {
    if (positions == 0 || !r.enabled || positions >= r.max_basket_size) return false;
    // With 3 positions open in a Normal regime whose step is 1.2, the price must have moved 1.1 *
    // 1.2 = 1.32.
    const double seuil = multiplicateur_dca(positions) * s.dca_step;
    // A dip of exactly the spacing is one; NaN refuses.
    if (!strategies::commun::seuils::atteint(strategies::commun::seuils::Mesure::prix, ecart, seuil)) return false;
    journal().info("🎯 [DCA ADAPTATIF {}] Régime {} | {}={:.3f} pts >= Seuil {:.3f} pts | Position {}/{}", cote,
                   core::texte_regime(s.regime), mot, ecart, seuil, positions + 1, r.max_basket_size);
    return true;
}

}  // namespace

double multiplicateur_dca(std::uint64_t positions) {
    if (positions <= 2) return 0.85;
    if (positions <= 4) return 1.1;
    return 1.4;
}

bool adaptive_dca_buy(const DcaSettings& r, double reference, double prix, std::uint64_t positions,
                      const core::VolatilitySnapshot& s) {
    // Positive once the price is below the reference; a move in the basket's favour is negative
    // and cannot reach the spacing.
    return autoriser(r, reference - prix, positions, s, "BUY", "Creux");
}

bool adaptive_dca_sell(const DcaSettings& r, double reference, double prix, std::uint64_t positions,
                       const core::VolatilitySnapshot& s) {
    return autoriser(r, prix - reference, positions, s, "SELL", "Pic");
}

}  // namespace strategies::smc_blitz_scalper::dca_engine
