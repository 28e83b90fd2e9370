/*
 * Decides, for each EA status, whether to close the basket, open one, reinforce it or do nothing.
 * `on_tick` first updates the market, then runs its gates in a fixed order: pending close, session
 * objective, risk limits, basket exit, delays, and finally entry or `tick_panier_ouvert`. The
 * first gate that settles the matter returns. Closes chosen by an exit or a cut are booked at the
 * floating profit and later corrected by `compter_resultat_realise`. Delays use the UTC clock in
 * milliseconds, while the follow-up of a close uses the monotonic clock.
 */
#include "strategies/kavor_scalper/core/scalper_engine.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "commun/journal/journal.hpp"
#include "strategies/commun/seuils.hpp"
#include "strategies/kavor_scalper/indicators/rsi.hpp"

namespace strategies::kavor_scalper::core {

namespace {

using duo_sniper::duo_engine::DuoDecision;
using modes::scalper_brain::EntrySide;
using risk::session_risk_manager::RiskVerdict;

spdlog::logger& journal() {
    static const auto j = ::commun::journal::journal("kavor_trading::strategies::kavor_scalper::core");
    return *j;
}

constexpr std::int64_t pause_apres_coupure_ms = 15000;

}  // namespace

std::string_view nom(PositionDirection direction) {
    return direction == PositionDirection::Long ? "Long" : "Short";
}

RsiZone rsi_zone(double rsi) {
    // Both bounds are strict, so an RSI of exactly 70 or 30 is Neutral.
    if (rsi > 70.0) return RsiZone::Overbought;
    if (rsi < 30.0) return RsiZone::Oversold;
    return RsiZone::Neutral;
}

// The checks run from trend to RSI to spacing, and the first that fails supplies the reason. The
// position count and cap in the structure are not examined here: `on_tick` applies the cap before
// the basket is evaluated.
std::optional<std::string> entry_refusal_reason(const ReinforcementCheck& v) {
    const bool long_ = v.direction == PositionDirection::Long;
    if ((long_ && v.trend == TrendState::Bearish) || (!long_ && v.trend == TrendState::Bullish))
        return "Biais macro contre la direction du panier";
    if ((long_ && v.rsi_zone == RsiZone::Overbought) || (!long_ && v.rsi_zone == RsiZone::Oversold))
        return "RSI en zone extrême — pullback trop risqué";
    // While the ATR is still collecting its seed ranges there is no reading, and the fixed spacing
    // applies even with `use_atr_dca` on.
    const double ecart = v.use_atr_dca && v.atr ? v.atr->atr_spacing : v.fixed_spacing;
    // A pullback of exactly the spacing, as the EA's prices show it, is enough.
    if (strategies::commun::seuils::sous(strategies::commun::seuils::Mesure::prix, std::fabs(v.price - v.entry_price), ecart))
        return "Pullback insuffisant — attendre un recul plus marqué";
    return std::nullopt;
}

std::optional<std::string> structural_cut_reason(PositionDirection direction, double price, double profit,
                                                 double ema21, const Candle& newest) {
    // Price, candle close and loss must all agree. For a short with the EMA at 2000.00, a price of
    // 2000.31, a close of 2000.10 and a profit of -1.80 cut the basket; a price of 2000.20 stays
    // inside the 0.3 margin and does not.
    if (direction == PositionDirection::Short) {
        if (price > ema21 + 0.3 && newest.close > ema21 && profit <= -1.8)
            return fmt::format("Vraie Rupture M1 sur EMA 21 ({:.2f} > {:.2f}) | PnL: {:.2f}$", price, ema21, profit);
    } else if (price < ema21 - 0.3 && newest.close < ema21 && profit <= -1.8) {
        return fmt::format("Vraie Rupture M1 sous EMA 21 ({:.2f} < {:.2f}) | PnL: {:.2f}$", price, ema21, profit);
    }
    return std::nullopt;
}

// `config` is declared before `objective` and `mode_`, so it is already built when their
// initialisers read it; `config_run` has been moved from by then. The clock is kept as a pointer
// and must outlive the engine.
ScalperEngine::ScalperEngine(KavorScalperConfig config_run, const ::commun::temps::Horloge& horloge)
    : config(std::move(config_run)),
      objective(gestion_objectif_session::ObjectifSession::nouvelle(config.session_profit_target,
                                                                    std::fabs(config.daily_loss_limit))),
      horloge_(&horloge),
      mode_(risk::session_risk_manager::lire_mode_scalper(config.trading_mode)) {
    journal().info("🚀 [KAVOR SCALPER CORE] Initialisation avec Magic={}", config.magic_number);
}

void ScalperEngine::load_startup_payload(ScalperStartupPayload payload) {
    journal().info("📥 [KAVOR SCALPER CORE] Chargement startup payload : M15={} | M5={} | M1={}",
                   payload.m15_history.size(), payload.m5_history.size(), payload.m1_history.size());
    market.load_histories(std::move(payload.m15_history), std::move(payload.m5_history),
                          std::move(payload.m1_history));
}

std::int64_t ScalperEngine::maintenant_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(horloge_->maintenant_utc().time_since_epoch())
        .count();
}

