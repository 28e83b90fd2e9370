/*
 * Runs the step strategy on each status: it refreshes the session result, follows closes already
 * sent, applies the session and risk limits, then looks for a basket exit and finally for an
 * entry. The first stage with an order to give ends the tick, so protection comes before new
 * exposure. Sent closes stay pending until a status shows the positions gone, and are sent again
 * when they have had no effect. Basket, price history, signal anchor and pending closes live in
 * the engine from tick to tick, so statuses must arrive in time order.
 */
#include "strategies/kavor_step/core/step_engine.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "commun/journal/journal.hpp"
#include "strategies/commun/seuils.hpp"
#include "strategies/kavor_step/core/step_engine_interne.hpp"

namespace strategies::kavor_step::core {

namespace risque = ::strategies::kavor_scalper::risk::session_risk_manager;
using step_math::math_engine::evaluate_step_signal;

namespace {

// Gives fractions for the messages: 1500 ms becomes 1.5.
double secondes(std::chrono::milliseconds duree) { return static_cast<double>(duree.count()) / 1000.0; }

// The trading mode of the scalper-shaped view: its "Mitraillette" is the burst.
constexpr risque::ModeScalper mode_vue = risque::ModeScalper::rafale;

}  // namespace

spdlog::logger& journal_core() {
    static const auto j = ::commun::journal::journal("kavor_trading::strategies::kavor_step::core");
    return *j;
}

// Number of orders in a burst: 1 when cluster mode is off or its size is 0, otherwise the size
// capped at 5, so 8 gives 5.
std::uint64_t taille_rafale(const KavorStepConfig& config) {
    if (!config.cluster_mode || config.cluster_size == 0) return 1;
    return std::min<std::uint64_t>(config.cluster_size, 5);
}

// Widens the EA's 30-minute M1 bounds with the bids seen here, which covers an EA that sends no
// bounds. With an empty history and no bounds the result is {0, 0}.
std::pair<double, double> range_30m(const std::vector<PointPrix>& historique, const ScalperStatus& status) {
    double haut = status.m1_high_30.value_or(0.0);
    double bas = status.m1_low_30.value_or(0.0);
    for (const auto& point : historique) {
        // 0.0 stands for "no bound yet". Without this test the low would stay at 0, since no
        // positive bid is below it.
        haut = haut == 0.0 ? point.bid : std::max(point.bid, haut);
        bas = bas == 0.0 ? point.bid : std::min(point.bid, bas);
    }
    return {haut, bas};
}

// The ceiling of 2.5 wins even when `lo` is above it: lo = 3 gives 2.5. std::clamp would be
// undefined for such bounds.
double clamp_buffer(double x, double lo) { return std::min(std::max(x, lo), 2.5); }

double position_30m(double haut, double bas, double bid) {
    if (!(bas > 0.0)) return 0.5;
    const double etendue = std::max(haut - bas, 0.1);
    return std::clamp((bid - bas) / etendue, 0.0, 1.0);
}

// Lets the shared risk functions run on step settings. A limit they read must be set here, either
// as a fixed value or as a copy; otherwise it follows the scalper's default.
KavorScalperConfig vue_scalper(const KavorStepConfig& c) {
    KavorScalperConfig v;
    // The scalper's own built-in values, stated here so that the step's limits do not move when the
    // scalper's defaults do.
    v.trading_mode = "Mitraillette";
    v.max_wave_consecutive_trades = 3;
    v.session_profit_target = 25.0;
    v.daily_profit_target = 25.0;
    v.max_drawdown_limit = 10.0;
    v.dca_fixed_spacing_pts = 25.0;
    v.max_spread_points = 22.0;
    v.anti_exhaustion_filter = v.dynamic_rsi_adaptive = v.wave_pause_enabled = v.sr_filter_enabled = true;
    v.smart_flip_enabled = v.market_regime_adaptive = v.structural_early_cut = v.smart_structural_cut = true;
    v.rebound_confirmation_required = v.use_atr_dca = true;

    // From here on the values come from the step's own settings, so a reload changes them at the
    // next tick.
    v.symbol = c.symbol;
    v.lot_size = c.lot_size;
    v.max_basket_size = c.max_basket_size;
    v.duo_sniper_mode = c.duo_sniper_mode;
    v.trailing_profit_lock = c.trailing_profit_lock;
    v.target_profit_min = c.target_profit_min;
    v.basket_tp_amount = c.basket_tp_amount;
    v.basket_sl_amount = c.basket_sl_amount;
    v.daily_loss_limit = c.daily_loss_limit;
    v.magic_number = c.magic_number;
    v.cooldown_seconds = c.cooldown_seconds;
    v.trailing_stop_pips = c.trailing_stop_points;
    v.breakeven_pips = c.breakeven_points;
    return v;
}

// The other members read `config` rather than `c`, which has been moved from by then, so `config`
// must stay declared before them.
StepEngine::StepEngine(KavorStepConfig c, const ::commun::temps::Horloge& horloge)
    : config(std::move(c)),
      signal_state(StepSignalState::nouveau(config.step_distance_points)),
      objective(::gestion_objectif_session::ObjectifSession::nouvelle(config.session_profit_target,
                                                                    std::fabs(config.daily_loss_limit))),
      horloge_(&horloge),
      modes_(lire_modes(config)) {
    // Initial capacity, not a limit: the history is trimmed by age in chaine().
    price_history.reserve(1800);
    journal_core().info("🚀 [KAVOR STEP CORE] Initialisation avec Magic={}", config.magic_number);
}

void StepEngine::start() {
    active = true;
    journal_core().info("[KAVOR STEP] Moteur démarré. En attente du premier prix d'ancrage...");
}

// Sends no close and keeps the basket state and pending closes; on_tick() then returns empty
// decisions until start().
void StepEngine::stop() {
    active = false;
    journal_core().info("[KAVOR STEP] Moteur arrêté.");
}

// Replaces the settings without touching the basket, the balance anchor or the pending closes.
// modes_ must be read before `nouvelle` is moved away.
void StepEngine::recharger(KavorStepConfig nouvelle) {
    signal_state.min_anchor_distance = nouvelle.step_distance_points;
    modes_ = lire_modes(nouvelle);
    config = std::move(nouvelle);
}

std::int64_t StepEngine::maintenant_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(horloge_->maintenant_utc().time_since_epoch()).count();
}

