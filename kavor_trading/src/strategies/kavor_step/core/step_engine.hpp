#pragma once
// Decision core of the step strategy: one engine per run, fed one EA status per loop turn, returns
// at most one order. A plain value owned by the starter's task; it reads the clock itself.
//
// What the run uses:
// - `on_tick` with each status read and what the run tells it (`ContexteTick`: the positions its
//   caps count, whether entries are allowed); it returns the order, if any, and the lines for the
//   session journal. A close sent again (the EA did not take it) says so in the order (`renvoi`);
// - `recharger` with a reloaded step record (thresholds, modes and the momentum gate change at once);
// - `objective` (realized P&L, stopped flag) for the session end; at a manual stop it may overwrite
//   the realized P&L with its settled result.
// The thought line reads `config`, `price_history`, `signal_state`, `last_close_ms`,
// `second_bullet_fired` and `objective`.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/enregistrements_scalper.hpp"
#include "commun/temps/horloge.hpp"
#include "config/kavor_step_config.hpp"
#include "gestion_objectif_session/objectif_session.hpp"
#include "gestionnaire_sonore/moteur_gestionnaire/gestionnaire.hpp"
#include "strategies/commun/contexte_tick.hpp"
#include "strategies/commun/suivi_ordres.hpp"
#include "strategies/kavor_scalper/risk/session_risk_manager.hpp"
#include "strategies/kavor_scalper/trailing_profit_lock/trailing_lock.hpp"
#include "strategies/kavor_step/core/step_modes.hpp"
#include "strategies/kavor_step/core/step_order.hpp"
#include "strategies/kavor_step/step_math/math_engine/step_signal.hpp"

namespace strategies::kavor_step::core {

using ::bridge::scalper::ScalperStatus;
using step_math::math_engine::StepSide;
using step_math::math_engine::StepSignal;
using step_math::math_engine::StepSignalState;

struct PointPrix {
    std::int64_t ms = 0;  // Unix milliseconds
    double bid = 0.0;
};

struct LigneJournal {
    std::string niveau;  // "INFO", "WARN"
    std::string message;
};

// What one tick decides: at most one order, and the lines it has for the session journal, oldest first.
struct DecisionStep {
    std::optional<StepOrder> ordre;
    std::vector<LigneJournal> lignes_journal;
};

// (high, low) of the last 30 minutes: the status's `m1_high_30` / `m1_low_30`, widened by the
// history's bids; 0.0 means the bound is not set.
std::pair<double, double> range_30m(const std::vector<PointPrix>& historique, const ScalperStatus& status);

// max(x, lo), then at most 2.5 (a configured bound above 2.5 is capped too).
double clamp_buffer(double x, double lo);

// Where the bid sits in the 30-minute range, 0 (low) to 1 (high); 0.5 while the low is not set.
double position_30m(double haut, double bas, double bid);

// The scalper-shaped settings the shared breaker and basket exit read: the scalper's built-in
// values, with the step's own symbol, lot, basket, duo, trailing, targets, stops, loss limit, magic
// and cooldown.
KavorScalperConfig vue_scalper(const KavorStepConfig& config);

class StepEngine {
public:
    StepEngine(KavorStepConfig config, const ::commun::temps::Horloge& horloge);

    void start();
    void stop();
    bool est_actif() const { return active; }

    // `contexte.comptees`: the positions shown plus the bursts and bullets on their way (the run's orders
    // in flight): no other burst opens while the statuses still show none. While
    // `contexte.entrees_permises` is false (the EA's data are stale) nothing is opened (entries, bursts,
    // second bullet); exits and guards still run.
    DecisionStep on_tick(const ScalperStatus& status, const ::strategies::commun::ContexteTick& contexte = {});

    // A reloaded step record: the engine's copy and the momentum gate of the signal.
    void recharger(KavorStepConfig nouvelle);

    // Fields (times in Unix ms, 0 = never).
    KavorStepConfig config;
    ::strategies::kavor_scalper::risk::session_risk_manager::SessionRiskManager risk_manager;
    std::optional<double> anchor_balance;
    std::optional<double> entry_price;
    StepSignalState signal_state;
    ::gestionnaire_sonore::GestionnaireSonore sounds{"shared/sons", 1.0, true};
    std::vector<PointPrix> price_history;
    ::strategies::kavor_scalper::trailing_profit_lock::trailing_lock::TrailingLockState trailing_lock;
    ::gestion_objectif_session::ObjectifSession objective;
    std::int64_t last_entry_ms = 0;
    std::int64_t last_loss_cut_ms = 0;
    std::int64_t basket_open_ms = 0;
    std::int64_t last_close_ms = 0;
    std::int64_t last_leg_close_ms = 0;
    std::int64_t hedge_ms = 0;
    std::int32_t previous_positions = 0;
    bool active = false;
    bool second_bullet_fired = false;
    std::optional<StepSide> last_loss_side;
    std::optional<StepSide> basket_side;

    // The closes sent and not seen carried out (whole basket, BUY leg, SELL leg): each holds what it
    // guards until a status shows its positions gone, and goes out again every 3 s meanwhile.
    ::strategies::commun::FermetureEnAttente fermeture_panier;
    ::strategies::commun::FermetureEnAttente fermeture_achat;
    ::strategies::commun::FermetureEnAttente fermeture_vente;

private:
    struct Contexte;
    std::optional<StepOrder> chaine(const ScalperStatus& status, std::int64_t now, std::int32_t prev,
                                    std::int64_t comptees, bool entrees_permises);
    std::optional<StepOrder> sorties_panier(const Contexte& c);
    std::optional<StepOrder> entrees(const Contexte& c);
    std::optional<StepOrder> seconde_balle(const Contexte& c);
    std::optional<StepOrder> vetos_et_rafale(const Contexte& c);
    std::optional<StepOrder> renvoi_jambe(const ScalperStatus& status, std::int64_t now);

    void record(double pnl);
    void basket_reset();
    void loss_mark(std::int64_t now);
    StepOrder close_all();
    void veto(std::string message);
    void confirmer(::strategies::commun::FermetureEnAttente& fermeture, std::string_view etiquette,
                   std::string_view ordre);
    std::int64_t maintenant_ms() const;
    ::commun::temps::InstantMonotone instant() const { return horloge_->maintenant_monotone(); }

    const ::commun::temps::Horloge* horloge_;
    // The record's mode texts as read at construction and at the last `recharger`.
    ModesStep modes_;
    // The session journal's lines of the tick under way.
    std::vector<LigneJournal> lignes_journal_;
};

}  // namespace strategies::kavor_step::core