// Clears what ties the engine to a basket. Without an entry price and a direction,
// `tick_panier_ouvert` neither reinforces nor cuts.
void ScalperEngine::reinitialiser_panier() {
    lock.reset();
    entry_price.reset();
    direction.reset();
}

ScalperOrder ScalperEngine::marquer_fermeture() {
    // Noting the close makes the following ticks wait in `suivre` until the EA shows no position,
    // so the same basket is not closed and booked twice.
    fermeture_.noter(horloge_->maintenant_monotone());
    return ScalperOrder::CloseAll{};
}

ScalperOrder ScalperEngine::fermer_panier() {
    reinitialiser_panier();
    return marquer_fermeture();
}

void ScalperEngine::enregistrer_sortie_panier(const ScalperStatus& status, std::int64_t maintenant) {
    const double profit = status.profit;
    risk.realized_pnl += profit;
    // Remembers what has been booked for this basket, so that `compter_resultat_realise` adds just
    // the difference once the real result is known.
    compte_panier_ = compte_panier_.value_or(0.0) + profit;
    gestion_objectif_session::enregistrer_trade_session(objective, profit);
    if (profit > 0.0) {
        // Tested after the trade is registered, so a win that leaves the session locked gets the
        // session cue in place of the ordinary winning cue. A profit of exactly zero plays nothing
        // and starts no pause.
        if (objective.session_verrouillee) {
            journal().info("🏆 [SCALPER CORE] OBJECTIF DE SESSION ATTEINT ({:+.2f}$) ! Fanfare Jackpot 🎰", objective.pnl_realise);
            sounds.son_objectif_session(objective.pnl_realise, config.session_profit_target);
        } else if (status.positions_total <= 1) {
            sounds.son_trade_gagnant(profit, status.symbol);
        } else {
            sounds.son_panier_duo(profit, static_cast<std::uint64_t>(status.positions_total), status.symbol);
        }
    } else if (profit < 0.0) {
        last_cut_ms = maintenant;
    }
}

void ScalperEngine::enregistrer_coupure(const ScalperStatus& status, std::int64_t maintenant) {
    risk.realized_pnl += status.profit;
    compte_panier_ = compte_panier_.value_or(0.0) + status.profit;
    gestion_objectif_session::enregistrer_trade_session(objective, status.profit);
    // Unlike an ordinary exit, a cut starts the pause whatever the sign of the profit.
    last_cut_ms = maintenant;
}

void ScalperEngine::compter_resultat_realise(double realise) {
    // The amount is taken and cleared in one step, so a later result cannot be compared with this
    // basket's figure.
    const std::optional<double> compte = std::exchange(compte_panier_, std::nullopt);
    if (!compte) {
        risk.realized_pnl += realise;
        gestion_objectif_session::enregistrer_trade_session(objective, realise);
        // This close was not booked by the engine, so its full result is counted here, and a loss
        // starts the same pause as one the engine decided.
        if (realise < 0.0) last_cut_ms = maintenant_ms();
        return;
    }
    // If -2.00 was booked at the decision and -2.30 was realised, only -0.30 is added. The trade
    // itself was registered earlier, so the result is adjusted directly and the objective
    // evaluated again.
    const double ecart = realise - *compte;
    if (ecart == 0.0) return;
    risk.realized_pnl += ecart;
    objective.pnl_realise += ecart;
    (void)gestion_objectif_session::evaluer_objectif_session(objective);
}

