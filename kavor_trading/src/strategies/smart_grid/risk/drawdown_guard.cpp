/*
 * Measures profit against balance and logs an error on each call that trips; acting on the result
 * is left to the caller.
 */
#include "strategies/smart_grid/risk/drawdown_guard.hpp"

#include "commun/journal/journal.hpp"

namespace strategies::smart_grid::risk {

bool drawdown_guard_check(double profit, double balance, const SmartGridConfig& reglages) {
    // A negative balance would flip the sign of the percentage.
    if (balance <= 0.0) return false;
    const double pct = profit / balance * 100.0;
    // Inclusive: -50 on 200 trips a 25% limit. A NaN percentage does not trip.
    if (!(pct <= -reglages.max_drawdown_pct)) return false;
    static const auto journal = ::commun::journal::journal("kavor_trading::strategies::smart_grid::risk::drawdown_guard");
    journal->error("🚨 [DISJONCTEUR SMARTGRID] Drawdown critique atteint : {:.2f}% <= -{:.2f}% ! Clôture d'urgence déclenchée.",
                   pct, reglages.max_drawdown_pct);
    return true;
}

}  // namespace strategies::smart_grid::risk
