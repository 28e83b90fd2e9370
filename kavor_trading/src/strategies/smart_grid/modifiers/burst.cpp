/*
 * Walks the per-ticket profits in ascending ticket number and turns the first one that reaches the
 * target into a close action. Nothing is kept between calls, so other winning tickets wait for a
 * later call.
 */
#include "strategies/smart_grid/modifiers/burst.hpp"

#include "commun/journal/journal.hpp"
#include "strategies/commun/seuils.hpp"

namespace strategies::smart_grid::modifiers {

std::optional<core::GridAction> burst_cash_in(const std::vector<core::GridPosition>& positions,
                                              const SmartGridConfig& reglages,
                                              const std::map<std::uint64_t, double>& tickets) {
    // The positions only act as a gate here: tickets are not matched against them.
    if (!reglages.burst_mode || positions.empty() || tickets.empty()) return std::nullopt;
    static const auto journal = ::commun::journal::journal("kavor_trading::strategies::smart_grid::modifiers::burst");
    for (const auto& [ticket, profit] : tickets) {
        journal->trace("🔥 [Burst] Ticket MT5 #{} | Profit: ${:.3f} | Cible: ${:.3f}", ticket, profit,
                       reglages.target_profit_min);
        // With a target of 0.50, tickets 11 at 0.30, 12 at 0.60 and 13 at 2.00 close 12, not the
        // richer 13.
        if (strategies::commun::seuils::atteint(strategies::commun::seuils::Mesure::montant, profit, reglages.target_profit_min)) {
            journal->info("💰 [Burst] ENCAISSEMENT RAFALE → Ticket #{} | Profit: +${:.3f}", ticket, profit);
            return core::actions::CloseTicket{ticket};
        }
    }
    return std::nullopt;
}

}  // namespace strategies::smart_grid::modifiers