void StepEngine::record(double pnl) { ::gestion_objectif_session::enregistrer_trade_session(objective, pnl); }

// Forgets the basket but not the loss marks or the pending closes, which must outlive it.
void StepEngine::basket_reset() {
    entry_price.reset();
    basket_side.reset();
    basket_open_ms = 0;
    hedge_ms = 0;
    trailing_lock.reset();
}

// Copies basket_side, so it must run before basket_reset() clears it.
void StepEngine::loss_mark(std::int64_t now) {
    last_loss_cut_ms = now;
    last_loss_side = basket_side;
}

// Registers the close as pending before returning it. From then on chaine() holds back everything
// but a resend until no position is left.
StepOrder StepEngine::close_all() {
    fermeture_panier.noter(instant());
    return StepOrder{StepOrder::CloseAll{}};
}

void StepEngine::veto(std::string message) {
    // Logged first because the next line moves the message away.
    journal_core().warn("{}", message);
    lignes_journal_.push_back({"WARN", std::move(message)});
}

// The positions of a pending close are shown gone: once it was sent again, one line says so.
void StepEngine::confirmer(::strategies::commun::FermetureEnAttente& fermeture, std::string_view etiquette,
                           std::string_view ordre) {
    const auto maintenant = instant();
    ::strategies::commun::signaler_fermeture(journal_core(), etiquette, ordre, fermeture.suivre(true, maintenant),
                                             fermeture, 0, maintenant);
}

// Chooses at most one order per tick and returns it with the journal lines gathered on the way.
DecisionStep StepEngine::on_tick(const ScalperStatus& status, const ::strategies::commun::ContexteTick& contexte) {
    DecisionStep decision;
    if (!active) return decision;
    const std::int64_t now = maintenant_ms();
    // Saved before it is overwritten: chaine() compares it with the new count to detect that the
    // basket has just closed.
    const std::int32_t prev = previous_positions;
    previous_positions = status.positions_total;
    // Takes the larger count, so neither source can make the basket look smaller than the other
    // says.
    decision.ordre = chaine(status, now, prev, std::max<std::int64_t>(contexte.comptees, status.positions_total),
                            contexte.entrees_permises);
    // A leg is closed again only when the chain gave no order and no CLOSE_ALL is pending, since
    // that close covers both legs.
    if (!decision.ordre && status.positions_total >= 1 && !fermeture_panier.active())
        decision.ordre = renvoi_jambe(status, now);
    // Empties the buffer, so a line is delivered once.
    decision.lignes_journal = std::exchange(lignes_journal_, {});
    return decision;
}

