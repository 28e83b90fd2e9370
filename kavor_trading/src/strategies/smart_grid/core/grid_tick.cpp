/*
 * Picks one action per status through a chain of early returns: the first rule that answers wins
 * and the later ones are not consulted. Nothing is remembered between calls; the grid's level and
 * reference price are read from the position list each time. The action is only returned, for the
 * caller to carry out.
 */
#include "commun/journal/journal.hpp"
#include "strategies/commun/seuils.hpp"
#include "strategies/smart_grid/core/core.hpp"
#include "strategies/smart_grid/modifiers/burst.hpp"
#include "strategies/smart_grid/modifiers/recovery.hpp"
#include "strategies/smart_grid/risk/drawdown_guard.hpp"

namespace strategies::smart_grid::core {

namespace {

spdlog::logger& journal() {
    static const auto j = ::commun::journal::journal("kavor_trading::strategies::smart_grid::core");
    return *j;
}

using strategies::commun::seuils::atteint;
using strategies::commun::seuils::Mesure;

}  // namespace

GridAction grid_tick(const SmartGridConfig& reglages, const std::vector<GridPosition>& positions, double bid, double ask,
                     double profit, double balance, const std::optional<GridSignal>& signal,
                     const std::map<std::uint64_t, double>& tickets) {
    // Must stay first, or a pairing or cash-in could return before the drawdown is looked at.
    if (risk::drawdown_guard_check(profit, balance, reglages)) return actions::DrawdownStop{};
    if (auto action = modifiers::recovery_pairing(positions, reglages, tickets)) return *action;
    if (auto action = modifiers::burst_cash_in(positions, reglages, tickets)) return *action;

    if (!positions.empty()) {
        const std::size_t n = positions.size();
        // Tested before the cap on trades, so a full grid can still take its profit.
        if (atteint(Mesure::montant, profit, reglages.target_profit_max)) {
            journal().info("🎯 [SmartGrid] BASKET TAKE PROFIT ATTEINT ! Profit: +${:.3f} >= Cible: ${:.3f}", profit,
                           reglages.target_profit_max);
            return actions::BasketTakeProfit{};
        }
        if (n >= reglages.max_trades) return actions::Nothing{};
        // back() needs the non-empty list this branch guarantees. Only this entry's side and price
        // set the next level, not the basket's average, so the order of the list matters.
        const GridPosition& derniere = positions.back();
        // Distances are in price units, compared with the step as they are.
        if (derniere.side == OrderSide::Sell) {
            // A SELL grid adds when the price rises against it: with an entry at 100 and a step of
            // 2, a bid of 102 gives a distance of 2 and another SELL. A favourable move gives a
            // negative distance. Each level uses the same lot.
            const double distance = bid - derniere.entry_price;
            if (atteint(Mesure::prix, distance, reglages.base_step_points)) {
                journal().info("🪜 [SmartGrid] NOUVEAU PALIER DCA SELL #{} (Écart: {:.2f} pts >= Step: {:.2f})", n + 1,
                               distance, reglages.base_step_points);
                return actions::Sell{reglages.lot_size};
            }
        } else {
            // The mirror case for a BUY: an entry at 100 and an ask of 97.5 give a distance of
            // 2.5.
            const double distance = derniere.entry_price - ask;
            if (atteint(Mesure::prix, distance, reglages.base_step_points)) {
                journal().info("🪜 [SmartGrid] NOUVEAU PALIER DCA BUY #{} (Écart: {:.2f} pts >= Step: {:.2f})", n + 1,
                               distance, reglages.base_step_points);
                return actions::Buy{reglages.lot_size};
            }
        }
        // Ends the open-basket case here, so the entry signal is not consulted while positions
        // exist.
        return actions::Nothing{};
    }

    if (!signal || !signal->side) return actions::Nothing{};
    // Used for the log alone: a missing RSI shows as 0.0 and does not block the entry.
    const double rsi = signal->rsi.value_or(0.0);
    if (*signal->side == OrderSide::Sell) {
        journal().info("📉 [SmartGrid] Signal Initial SELL validé (RSI: {:.1f})", rsi);
        return actions::Sell{reglages.lot_size};
    }
    journal().info("📈 [SmartGrid] Signal Initial BUY validé (RSI: {:.1f})", rsi);
    return actions::Buy{reglages.lot_size};
}

}  // namespace strategies::smart_grid::core
