/*
 * Derives a basket's profit thresholds from the settings, then judges each floating profit against
 * them. The memory between two calls is the peak and floor inside the BasketFloor passed in, so
 * one object must follow a basket throughout and go through reinitialiser before the next.
 */
#include "strategies/smc_blitz_scalper/core/plancher_panier.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "strategies/commun/seuils.hpp"

namespace strategies::smc_blitz_scalper::core {

namespace {

// The tiers are products of the base (1.6 * 0.25 = 0.4000000000000001): amounts decide to the cent.
using strategies::commun::seuils::Mesure;
bool atteint(double pnl, double seuil) { return strategies::commun::seuils::atteint(Mesure::montant, pnl, seuil); }

}  // namespace

BasketFloor BasketFloor::depuis_config(const SmcBlitzConfig& config) {
    // A positive base under 0.18 is raised to it; zero or less selects 0.22. With 0.25, a peak of
    // 0.25 secures 0.0875, one of 0.40 secures 0.2125 and one of 0.575 secures 0.375.
    const double base = config.min_profit_usd > 0.0 ? std::max(config.min_profit_usd, 0.18) : 0.22;
    BasketFloor p;
    p.arm_at = base;
    p.first_floor = std::max(0.35 * base, 0.06);
    p.tier1_peak = 1.6 * base;
    p.tier1_floor = 0.85 * base;
    p.tier2_peak = 2.3 * base;
    p.tier2_floor = 1.5 * base;
    p.tier3_peak = 3.0 * base;
    p.tier3_floor = 2.2 * base;
    p.take_profit = config.max_profit_usd > 0.0 ? config.max_profit_usd : 0.75;
    p.retrace_step = 0.1;
    p.hard_stop = config.max_risk_usd > 0.0 ? config.max_risk_usd : 5.0;
    p.enabled = true;
    return p;
}

void BasketFloor::reinitialiser() {
    peak = 0.0;
    floor = -999.0;
}

FloorDecision basket_profit_floor(BasketFloor& p, double pnl) {
    const auto tenir = [&p] { return FloorHold{p.floor > sans_plancher ? p.floor : 0.0}; };
    // The two limits come before the `enabled` test, so they apply even with the floor switched
    // off.
    if (strategies::commun::seuils::au_plus(Mesure::montant, pnl, -p.hard_stop)) return FloorHardStop{pnl, p.hard_stop};
    if (atteint(pnl, p.take_profit)) return FloorTakeProfit{pnl};
    if (pnl > p.peak) p.peak = pnl;
    if (!p.enabled) return tenir();

    if (atteint(p.peak, p.tier3_peak)) {
        p.floor = std::max(p.floor, p.tier3_floor);
    } else if (atteint(p.peak, p.tier2_peak)) {
        p.floor = std::max(p.floor, p.tier2_floor);
    } else if (atteint(p.peak, p.tier1_peak)) {
        p.floor = std::max(p.floor, p.tier1_floor);
    } else if (atteint(p.peak, p.arm_at)) {
        p.floor = std::max(p.floor, p.first_floor);
    }

    if (p.floor > sans_plancher && strategies::commun::seuils::sous(Mesure::montant, pnl, p.floor)) {
        return FloorExit{fmt::format("Plancher sécurisé touché ({:.2f}$ < {:.2f}$)", pnl, p.floor), pnl, p.peak};
    }
    // Can exit above the floor: with a base of 0.25, a peak of 0.30 secures only 0.0875, yet a
    // fall to 0.20 already gives back the 0.10 step.
    if (atteint(p.peak, p.arm_at) && pnl > 0.0 && atteint(p.peak - pnl, p.retrace_step)) {
        return FloorExit{fmt::format("Repli sommet détecté (Pic={:.2f}$, Actuel={:.2f}$, Recul={:.2f}$)", p.peak, pnl,
                                     p.peak - pnl),
                         pnl, p.peak};
    }
    return tenir();
}

}  // namespace strategies::smc_blitz_scalper::core
