/*
 * Turns one status and the settings into two decisions: whether the session must halt, and whether
 * the open basket must close. The session side keeps its balance baseline, realised result and
 * trip flag between calls, so a verdict depends on earlier ones; the basket side keeps its memory
 * in the caller's lock state. The caller must refresh realized_pnl before asking for a verdict and
 * must act on the answer, since nothing here sends an order.
 */
#include "strategies/kavor_scalper/risk/session_risk_manager.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "commun/journal/journal.hpp"
#include "strategies/commun/seuils.hpp"

namespace strategies::kavor_scalper::risk::session_risk_manager {

using strategies::commun::seuils::atteint;
using strategies::commun::seuils::au_plus;
using strategies::commun::seuils::Mesure;

namespace {

spdlog::logger& journal() {
    static const auto j =
        ::commun::journal::journal("kavor_trading::strategies::kavor_scalper::risk::session_risk_manager");
    return *j;
}

}  // namespace

ModeScalper lire_mode_scalper(std::string_view trading_mode) {
    std::string minuscules(trading_mode);
    std::transform(minuscules.begin(), minuscules.end(), minuscules.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return minuscules.find("mitraillette") != std::string::npos ? ModeScalper::rafale : ModeScalper::prudent;
}

// The order of the tests decides the answer: an earlier trip wins over everything, and a wide
// spread returns before the limits, so that status cannot trip the breaker.
RiskVerdict SessionRiskManager::check(const ScalperStatus& status, const KavorScalperConfig& config) {
    if (tripped) return RiskVerdict::Breaker{"Disjoncteur de session déjà déclenché"};
    // Taken before the spread test, so the drawdown baseline is set even by a status that is then
    // refused for its spread.
    if (!start_balance && status.balance > 0.0) start_balance = status.balance;
    if (status.spread > config.max_spread_points) return RiskVerdict::SpreadTooHigh{status.spread};
    // fabs makes a limit of 50 or -50 mean the same floor of -50.
    if (au_plus(Mesure::montant, realized_pnl, -std::fabs(config.daily_loss_limit))) {
        tripped = true;
        journal().warn("🛑 [RISK SCALPER] Disjoncteur activé : Perte journalière max atteinte ({:.2f}$)", realized_pnl);
        return RiskVerdict::Breaker{fmt::format("Perte journalière max atteinte ({:.2f}$)", realized_pnl)};
    }
    if (config.daily_profit_target > 0.0 && atteint(Mesure::montant, realized_pnl, config.daily_profit_target)) {
        tripped = true;
        return RiskVerdict::Breaker{fmt::format("Objectif de gain journalier atteint ({:.2f}$)", realized_pnl)};
    }
    // With a baseline of 1000, an equity of 900 is a fall of 10%, which trips a limit of 10. The
    // fall is measured from the baseline, not from a later peak.
    if (start_balance && *start_balance > 0.0) {
        const double baisse = *start_balance - status.equity;
        if (baisse > 0.0) {
            const double pourcentage = baisse / *start_balance * 100.0;
            if (pourcentage >= config.max_drawdown_limit) {
                tripped = true;
                journal().warn("🚨 [RISK SCALPER] Drawdown maximal dépassé : {:.2f}%", pourcentage);
                return RiskVerdict::Drawdown{pourcentage};
            }
        }
    }
    return RiskVerdict::Clear{};
}

std::optional<std::string> check_basket_exit(TrailingLockState& verrou, const ScalperStatus& status,
                                             const KavorScalperConfig& config, ModeScalper mode) {
    // A lock left armed would carry the old peak into the next basket.
    if (status.positions_total < 1) {
        verrou.reset();
        return std::nullopt;
    }
    const double pnl = status.profit;
    if (au_plus(Mesure::montant, pnl, -std::fabs(config.basket_sl_amount))) {
        return fmt::format("Basket SL d'urgence atteint (PnL: {:.2f}$ <= -{:.2f}$)", pnl, config.basket_sl_amount);
    }
    // One position in burst or duo mode takes the small single-trade target.
    const double cible = status.positions_total == 1 && (mode == ModeScalper::rafale || config.duo_sniper_mode)
                             ? std::max(config.target_profit_min, 0.2)
                             : config.basket_tp_amount;
    // A lone position in burst mode with target_profit_min at 0.05 closes at 0.2; two positions
    // wait for basket_tp_amount. The lock below receives the same target, so it works on profits
    // still short of it.
    if (atteint(Mesure::montant, pnl, cible)) return fmt::format("Take Profit atteint (PnL: {:.2f}$ >= {:.2f}$)", pnl, cible);
    if (config.trailing_profit_lock) return trailing_profit_lock::trailing_lock::update_trailing_lock(verrou, pnl, cible);
    return std::nullopt;
}

}  // namespace strategies::kavor_scalper::risk::session_risk_manager
