// Exits of an open basket: leg cash-ins of a hedged basket, the grouped exit, the time exits, the
// release of a hedge lock stuck in loss, and the exits of a single position.

#include <algorithm>
#include <cmath>

#include "strategies/commun/seuils.hpp"
#include "strategies/kavor_step/core/step_engine.hpp"
#include "strategies/kavor_step/core/step_engine_interne.hpp"

namespace strategies::kavor_step::core {

namespace {

// Only the log lines use whole seconds, rounded toward zero so 1999 ms prints as 1; the decisions
// compare milliseconds.
std::int64_t secondes(std::int64_t ms) { return ms / 1000; }

}  // namespace

// Tests the exits in a fixed order and returns the first that matches, or nullopt when the basket
// stays open. Whole-basket exits go through `fermer`; a leg cash-in returns its own order and
// leaves the basket running on the other side. No open position matches nothing.
std::optional<StepOrder> StepEngine::sorties_panier(const Contexte& c) {
    const ScalperStatus& st = c.status;
    const double profit = st.profit;
    const std::int64_t now = c.now;

    // Every whole-basket exit ends the same way.
    const auto fermer = [&](bool perte) {
        // The caller chooses `perte`; it is not the sign of the profit. The anti-stagnation exit
        // passes false even at -0.10, so a near-breakeven close leaves no loss mark.
        if (perte) loss_mark(now);
        basket_reset();
        signal_state.reancrer(st.bid);
        return close_all();
    };

    if (st.positions_total > 1) {
        // A missing count reads as 0, so `deux_jambes` is false and the pair exits and the lock
        // release are skipped. The quick exit still works, as it needs only the total profit.
        const std::int32_t buy_n = st.buy_count.value_or(0);
        const std::int32_t sell_n = st.sell_count.value_or(0);
        const double buy_pnl = st.buy_profit.value_or(0.0);
        const double sell_pnl = st.sell_profit.value_or(0.0);
        const bool deux_jambes = buy_n > 0 && sell_n > 0;
        const double pente = c.signal.ema21_slope;
        const bool conservateur = modes_.sortie == SortieDuo::conservatrice;

        if (conservateur && deux_jambes) {
            // The configured amount is held between 0.15 and 0.20: 0.05 becomes 0.15 and 1.00
            // becomes 0.20.
            const double seuil = std::min(std::max(config.basket_tp_amount, 0.15), 0.2);
            if (strategies::commun::seuils::atteint(strategies::commun::seuils::Mesure::montant, profit, seuil)) {
                journal_core().info("🎯 [KAVOR STEP {}] Sortie Gagnante Groupée / Hedging ({:+.2f}$ >= +{:.2f}$). CLOSE_ALL !",
                                    "CONSERVATEUR GROUPÉ", profit, seuil);
                risk_manager.realized_pnl += profit;
                record(profit);
                sounds.son_panier_duo(profit, static_cast<std::uint64_t>(st.positions_total), st.symbol);
                return fermer(false);
            }
        }

        if (!conservateur && deux_jambes) {
            // The leg's target grows with its position count but never drops below the basket
            // amount or 0.15. Three BUY at 0.10 each with a basket amount of 0.20 give 0.30.
            const double buy_thr = std::max(std::max(static_cast<double>(buy_n) * config.target_profit_min, config.basket_tp_amount), 0.15);
            const double sell_thr = std::max(std::max(static_cast<double>(sell_n) * config.target_profit_min, config.basket_tp_amount), 0.15);

            const bool hausse = c.m1 == Tendance::hausse || pente >= 0.04;
            // A BUY leg is kept while the rise goes on and the price still has room. With M1 up, a
            // slope of 0.03 and `c.pos` 0.6 the leg stays; at 0.8 it may be cashed. With M1 flat,
            // 0.03 is under 0.04 and holds nothing back.
            const bool hausse_en_cours = hausse && pente >= 0.025 && c.pos < 0.8;
            // While a BUY close is still marked active, no second one is decided here. From
            // `c.pos` 0.75 up, one position's minimum target is enough for the whole leg, 0.10
            // instead of 0.30 in the example above.
            if (!fermeture_achat.active() && !hausse_en_cours &&
                (strategies::commun::seuils::atteint(strategies::commun::seuils::Mesure::montant, buy_pnl, buy_thr) ||
                 (c.pos >= 0.75 && strategies::commun::seuils::atteint(strategies::commun::seuils::Mesure::montant, buy_pnl, config.target_profit_min)))) {
                journal_core().info("🎯 [KAVOR STEP DÉBOUCLAGE AGRESSIF] Encaissement de la jambe BUY ({:+.2f}$ >= +{:.2f}$). CLOSE_BUY !",
                                    buy_pnl, buy_thr);
                sounds.son_trade_gagnant(buy_pnl, st.symbol);
                last_leg_close_ms = now;
                fermeture_achat.noter(instant());
                // The SELL positions are what remains, so the basket now counts as a SELL one.
                // `basket_open_ms` is not touched here: the time exits go on counting from the
                // basket's opening.
                basket_side = StepSide::Sell;
                // `renvoi` keeps its default false, which makes the starter record this leg's
                // trade; the engine therefore calls no `record` here.
                return StepOrder{StepOrder::CloseBuy{}};
            }

            const bool baisse = c.m1 == Tendance::baisse || pente <= -0.04;
            const bool baisse_en_cours = baisse && pente <= -0.025 && c.pos > 0.2;
            // Mirror of the BUY test, with the low quarter of `c.pos` as the easier zone. BUY is
            // tested first, so when both legs qualify on one tick only BUY goes out and SELL waits
            // for a later tick.
            if (!fermeture_vente.active() && !baisse_en_cours &&
                (strategies::commun::seuils::atteint(strategies::commun::seuils::Mesure::montant, sell_pnl, sell_thr) ||
                 (c.pos <= 0.25 && strategies::commun::seuils::atteint(strategies::commun::seuils::Mesure::montant, sell_pnl, config.target_profit_min)))) {
                journal_core().info("🎯 [KAVOR STEP DÉBOUCLAGE AGRESSIF] Encaissement de la jambe SELL ({:+.2f}$ >= +{:.2f}$). CLOSE_SELL !",
                                    sell_pnl, sell_thr);
                sounds.son_trade_gagnant(sell_pnl, st.symbol);
                last_leg_close_ms = now;
                fermeture_vente.noter(instant());
                basket_side = StepSide::Buy;
                return StepOrder{StepOrder::CloseSell{}};
            }
        }

        // Multiplying seconds by 500 gives half the stagnation delay in milliseconds: 60 gives 30
        // s, and anything under 10 counts as 10 and gives 5 s. This exit serves both modes and
        // baskets with a single side.
        const std::int64_t delai_rapide = std::max<std::int64_t>(config.anti_stagnation_seconds, 10) * 500;
        if (basket_open_ms > 0 && profit >= 0.05 && now - basket_open_ms >= delai_rapide) {
            journal_core().info("⏱️ [KAVOR STEP PANIER / DUO] Sortie rapide de sécurisation ({:+.2f}$) après {}s !", profit,
                                secondes(now - basket_open_ms));
            record(profit);
            return fermer(false);
        }

        // The sign in the settings does not matter: 2 and -2 both give a limit of -2.00.
        const double seuil_verrou = -std::fabs(config.hedge_verrou_loss_threshold);
        // Age and loss must both be reached. With 120 s and a limit of -2.00, a hedge 130 s old at
        // -2.30 is released, while one at -1.50 stays locked.
        if (deux_jambes && hedge_ms > 0 && now - hedge_ms >= std::max<std::int64_t>(config.hedge_verrou_seconds, 10) * 1000 &&
            strategies::commun::seuils::au_plus(strategies::commun::seuils::Mesure::montant, profit, seuil_verrou)) {
            journal_core().warn("🔓 [DÉGAGEMENT DE VERROU] Hedge 1:1 figé depuis {}s ! PnL {:+.2f}$ <= {:+.2f}$. CloseAll de libération.",
                                secondes(now - hedge_ms), profit, seuil_verrou);
            risk_manager.realized_pnl += profit;
            record(profit);
            sounds.son_trade_gagnant(profit, st.symbol);
            return fermer(true);
        }
        // A basket of several positions stops here, so the single-position rules below never apply
        // to it.
        return std::nullopt;
    }

    // This also covers the last leg of a former hedge, whose age still runs from the basket's
    // opening.
    if (st.positions_total == 1 && basket_open_ms > 0) {
        const std::int64_t age = now - basket_open_ms;
        // Tested before the loss cut, so a small loss leaves without a loss mark. With delays of
        // 60 s and 90 s, a position at -0.10 closes here at 60 s, while one at -0.40 waits for the
        // cut at 90 s.
        if (age >= std::max<std::int64_t>(config.anti_stagnation_seconds, 10) * 1000 && profit >= -0.15) {
            journal_core().info("⏱️ [KAVOR STEP ANTI-STAGNATION] Position active depuis {}s. Sortie propre à micro-breakeven ({:+.2f}$) !",
                                secondes(age), profit);
            record(profit);
            return fermer(false);
        }
        if (age >= std::max<std::int64_t>(config.anti_piege_seconds, 15) * 1000 && profit < 0.0) {
            journal_core().warn(
                "🛡️ [KAVOR STEP ANTI-PIÈGE] Coupure de sécurité : trade en négatif depuis {}s ({:+.2f}$). Libération du capital !",
                secondes(age), profit);
            record(profit);
            return fermer(true);
        }
        // The money stop has no minimum age, so it catches a fast loss before either delay has run
        // out.
        const double stop_unitaire = -std::fabs(config.single_pos_sl_amount);
        if (strategies::commun::seuils::au_plus(strategies::commun::seuils::Mesure::montant, profit, stop_unitaire)) {
            journal_core().warn("🛑 [KAVOR STEP SL UNITAIRE] Perte maximale sur 1 position atteinte ({:+.2f}$ <= {:+.2f}$). Clôture d'urgence.",
                                profit, stop_unitaire);
            record(profit);
            return fermer(true);
        }
    }
    return std::nullopt;
}

}  // namespace strategies::kavor_step::core
