/*
 * Protects an open basket's profit by remembering its peak and asking for a close when the profit
 * sinks to a floor that steps up once the peak is high enough. The same state must be passed tick
 * after tick, and the caller resets it between baskets, as nothing here disarms it.
 */
#include "strategies/kavor_scalper/trailing_profit_lock/trailing_lock.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "commun/journal/journal.hpp"
#include "strategies/commun/seuils.hpp"

namespace strategies::kavor_scalper::trailing_profit_lock::trailing_lock {

namespace {

spdlog::logger& journal() {
    static const auto j =
        ::commun::journal::journal("kavor_trading::strategies::kavor_scalper::trailing_profit_lock::trailing_lock");
    return *j;
}

}  // namespace

std::optional<std::string> update_trailing_lock(TrailingLockState& verrou, double pnl, double target) {
    using strategies::commun::seuils::Mesure;
    namespace seuils = strategies::commun::seuils;
    // Written as a negation so that a NaN profit leaves here too.
    if (!(pnl > 0.0)) return std::nullopt;
    // Targets below 0.3 are raised to it, so arming takes a profit of about 0.15 at least.
    const double objectif = std::max(target, 0.3);
    const double moitie = 0.5 * objectif;
    if (!verrou.armed) {
        if (!seuils::atteint(Mesure::montant, pnl, moitie)) return std::nullopt;
        verrou.armed = true;
        verrou.peak_pnl = pnl;
        journal().info(
            "🛡️ [SMART BREAKEVEN ARMÉ] PnL ({:+.2f}$) >= 50% de l'Objectif ({:.2f}$). Protection active : Stop invisible placé à +0.05$ pour laisser respirer jusqu'à {:.2f}$ !",
            pnl, moitie, objectif);
    }
    if (pnl > verrou.peak_pnl) verrou.peak_pnl = pnl;
    // With a target of 10 the lock arms at 5 with a floor of 0.05; once the peak reaches 8 the
    // floor becomes 5. Testing the peak rather than the current profit keeps the higher floor
    // while the profit falls.
    const double plancher = seuils::atteint(Mesure::montant, verrou.peak_pnl, 0.8 * objectif) ? moitie : 0.05;
    if (seuils::au_plus(Mesure::montant, pnl, plancher)) {
        std::string raison = fmt::format("Smart Trailing Lock : Pic={:+.2f}$ -> Actuel={:+.2f}$ (Sortie sur SL Dynamique: {:+.2f}$)",
                                         verrou.peak_pnl, pnl, plancher);
        journal().info("🎯 [SMART TRAILING SÉCURISÉ] {}", raison);
        return raison;
    }
    return std::nullopt;
}

}  // namespace strategies::kavor_scalper::trailing_profit_lock::trailing_lock