std::optional<ScalperOrder> ScalperEngine::on_tick(ScalperStatus status, strategies::commun::ContexteTick contexte) {
    const std::int32_t n = status.positions_total;
    // Done before any gate can return, so the M1 candles keep following the price during a pending
    // close or a pause. The status is copied because the rest of the tick still reads it.
    market.push_status(status);
    const std::int64_t maintenant = maintenant_ms();
    const auto instant = horloge_->maintenant_monotone();
    // Positions shown, and those asked for that the EA has not shown yet.
    const std::int64_t comptees = std::max<std::int64_t>(contexte.comptees, n);
    entrees_permises_ = contexte.entrees_permises;

    // A CLOSE_ALL still being carried out: the positions it shows were recorded and cued already.
    const auto suivi_fermeture = fermeture_.suivre(n <= 0, instant);
    strategies::commun::signaler_fermeture(journal(), "[SCALPER CORE]", "CLOSE_ALL", suivi_fermeture, fermeture_, n,
                                           instant);
    // Waiting and resending both end the tick here. With no close pending, or one just confirmed,
    // the tick goes on to the normal decisions.
    switch (suivi_fermeture) {
        case strategies::commun::FermetureEnAttente::Suivi::en_attente: return std::nullopt;
        case strategies::commun::FermetureEnAttente::Suivi::a_renvoyer:
            return ScalperOrder::CloseAll{.renvoi = true};
        case strategies::commun::FermetureEnAttente::Suivi::aucune:
        case strategies::commun::FermetureEnAttente::Suivi::confirmee: break;
    }

    // 2. Flat reset. An entry the EA has not executed yet keeps its basket, so that the engine
    // neither forgets to reinforce it nor opens a second one.
    if (n <= 0) {
        lock.reset();
        if (comptees <= 0) reinitialiser_panier();
    }

    // 3. Session objective.
    objective.objectif_gain = config.session_profit_target;
    objective.perte_max = std::fabs(config.daily_loss_limit);
    const auto verdict_objectif = gestion_objectif_session::evaluer_objectif_session(objective);
    if (const auto* atteint = std::get_if<gestion_objectif_session::ObjectifAtteint>(&verdict_objectif)) {
        // Once the objective is reached, a flat account gets no order, which also blocks new
        // entries. The loss limit, breaker and drawdown below do the same.
        if (n <= 0) return std::nullopt;
        journal().info("🏆 [SCALPER CORE] Objectif de Session Atteint ({:.2f}$ >= {:.2f}$). Clôture de sécurité CLOSE_ALL !",
                       atteint->pnl_realise, atteint->objectif_gain);
        sounds.son_objectif_session(atteint->pnl_realise, atteint->objectif_gain);
        // Closes made by these guards book nothing: `compte_panier_` is left untouched, so
        // `compter_resultat_realise` counts the whole result when no amount was already pending.
        // The entry price and direction remain until the flat reset.
        return marquer_fermeture();
    }
    if (const auto* perte = std::get_if<gestion_objectif_session::PerteMaxAtteinte>(&verdict_objectif)) {
        if (n <= 0) return std::nullopt;
        journal().warn("🛑 [SCALPER CORE] Limite de perte de session atteinte ({:.2f}$ <= -{:.2f}$). Clôture d'urgence CLOSE_ALL !",
                       perte->pnl_realise, perte->perte_max);
        return marquer_fermeture();
    }

    // 4. Circuit breaker.
    bool spread_trop_eleve = false;
    const RiskVerdict verdict_risque = risk.check(status, config);
    if (const auto* disjoncteur = verdict_risque.si<RiskVerdict::Breaker>()) {
        if (n <= 0) return std::nullopt;
        journal().warn("🛑 [SCALPER CORE] Disjoncteur activé ({}). Clôture d'urgence CLOSE_ALL !", disjoncteur->reason);
        return marquer_fermeture();
    }
    if (const auto* baisse = verdict_risque.si<RiskVerdict::Drawdown>()) {
        if (n <= 0) return std::nullopt;
        journal().warn("🛑 [SCALPER CORE] Drawdown max dépassé ({:.2f}%). Clôture d'urgence CLOSE_ALL !", baisse->percent);
        return marquer_fermeture();
    }
    if (const auto* spread = verdict_risque.si<RiskVerdict::SpreadTooHigh>()) {
        journal().debug("⚠️ [SCALPER CORE] Spread trop élevé ({:.1f} pts), nouvelles entrées en pause.", spread->spread);
        // A wide spread does not end the tick, because the basket exit below must still be able to
        // run; the flag stops entries and reinforcements further down.
        spread_trop_eleve = true;
    }

    // 5. Basket exit.
    if (auto raison = risk::session_risk_manager::check_basket_exit(lock, status, config, mode_)) {
        journal().info("🎯 [SCALPER CORE] Clôture du panier : {}", *raison);
        enregistrer_sortie_panier(status, maintenant);
        return fermer_panier();
    }

    // 6. Minimum gap between orders.
    if (maintenant - last_entry_ms < std::max<std::int64_t>(config.cooldown_seconds, 1) * 1000) return std::nullopt;

    // 7. Pause after a cut.
    if (maintenant - last_cut_ms < pause_apres_coupure_ms) {
        // The added 1 avoids showing zero: a cut at 100000 ms seen at 112500 ms leaves 2500 ms,
        // shown as 3 s.
        journal().debug("⏳ [SCALPER CORE] Pause post-coupure active (reste {}s)...",
                        (last_cut_ms + pause_apres_coupure_ms - maintenant) / 1000 + 1);
        return std::nullopt;
    }

    // 8. Basket cap.
    const std::uint64_t plafond = config.duo_sniper_mode ? 2 : config.max_basket_size;

    // 9. Flat (no position shown, none on its way).
    if (n == 0 && comptees == 0) {
        if (spread_trop_eleve) return std::nullopt;
        if (!entrees_permises_) return std::nullopt;
        const auto cote = modes::scalper_brain::decide_entry(wave, market, config, mode_);
        if (!cote) return std::nullopt;
        // The tick's time serves as the request id. Orders are at least one second apart, so two
        // entries get different ids as long as the UTC clock moves forward.
        const auto req_id = static_cast<std::uint64_t>(maintenant);
        const bool achat = *cote == EntrySide::Buy;
        journal().info("{} [SCALPER CORE] Signal Initial {} (Vol={:.2f})", achat ? "🟢" : "🔴",
                       modes::scalper_brain::texte_side(*cote), config.lot_size);
        modes::scalper_brain::update_wave_pause(wave, status.timestamp, *cote, config.max_wave_consecutive_trades,
                                                config.wave_pause_enabled);
        // This is the quoted price at the decision, not the broker's fill. Later spacing checks
        // compare it with a price from the same side of the quote.
        entry_price = achat ? status.ask : status.bid;
        direction = achat ? PositionDirection::Long : PositionDirection::Short;
        last_entry_ms = maintenant;
        if (achat) return ScalperOrder::Buy{config.lot_size, req_id};
        return ScalperOrder::Sell{config.lot_size, req_id};
    }

    // 10. Basket open: the cap counts the positions on their way; nothing is added before the EA shows
    // the basket.
    if (n <= 0) return std::nullopt;
    // With a cap of 3, two positions shown and one on its way already fill the basket. The cast is
    // sound because `comptees` is at least `n`, which is positive here.
    if (static_cast<std::uint64_t>(comptees) >= plafond || spread_trop_eleve) return std::nullopt;
    return tick_panier_ouvert(status, maintenant, plafond);
}