// The steps run from the most urgent to the least. Returning nothing early is also a decision: it
// blocks the exits and entries further down for this tick.
std::optional<StepOrder> StepEngine::chaine(const ScalperStatus& status, std::int64_t now, std::int32_t prev,
                                            std::int64_t comptees, bool entrees_permises) {
    const double profit = status.profit;

    if (status.balance > 0.0) {
        if (!anchor_balance) {
            anchor_balance = status.balance;
            journal_core().info("💰 [KAVOR STEP] Solde initial ancré pour la session : {:.2f} $", status.balance);
        }
        // Rounds to cents so that binary residue does not blur the limits. The balance is the
        // reference: this replaces the amount that a basket exit added to realized_pnl ahead of
        // the broker's figure, so the gain is not counted twice.
        const double pnl = std::round((status.balance - *anchor_balance) * 100.0) / 100.0;
        objective.pnl_realise = pnl;
        risk_manager.realized_pnl = pnl;
    }

    // The leg may close while the other stays open, so its count is checked rather than the total.
    if (fermeture_achat.active() && status.buy_count.value_or(0) == 0) {
        journal_core().info("✅ [KAVOR STEP DÉBOUCLAGE] Confirmation MT5 : jambe BUY entièrement soldée (buy_count = 0). Verrou levé.");
        confirmer(fermeture_achat, "[KAVOR STEP DÉBOUCLAGE]", "CLOSE_BUY");
    }
    if (fermeture_vente.active() && status.sell_count.value_or(0) == 0) {
        journal_core().info("✅ [KAVOR STEP DÉBOUCLAGE] Confirmation MT5 : jambe SELL entièrement soldée (sell_count = 0). Verrou levé.");
        confirmer(fermeture_vente, "[KAVOR STEP DÉBOUCLAGE]", "CLOSE_SELL");
    }

    if (status.positions_total < 1) {
        confirmer(fermeture_achat, "[KAVOR STEP DÉBOUCLAGE]", "CLOSE_BUY");
        confirmer(fermeture_vente, "[KAVOR STEP DÉBOUCLAGE]", "CLOSE_SELL");
        // Read before confirmer() settles the pending close, because the test below needs to know
        // that one was under way.
        const bool fermeture_en_cours = fermeture_panier.active();
        confirmer(fermeture_panier, "[KAVOR STEP]", "CLOSE_ALL");
        if (prev > 0 || fermeture_en_cours) {
            // Recorded even when the configured pause is 0; the messages alone depend on it.
            last_close_ms = now;
            if (config.post_close_cooldown_seconds > 0) {
                journal_core().info(
                    "⏸️ [KAVOR STEP PAUSE RESPIRATION] Clôture détectée ({} pos -> 0). Pause de respiration activée pour {}s.",
                    prev, config.post_close_cooldown_seconds);
                lignes_journal_.push_back(
                    {"INFO", fmt::format("⏸️ [PAUSE RESPIRATION] Clôture détectée. Temporisation active de {}s pour stabilisation du marché.",
                                         config.post_close_cooldown_seconds)});
            }
            entry_price.reset();
            basket_side.reset();
            basket_open_ms = 0;
            trailing_lock.reset();
            second_bullet_fired = false;
        }
    } else {
        if (fermeture_panier.active()) {
            // The EA may never have taken the close (a later command replaced it in the file).
            const auto maintenant = instant();
            // While the close is still given time to act, nothing else goes out: another command
            // could replace it in the file.
            if (fermeture_panier.suivre(false, maintenant) != ::strategies::commun::FermetureEnAttente::Suivi::a_renvoyer)
                return std::nullopt;
            ::strategies::commun::signaler_renvoi(
                journal_core(),
                fmt::format("⚠️ [KAVOR STEP] CLOSE_ALL sans effet : {} position(s) encore ouverte(s) {:.1f}s après l'envoi. "
                            "Nouvel envoi de CLOSE_ALL.",
                            status.positions_total, secondes(fermeture_panier.depuis(maintenant))),
                fermeture_panier.renvois());
            // Built directly, since close_all() would register a new pending close instead of
            // continuing this one.
            return StepOrder{StepOrder::CloseAll{.renvoi = true}};
        }
        // After a leg close, the status may still show the old legs. A leg closed at 10000 ms
        // holds the rest of the chain until 11500 ms.
        if (now - last_leg_close_ms < 1500) return std::nullopt;
        // 0 means that the opening time is unknown, so the first status with positions that gets
        // here sets it.
        if (basket_open_ms == 0) basket_open_ms = now;
    }

    price_history.push_back({now, status.bid});
    // Keeps 30 minutes (1,800,000 ms). Points are appended in time order, so erasing up to the
    // first recent one removes the old ones; the point just added stays.
    const std::int64_t limite = now - 1'800'000;
    price_history.erase(price_history.begin(),
                        std::find_if(price_history.begin(), price_history.end(),
                                     [limite](const PointPrix& p) { return p.ms >= limite; }));

    Contexte c{.status = status, .comptees = comptees};
    c.now = now;
    // Evaluated ahead of the limits, so the signal also receives prices from ticks that a limit
    // then ends.
    c.signal = evaluate_step_signal(signal_state, status.bid);
    const std::int64_t req = maintenant_ms();
    // A clock before 1970 would wrap to a huge unsigned number, so it gives 0.
    c.req_id = req > 0 ? static_cast<std::uint64_t>(req) : 0;
    // A view into the status text, valid only while the status lives.
    c.texte_m1 = status.m1_trend ? std::string_view(*status.m1_trend) : std::string_view("FLAT");
    c.m1 = lire_tendance(c.texte_m1);
    c.h1 = status.h1_trend ? lire_tendance(*status.h1_trend) : Tendance::plate;
    std::tie(c.haut, c.bas) = range_30m(price_history, status);
    c.pos = position_30m(c.haut, c.bas, status.bid);

    // Refreshed on every pass so that reloaded settings apply to the running session.
    objective.objectif_gain = config.session_profit_target;
    objective.perte_max = std::fabs(config.daily_loss_limit);

    // Counts the floating profit too: 18 realised and 7.5 floating reach a target of 25 before the
    // balance shows it. The profit must be positive, so a losing basket is not closed here.
    if (status.positions_total > 0 && profit > 0.0 && config.session_profit_target > 0.0 &&
        strategies::commun::seuils::atteint(strategies::commun::seuils::Mesure::montant, profit + objective.pnl_realise, config.session_profit_target)) {
        journal_core().info("🏆 [KAVOR STEP FAST-TARGET] Objectif de Session Atteint ({:+.2f}$ >= {:.2f}$). Encaissement immédiat !",
                            profit + objective.pnl_realise, config.session_profit_target);
        record(profit);
        sounds.son_objectif_session(objective.pnl_realise, config.session_profit_target);
        basket_reset();
        return close_all();
    }

    // Target reached while the basket floats at a loss: no target close and nothing opened, but
    // the breaker and every exit still run while the engine waits for the basket to recover.
    bool cible_en_attente = false;
    const auto verdict_objectif = ::gestion_objectif_session::evaluer_objectif_session(objective);
    if (const auto* perte = std::get_if<::gestion_objectif_session::PerteMaxAtteinte>(&verdict_objectif)) {
        // With nothing open there is nothing to close, but the return still bars new entries.
        if (status.positions_total < 1) return std::nullopt;
        journal_core().warn("🛑 [KAVOR STEP] Limite de perte de session atteinte ({:.2f}$ <= -{:.2f}$). CLOSE_ALL !",
                            perte->pnl_realise, perte->perte_max);
        return close_all();
    }
    if (const auto* cible = std::get_if<::gestion_objectif_session::ObjectifAtteint>(&verdict_objectif)) {
        if (status.positions_total < 1) return std::nullopt;
        // Closing now would turn part of the realised gain into a loss, so the basket is left to
        // recover.
        if (profit < 0.0) {
            cible_en_attente = true;
        } else {
            journal_core().info(
                "🏆 [KAVOR STEP] Objectif de Session Atteint ({:.2f}$ >= {:.2f}$) et positions sécurisées ({:+.2f}$). CLOSE_ALL !",
                cible->pnl_realise, cible->objectif_gain, profit);
            sounds.son_objectif_session(profit + cible->pnl_realise, cible->objectif_gain);
            return close_all();
        }
    }

    const KavorScalperConfig vue = vue_scalper(config);
    const auto verdict = risk_manager.check(status, vue);
    if (const auto* disjoncteur = verdict.si<RiskVerdict::Breaker>()) {
        if (status.positions_total < 1) return std::nullopt;
        journal_core().warn("🛑 [KAVOR STEP] Disjoncteur activé ({}). CLOSE_ALL !", disjoncteur->reason);
        return close_all();
    }
    if (const auto* drawdown = verdict.si<RiskVerdict::Drawdown>()) {
        if (status.positions_total < 1) return std::nullopt;
        journal_core().warn("🛑 [KAVOR STEP] Drawdown max dépassé ({:.2f}%). CLOSE_ALL !", drawdown->percent);
        return close_all();
    }
    // A wide spread forbids entries without ending the tick, so the basket exits below still run.
    c.entree_interdite = verdict.est<RiskVerdict::SpreadTooHigh>();

    if (const auto raison = risque::check_basket_exit(trailing_lock, status, vue, mode_vue)) {
        journal_core().info("🎯 [KAVOR STEP] Clôture du panier : {}", *raison);
        risk_manager.realized_pnl += profit;
        // Recorded before the sounds are chosen, because session_verrouillee is read after this
        // trade is counted.
        record(profit);
        if (profit > 0.0) {
            if (objective.session_verrouillee) {
                journal_core().info("🏆 [KAVOR STEP] OBJECTIF ATTEINT ({:+.2f}$) ! Fanfare Jackpot 🎰", objective.pnl_realise);
                sounds.son_objectif_session(objective.pnl_realise, config.session_profit_target);
            } else if (status.positions_total > 1) {
                sounds.son_panier_duo(profit, static_cast<std::uint64_t>(status.positions_total), status.symbol);
            } else {
                sounds.son_trade_gagnant(profit, status.symbol);
            }
        }
        // Must come before basket_reset(), which clears the side to remember.
        if (profit < 0.0) loss_mark(now);
        basket_reset();
        // Restarts the step signal from the closing price, so the old anchor does not count toward
        // the next basket.
        signal_state.reancrer(status.bid);
        return close_all();
    }

    // Exits are tried before the two entry blocks, so a waiting target or a ban on entries does
    // not stop a close.
    if (auto sortie = sorties_panier(c)) return sortie;
    if (cible_en_attente || !entrees_permises) return std::nullopt;
    return entrees(c);
}

