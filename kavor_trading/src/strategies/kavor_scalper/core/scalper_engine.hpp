#pragma once
// Per-run state of the scalper strategy and its tick: one EA status in, at most one order out.
// A plain value owned by the starter's task; it reads the time through the clock it was given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/enregistrements_scalper.hpp"
#include "commun/temps/horloge.hpp"
#include "config/kavor_scalper_config.hpp"
#include "strategies/commun/contexte_tick.hpp"
#include "strategies/commun/suivi_ordres.hpp"
#include "gestion_objectif_session/objectif_session.hpp"
#include "gestionnaire_sonore/moteur_gestionnaire/gestionnaire.hpp"
#include "strategies/kavor_scalper/core/indicateurs.hpp"
#include "strategies/kavor_scalper/core/market_buffers.hpp"
#include "strategies/kavor_scalper/core/scalper_order.hpp"
#include "strategies/kavor_scalper/duo_sniper/duo_engine.hpp"
#include "strategies/kavor_scalper/modes/scalper_brain.hpp"
#include "strategies/kavor_scalper/risk/session_risk_manager.hpp"
#include "strategies/kavor_scalper/trailing_profit_lock/trailing_lock.hpp"

namespace strategies::kavor_scalper::core {

using ::bridge::scalper::ScalperStartupPayload;

enum class PositionDirection { Long, Short };

// "Long", "Short".
std::string_view nom(PositionDirection direction);

enum class RsiZone { Overbought, Oversold, Neutral };

// Above 70 overbought, below 30 oversold.
RsiZone rsi_zone(double rsi);

// What a reinforcement of the open basket is checked against.
struct ReinforcementCheck {
    double entry_price = 0.0;
    double price = 0.0;  // price of the basket side (ask long, bid short)
    std::uint64_t positions = 0;
    std::uint64_t cap = 0;
    double fixed_spacing = 0.0;
    std::optional<AtrReading> atr;
    TrendState trend = TrendState::Mixed;
    RsiZone rsi_zone = RsiZone::Neutral;
    PositionDirection direction = PositionDirection::Long;
    bool use_atr_dca = false;
};

// None: the reinforcement may go ahead.
std::optional<std::string> entry_refusal_reason(const ReinforcementCheck& verification);

// EMA 21 cut of a basket in loss whose price has broken through the EMA.
std::optional<std::string> structural_cut_reason(PositionDirection direction, double price, double profit,
                                                 double ema21, const Candle& newest);

class ScalperEngine {
public:
    ScalperEngine(KavorScalperConfig config, const ::commun::temps::Horloge& horloge);

    // A later payload replaces the histories.
    void load_startup_payload(ScalperStartupPayload payload);

    // One status of the EA: at most one order (a CLOSE_ALL sent again says so in itself).
    std::optional<ScalperOrder> on_tick(ScalperStatus status, strategies::commun::ContexteTick contexte = {});
    // A basket's realised result, once its record is made (the broker's closes too): what the engine
    // counted when it decided the close (the floating profit then; nothing for a close it did not
    // decide) is brought to it, in the session's result and its loss limit.
    void compter_resultat_realise(double realise);

    modes::scalper_brain::WaveState wave;
    risk::session_risk_manager::SessionRiskManager risk;
    AtrState atr;
    std::optional<double> entry_price;  // latest entry into the engine's own basket
    MarketBuffers market;
    KavorScalperConfig config;  // unchanged during the run
    gestionnaire_sonore::GestionnaireSonore sounds{"shared/sons", 1.0, true};
    duo_sniper::duo_engine::DuoState duo;
    trailing_profit_lock::trailing_lock::TrailingLockState lock;
    gestion_objectif_session::ObjectifSession objective;
    std::int64_t last_entry_ms = 0;  // Unix ms of the last entry or reinforcement
    std::int64_t last_cut_ms = 0;    // Unix ms of the last basket closed at a loss or cut
    std::optional<PositionDirection> direction;

private:
    // The tick's own: while the EA's data are stale no basket is opened or reinforced.
    bool entrees_permises_ = true;
    std::int64_t maintenant_ms() const;
    std::optional<ScalperOrder> tick_panier_ouvert(const ScalperStatus& status, std::int64_t maintenant,
                                                   std::uint64_t plafond);
    void enregistrer_sortie_panier(const ScalperStatus& status, std::int64_t maintenant);
    void enregistrer_coupure(const ScalperStatus& status, std::int64_t maintenant);
    ScalperOrder fermer_panier();
    void reinitialiser_panier();

    ScalperOrder marquer_fermeture();

    const ::commun::temps::Horloge* horloge_;
    risk::session_risk_manager::ModeScalper mode_;  // read from `config` at construction
    // What the engine counted for the basket when it decided its close; reset when its result is realised.
    std::optional<double> compte_panier_;
    // A CLOSE_ALL sent (exit, cut, guard or breaker), the EA still showing positions: nothing is
    // decided, recorded or cued again until it shows none; sent again every 3 s.
    strategies::commun::FermetureEnAttente fermeture_;
};

}  // namespace strategies::kavor_scalper::core