std::optional<ScalperOrder> ScalperEngine::tick_panier_ouvert(const ScalperStatus& status, std::int64_t maintenant,
                                                              std::uint64_t plafond) {
    const std::uint64_t n = static_cast<std::uint64_t>(status.positions_total);
    const std::vector<double> clotures_m1 = closes(market.m1);

    std::optional<AtrReading> lecture_atr;
    // Two closes are needed because the true range uses the close before the newest candle. The
    // update precedes the early returns, so the ATR also advances on a basket this engine did not
    // open.
    if (clotures_m1.size() >= 2) {
        lecture_atr = update_atr(atr, clotures_m1[clotures_m1.size() - 2], market.m1.back().high, market.m1.back().low);
    }

    // Not opened by this engine (restart, manual trades): left to the exits.
    if (!entry_price || !direction) return std::nullopt;
    // A later, shorter start-up history may leave too few candles for the indicators below.
    if (clotures_m1.size() < 25) return std::nullopt;

    const PositionDirection sens = *direction;
    const bool long_ = sens == PositionDirection::Long;
    // The dereferences from here on depend on the minimum of 25 candles checked above; EMA 21
    // alone needs 21 closes.
    const double rsi = *indicators::rsi::rsi_scalper(clotures_m1, 14);
    const RsiZone zone = rsi_zone(rsi);
    // With too little M5 or M15 history the trend is Mixed, which `entry_refusal_reason` does not
    // refuse in either direction.
    const TrendState tendance = market.m5.size() >= 22 && market.m15.size() >= 22
                                    ? macro_trend(closes(market.m5), closes(market.m15))
                                    : TrendState::Mixed;

    const double prix = long_ ? status.ask : status.bid;
    const auto refus = entry_refusal_reason(ReinforcementCheck{*entry_price, prix, n, plafond, config.dca_fixed_spacing_pts,
                                                               lecture_atr, tendance, zone, sens, config.use_atr_dca});
    // Stricter than the 30/70 zones and turned the favourable way: a long looks for an RSI below
    // 25, a short for one above 75.
    const bool rsi_extreme = long_ ? rsi < 25.0 : rsi > 75.0;

    const EmaPair emas = ema_8_21(clotures_m1);
    const double e8 = *emas.ema8;
    const double e21 = *emas.ema21;
    const Candle& bougie = market.m1.back();
    const double etendue = bougie.high - bougie.low;

    bool rejet_confirme = true;
    if (config.rebound_confirmation_required) {
        // A range this small says nothing about rejection, and leaving early also avoids dividing
        // by zero on a flat candle.
        if (etendue <= 0.05) {
            rejet_confirme = false;
        } else if (!long_) {
            // A bearish candle confirms a short by itself; otherwise the upper wick must fill 40%
            // of the range. Open 10.0, close 10.2, high 10.6 and low 9.9 give 0.4 / 0.7, about
            // 0.57, which confirms. Longs mirror this with the lower wick.
            rejet_confirme = bougie.open > bougie.close || (bougie.high - std::max(bougie.open, bougie.close)) / etendue >= 0.4;
        } else {
            rejet_confirme = bougie.close > bougie.open || (std::min(bougie.open, bougie.close) - bougie.low) / etendue >= 0.4;
        }
    }

    if (config.smart_structural_cut) {
        // Evaluated before either reinforcement path, so a basket whose structure has broken is
        // closed rather than enlarged on the same tick.
        if (auto raison = structural_cut_reason(sens, prix, status.profit, e21, bougie)) {
            journal().info("⚡ [COUPURE INTELLIGENTE EMA 21] {}", *raison);
            enregistrer_coupure(status, maintenant);
            return fermer_panier();
        }
    }

    bool structure_cassee = false;
    if (config.structural_early_cut && !config.smart_structural_cut) {
        const double c = bougie.close;
        // For a long entered at 2000, a close of 1999.4 breaks the structure if it is also below
        // EMA 8; 1999.6 is within the 0.5 margin.
        structure_cassee = long_ ? (c < e8 && c < *entry_price - 0.5) : (c > e8 && c > *entry_price + 0.5);
    }

    if (config.duo_sniper_mode) {
        // The spacing refusal is an input here rather than a stop, so the duo engine can still
        // answer with a cut when reinforcement is refused. A Reinforce decision falls through to
        // the shared order code below; any other decision returns.
        const DuoDecision decision = duo_sniper::duo_engine::evaluate_duo(duo, status.profit, rsi_extreme, !refus,
                                                                          rejet_confirme, structure_cassee);
        if (decision.est<DuoDecision::Reinforce>()) {
            journal().info("🛡️ [DUO SNIPER RENFORT #2] Faux bruit validé (Écart ATR + Mèche Rejet). Direction: {}", nom(sens));
        } else if (const auto* coupure = decision.si<DuoDecision::StructuralCut>()) {
            journal().info("⚡ [DUO SNIPER COUPURE STRUCTURELLE] {}", coupure->reason);
            enregistrer_coupure(status, maintenant);
            return fermer_panier();
        } else if (const auto* crash = decision.si<DuoDecision::CrashCut>()) {
            journal().info("🛑 [DUO SNIPER CRASH CUT] {}", crash->reason);
            enregistrer_coupure(status, maintenant);
            return fermer_panier();
        } else {
            return std::nullopt;
        }
    } else {
        if (refus) return std::nullopt;
        journal().info("🛡️ [DCA GUARDIAN] Renfort #{}/{} autorisé (Écart validé) ! Direction: {}", n + 1, config.max_basket_size,
                       nom(sens));
    }

    // 14. Reinforcement (the wave counter only counts initial entries).
    if (!entrees_permises_) return std::nullopt;
    // The reference moves to the latest entry: a long opened at 2000 and reinforced at 1992
    // measures its next spacing from 1992. Forbidden entries return just before this point, after
    // the cuts, so the stored price and time change only when an order is sent.
    entry_price = prix;
    last_entry_ms = maintenant;
    const auto req_id = static_cast<std::uint64_t>(maintenant);
    if (long_) return ScalperOrder::Buy{config.lot_size, req_id};
    return ScalperOrder::Sell{config.lot_size, req_id};
}

}  // namespace strategies::kavor_scalper::core