// Resends a leg close that had no effect, BUY first. One order leaves per tick, so when BUY is
// resent SELL waits for a later one.
std::optional<StepOrder> StepEngine::renvoi_jambe(const ScalperStatus& status, std::int64_t now) {
    const auto maintenant = instant();
    const auto renvoyer = [&](const char* jambe, std::int32_t restantes,
                              ::strategies::commun::FermetureEnAttente& fermeture, StepOrder ordre) -> std::optional<StepOrder> {
        if (fermeture.suivre(false, maintenant) != ::strategies::commun::FermetureEnAttente::Suivi::a_renvoyer)
            return std::nullopt;
        ::strategies::commun::signaler_renvoi(
            journal_core(),
            fmt::format("⚠️ [KAVOR STEP DÉBOUCLAGE] CLOSE_{} sans effet : jambe {} encore ouverte ({} pos) {:.1f}s après "
                        "l'envoi. Nouvel envoi de CLOSE_{}.",
                        jambe, jambe, restantes, secondes(fermeture.depuis(maintenant)), jambe),
            fermeture.renvois());
        // Restarts the 1500 ms wait in chaine(), giving the resent close time to show in the
        // status.
        last_leg_close_ms = now;
        return ordre;
    };
    if (auto ordre = renvoyer("BUY", status.buy_count.value_or(0), fermeture_achat, StepOrder{StepOrder::CloseBuy{.renvoi = true}}))
        return ordre;
    return renvoyer("SELL", status.sell_count.value_or(0), fermeture_vente, StepOrder{StepOrder::CloseSell{.renvoi = true}});
}

}  // namespace strategies::kavor_step::core
