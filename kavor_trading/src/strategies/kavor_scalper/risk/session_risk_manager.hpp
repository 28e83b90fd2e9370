#pragma once
// Session guards shared by the scalper and step engines: the circuit breaker (loss limit, profit
// target, drawdown, spread gate) and the basket exit (emergency stop, take-profit, trailing lock).
// Pure decisions over one status and one scalper configuration; the engine turns them into CLOSE_ALL.
// The step engine passes a scalper-shaped configuration built from its own settings.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "strategies/commun/variante.hpp"

#include "bridge/enregistrements_scalper.hpp"
#include "config/kavor_scalper_config.hpp"
#include "strategies/kavor_scalper/trailing_profit_lock/trailing_lock.hpp"

namespace strategies::kavor_scalper::risk::session_risk_manager {

using ::bridge::scalper::ScalperStatus;
using trailing_profit_lock::trailing_lock::TrailingLockState;

namespace verdicts_risque {
struct Clear {
    bool operator==(const Clear&) const = default;
};
// The limits were not evaluated on this status.
struct SpreadTooHigh {
    double spread = 0.0;
    bool operator==(const SpreadTooHigh&) const = default;
};
struct Breaker {
    std::string reason;
    bool operator==(const Breaker&) const = default;
};
struct Drawdown {
    double percent = 0.0;
    bool operator==(const Drawdown&) const = default;
};
}  // namespace verdicts_risque

struct RiskVerdict : strategies::commun::Variante<verdicts_risque::Clear, verdicts_risque::SpreadTooHigh,
                                                  verdicts_risque::Breaker, verdicts_risque::Drawdown> {
    using Clear = verdicts_risque::Clear;
    using SpreadTooHigh = verdicts_risque::SpreadTooHigh;
    using Breaker = verdicts_risque::Breaker;
    using Drawdown = verdicts_risque::Drawdown;
    using Variante::Variante;
    bool operator==(const RiskVerdict&) const = default;
};

// One per engine; once tripped it stays tripped for the engine's life.
struct SessionRiskManager {
    std::optional<double> start_balance;  // first positive balance seen
    double realized_pnl = 0.0;            // written by the owning engine
    bool tripped = false;

    // Reads status balance, spread, equity; config max_spread_points, daily_loss_limit,
    // daily_profit_target, max_drawdown_limit.
    RiskVerdict check(const ScalperStatus& status, const KavorScalperConfig& config);
};

// The scalper's `trading_mode`: burst when its lower-cased text contains "mitraillette", prudent
// otherwise. An engine reads it once from its record.
enum class ModeScalper { rafale, prudent };
ModeScalper lire_mode_scalper(std::string_view trading_mode);

// The reason to close the whole basket, or none. Reads status positions_total, profit; config
// basket_sl_amount, duo_sniper_mode, target_profit_min, basket_tp_amount, trailing_profit_lock; `mode`
// is the record's trading mode. Resets the lock when no position is open.
std::optional<std::string> check_basket_exit(TrailingLockState& verrou, const ScalperStatus& status,
                                             const KavorScalperConfig& config, ModeScalper mode);

}  // namespace strategies::kavor_scalper::risk::session_risk_manager
