#pragma once
// The gold sniper's decision engine: one managed XAUUSD position at a time, entered on a short tick
// impulse in the direction of the M5 EMA 50 and left within seconds on a profit, a loss or a stall.
// A plain value owned by the starter's task; it reads its clock and touches no file, lock or channel.
// What the run tells it (entries held, the entries on their way) comes with each status.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "commun/temps/horloge.hpp"
#include "config/gold_sniper_config.hpp"
#include "strategies/commun/contexte_tick.hpp"
#include "strategies/commun/cote.hpp"
#include "strategies/commun/suivi_ordres.hpp"
#include "strategies/gold_sniper/core/ordre_sniper.hpp"

namespace strategies::gold_sniper::core {

// One processed EA status.
struct SniperTick {
    double bid = 0.0;
    double ask = 0.0;  // bid + the status spread, as the EA gives it
    double spread = 0.0;
    std::int64_t time_ms = 0;  // UTC, Unix milliseconds
};

// One history candle, the EA's values unchanged.
struct SniperCandle {
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    std::uint64_t tick_volume = 0;
    std::int64_t time = 0;
    bool operator==(const SniperCandle&) const = default;
};

struct SniperBuffers {
    static constexpr std::size_t ticks_max = 1000;

    std::deque<SniperTick> ticks;  // oldest first
    std::deque<SniperCandle> m1;
    std::deque<SniperCandle> m5;
    std::deque<SniperCandle> m15;

    static SniperBuffers nouveau() { return {}; }
    // Appends one tick, dropping the oldest beyond `ticks_max`.
    void ajouter_tick(const SniperTick& tick);
};

// The one position the supervisor manages.
struct TrackedPosition {
    strategies::commun::Cote direction = strategies::commun::Cote::achat;
    ::commun::temps::InstantMonotone opened_at;
    double entry_price = 0.0;
    double peak_pnl = 0.0;
    std::uint64_t req_id = 0;  // 0: adopted, not opened by this run's entry
    // The EA has reported open positions since the entry (always true for an adopted one).
    bool vue_par_ea = false;
};

enum class SniperExitDecision { Hold, TakeProfit, Ejection, Stagnation };

// `trading_mode`, case included: "SoloTurbo" enters, "Starter" never does; any other text enters
// nothing and says so.
enum class ModeDeTrading { solo_turbo, starter, inconnu };
ModeDeTrading lire_mode_de_trading(std::string_view texte);

// Exit rule of a managed position; `ouverte_depuis_ms` is 0 when the opening lies ahead.
SniperExitDecision sniper_exit_decision(std::uint64_t max_hold_ms, strategies::commun::Cote direction,
                                        std::int64_t ouverte_depuis_ms, double delta_sum, double pnl, double peak_pnl,
                                        double lot);

struct SniperSupervisor {

    GoldSniperConfig config;
    ModeDeTrading mode = ModeDeTrading::solo_turbo;  // read from `config` by `start`
    SniperBuffers buffers;
    std::optional<double> prev_close;
    std::optional<double> atr;
    std::uint64_t atr_period = 14;
    std::optional<double> ema50;
    std::uint64_t ema50_period = 50;
    double ema50_alpha = 2.0 / 51.0;
    std::optional<double> prev_price;
    std::deque<double> tick_deltas;
    std::uint64_t delta_window = 20;
    double delta_sum = 0.0;
    double vwap_pv = 0.0;
    double vwap_volume = 0.0;
    double price_count = 0.0;
    double price_sum = 0.0;
    double price_sq_sum = 0.0;
    double zscore = 0.0;
    double max_spread = 150.0;
    double max_atr = 30.0;
    std::uint64_t max_hold_ms = 30000;
    double max_daily_loss_limit = -200.0;
    // Sum of the results of the trades closed this UTC day.
    double daily_pnl = 0.0;
    std::int64_t jour_daily_pnl = 0;  // UTC day number (days since the epoch) `daily_pnl` belongs to
    std::optional<TrackedPosition> position;
    // Side of this run's last entry; none before the first.
    std::optional<strategies::commun::Cote> derniere_direction;
    std::string last_reason;
    std::int64_t last_log_secs = 0;
    std::int64_t last_action_ms = 0;
    const ::commun::temps::Horloge* horloge = nullptr;
    // The CLOSE_ALL sent and not seen carried out: the positions the EA still shows are neither adopted
    // nor managed again; the CLOSE_ALL goes out again every 3 s until they are gone.
    strategies::commun::FermetureEnAttente fermeture;

    // Logs the start line with the trading mode; the clock must outlive the supervisor.
    static SniperSupervisor start(GoldSniperConfig config, const ::commun::temps::Horloge& horloge);

    // Feeds the EMA 50, the VWAP sums and the price statistics with every M5 candle, oldest first.
    // Nothing is reset: a second history load continues from the current values.
    void prechauffer_indicateurs();

    // Aligns the managed position with the EA's count of open positions. `cote_ea` is the side the
    // status reports, if any. `entree_en_vol`: the loop still counts this run's entry
    // as on its way (taken or not by the EA, not shown yet): the position is kept while the EA shows none.
    void sync_positions(std::int64_t positions, double bid, std::optional<strategies::commun::Cote> cote_ea,
                        bool entree_en_vol);

    // One decision on the newest tick, given the EA's floating profit, after `sync_positions`. While
    // `contexte.entrees_permises` is false (stale data) no position is opened; an open one is still
    // managed. A CLOSE_ALL sent again says so (`CloseAll::renvoi`).
    std::optional<SniperOrder> on_tick(double profit, strategies::commun::ContexteTick contexte = {});

    // A closed trade's result, counted in the day's result the breaker watches.
    void enregistrer_resultat(double resultat);

    // The loss breaker is tripped (a limit of 0 means no limit).
    bool disjoncteur_actif() const;

    // What the thought line shows as "Positions": the managed position, 0 or 1.
    std::size_t nombre_positions() const { return position ? 1 : 0; }

private:
    // Set by `sync_positions` when the pending CLOSE_ALL is due again; the next `on_tick` sends it.
    bool renvoi_du_ = false;
    std::int64_t maintenant_ms() const;
    void suivre_jour();
};

}  // namespace strategies::gold_sniper::core
