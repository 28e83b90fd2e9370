#pragma once
// The whole decision state of the RER evazi doradur: one-minute candle built from the ticks, ATR and
// volatility regime, EMA 8/21, one-minute RSI, the M1 trend EMA, the market structure, the basket's
// side, reference and profit floor, and the two 3-second pauses (after an opening order, after a
// close), measured on the monotonic clock it is given.
//
// Owned by the starter's task; no lock. The starter reads the public fields between two calls.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/enregistrements_blitz.hpp"
#include "commun/temps/horloge.hpp"
#include "config/smc_blitz_config.hpp"
#include "strategies/commun/contexte_tick.hpp"
#include "strategies/commun/cote.hpp"
#include "strategies/commun/suivi_ordres.hpp"
#include "strategies/smc_blitz_scalper/anti_trap/anti_exhaustion.hpp"
#include "strategies/smc_blitz_scalper/core/ordre.hpp"
#include "strategies/smc_blitz_scalper/core/plancher_panier.hpp"
#include "strategies/smc_blitz_scalper/core/structure_marche.hpp"
#include "strategies/smc_blitz_scalper/core/volatilite.hpp"
#include "strategies/smc_blitz_scalper/dca_engine/dca_guardian.hpp"
#include "strategies/smc_blitz_scalper/indicators/rsi.hpp"

namespace strategies::smc_blitz_scalper::core {

using ::bridge::blitz::BlitzStatusPayload;

struct Ema {
    std::optional<double> value;
    std::uint64_t period = 0;
    double alpha = 0.0;

    static Ema de_periode(std::uint64_t periode);
    void mettre_a_jour(double x);
};

enum class M1Trend { Bullish, Bearish, Neutral };

struct TrendEma {
    std::optional<double> value;
    std::uint64_t period = 50;
    double slope = 0.0;
    M1Trend direction = M1Trend::Neutral;
};

// Which sides an entry gate lets through.
struct Portes {
    bool buy = true;
    bool sell = true;
    bool operator==(const Portes&) const = default;
};

// M1 trend gate: with the filter on, a BUY needs a trend that is not bearish, a SELL one that is not
// bullish.
Portes porte_tendance(bool filtre, M1Trend tendance);
// RSI gate: with the filter on and an RSI known, BUY within [46, 64], SELL within [36, 54].
Portes porte_rsi(bool filtre, std::optional<double> rsi);

class BlitzEngine {
public:
    BlitzEngine(SmcBlitzConfig config, const ::commun::temps::Horloge& horloge);

    // Folds the EA's one-minute history (oldest first) into the indicators. The first history that
    // brings candles takes every candle older than the minute the ticks are building: the indicators
    // are rebuilt from those history candles (the ones before the first minute the ticks closed),
    // then from the candles the ticks closed. A later history only adds candles newer than the newest
    // closed minute, so a history file loaded again and again does not count the same minutes twice.
    void inject_history(std::vector<::bridge::blitz::Candle> bougies);

    // A history with candles has been taken (the EA need not be asked again).
    bool historique_injecte() const { return historique_injecte_; }

    // One status of the EA: at most one order.
    std::optional<BlitzOrder> on_tick(BlitzStatusPayload status, strategies::commun::ContexteTick contexte = {});

    std::size_t bougies_m1() const { return structure.candles.size(); }
    // Start of the newest minute the engine holds (the one its ticks are building, else the newest
    // closed one); none before any candle.
    std::optional<std::int64_t> minute_derniere_bougie() const;

    AtrState atr;
    Ema ema8;
    Ema ema21;
    indicators::RsiState rsi;
    TrendEma trend;
    std::optional<::bridge::blitz::Candle> current_candle;
    SmcBlitzConfig config;
    MarketStructure structure;
    // Side of the open basket, once known.
    std::optional<strategies::commun::Cote> side;
    ::commun::temps::InstantMonotone last_order_at;
    ::commun::temps::InstantMonotone last_close_at;
    BasketFloor floor;
    dca_engine::DcaSettings dca;
    anti_trap::AntiExhaustionSettings anti_exhaustion;
    std::int64_t last_positions = 0;
    double reference_price = 0.0;

private:
    // The tick's own: while the EA's data are stale no basket is opened or reinforced.
    bool entrees_permises_ = true;
    void clore_bougie(const ::bridge::blitz::Candle& bougie);
    void suivre_tendance_tick(double x);
    bool pause_passee(::commun::temps::InstantMonotone depuis) const;
    std::optional<BlitzOrder> panier_ouvert(const BlitzStatusPayload& s, std::int64_t positions, std::int64_t comptees,
                                            const VolatilitySnapshot& snap, double stop, double cible);
    std::optional<BlitzOrder> sans_panier(const BlitzStatusPayload& s, const VolatilitySnapshot& snap,
                                          double atr_effectif, double rsi_valeur, double stop, double cible);
    BlitzOrder ouvrir_buy(const BlitzStatusPayload& s, double stop, double cible);
    BlitzOrder ouvrir_sell(const BlitzStatusPayload& s, double stop, double cible);
    BlitzOrder fermer();

    const ::commun::temps::Horloge* horloge_;
    // Minute of the newest candle closed into the indicators (injected or closed by a tick); kept
    // apart from `structure`, which may hold fewer candles than it saw.
    std::optional<std::int64_t> derniere_minute_close_;
    bool historique_injecte_ = false;
    // Candles the ticks closed before any history came, oldest first (replayed after it).
    std::vector<::bridge::blitz::Candle> bougies_des_ticks_;
    // A CLOSE_ALL was decided and the EA still shows the basket: nothing is decided on that basket
    // until it is gone; the CLOSE_ALL goes out again every 3 s.
    strategies::commun::FermetureEnAttente fermeture_;
};

}  // namespace strategies::smc_blitz_scalper::core
