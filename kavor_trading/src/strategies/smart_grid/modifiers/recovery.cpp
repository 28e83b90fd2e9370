/*
 * Ranks the tickets by profit, takes the two ends of the ranking and proposes closing both in one
 * action when the gain outweighs the loss by enough. It keeps no state, so each call pairs afresh
 * from the map it is given.
 */
#include "strategies/smart_grid/modifiers/recovery.hpp"

#include <algorithm>
#include <utility>

#include "commun/journal/journal.hpp"
#include "strategies/commun/seuils.hpp"

namespace strategies::smart_grid::modifiers {

std::optional<core::GridAction> recovery_pairing(const std::vector<core::GridPosition>& positions,
                                                 const SmartGridConfig& reglages,
                                                 const std::map<std::uint64_t, double>& tickets) {
    if (tickets.empty() || positions.size() <= 2) return std::nullopt;
    std::vector<std::pair<std::uint64_t, double>> paires(tickets.begin(), tickets.end());
    // The stable sort keeps ascending ticket order on ties: the lowest number among equal worst
    // losses, the highest among equal best gains.
    std::stable_sort(paires.begin(), paires.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto& [boulet, perte] = paires.front();
    const auto& [sauveur, gain] = paires.back();
    const double net = perte + gain;
    // A target of 0.50 asks for 0.25 net, so -1.00 with +1.30 passes.
    const double seuil = std::max(reglages.target_profit_min * 0.5, 0.01);
    // A single ticket is both front and back, hence the identity test.
    if (boulet == sauveur || !(perte < 0.0) || !(gain > 0.0) || !strategies::commun::seuils::atteint(strategies::commun::seuils::Mesure::montant, net, seuil)) return std::nullopt;
    static const auto journal = ::commun::journal::journal("kavor_trading::strategies::smart_grid::modifiers::recovery");
    journal->info("🛡️ [Recovery] JUMELAGE RÉUSSI → Boulet #{} (${:.2f}) + Sauveur #{} (+${:.2f}) = Net +${:.2f}", boulet,
                  perte, sauveur, gain, net);
    return core::actions::CloseTickets{{boulet, sauveur}};
}

}  // namespace strategies::smart_grid::modifiers
