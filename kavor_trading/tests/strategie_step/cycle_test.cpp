// Lifecycle, session anchor and P&L, the position count bookkeeping, the objective, the breaker and
// the basket exit through the scalper-shaped view.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "banc_step.hpp"

namespace {

using namespace banc_step;
using strategies::kavor_step::core::clamp_buffer;
using strategies::kavor_step::core::PointPrix;
using strategies::kavor_step::core::range_30m;
using strategies::kavor_step::core::vue_scalper;

// Runs on a bare engine, because Banc calls start() in its constructor and could not show the
// state before it. A floating loss of 9.0 is beyond the default basket stop of -6.0, so the
// missing order comes from the engine being inactive. The position count and the anchor must stay
// untouched as well.
TEST(StepEngineCycle, InactiveEngineDecidesNothingAndKeepsItsStateAcrossRestart) {
    commun::journal::CaptureJournal capture;
    commun::temps::HorlogeManuelle horloge(commun::temps::InstantUtc{} + std::chrono::milliseconds(depart_ms));
    KavorStepConfig c;
    c.magic_number = 4242;
    // The capture has to exist before the engine, since the line checked next is logged during
    // construction.
    StepEngine moteur(c, horloge);
    EXPECT_TRUE(capture.contient(" INFO kavor_trading::strategies::kavor_step::core: 🚀 [KAVOR STEP CORE] Initialisation avec Magic=4242"));
    EXPECT_FALSE(moteur.on_tick(statut(1, -9.0)).ordre);
    EXPECT_EQ(moteur.previous_positions, 0);
    EXPECT_FALSE(moteur.anchor_balance);

    moteur.start();
    auto s = statut();
    s.balance = 500.0;
    // The first active tick anchors the session at 500.0, the figure the last assertion counts
    // from.
    moteur.on_tick(s);
    moteur.stop();
    EXPECT_TRUE(capture.contient("[KAVOR STEP] Moteur arrêté."));
    s.balance = 800.0;
    s.positions_total = 3;
    EXPECT_FALSE(moteur.on_tick(s).ordre);
    EXPECT_EQ(moteur.previous_positions, 0);
    // One entry, from the active tick: a stopped engine records neither the price nor the count of
    // 3 positions.
    EXPECT_EQ(moteur.price_history.size(), 1u);

    moteur.start();
    moteur.on_tick(s);
    // The anchor survives a stop and a start, so the result is 800.0 - 500.0 = 300.0. Anchoring
    // again at 800.0 would give 0.0 and lose the gains made before the restart.
    EXPECT_EQ(moteur.anchor_balance, 500.0);
    EXPECT_DOUBLE_EQ(moteur.objective.pnl_realise, 300.0);
}

// The loss limit is held as a magnitude: -15.0 in the settings becomes 15.0 here, and the reload
// test shows that a limit written as 2.0 stays 2.0. The engine is const because construction alone
// must set these values, without start() or a tick.
TEST(StepEngineCycle, ConstructionTakesTheObjectiveFromTheSettings) {
    commun::temps::HorlogeManuelle horloge;
    KavorStepConfig c;
    c.session_profit_target = 10.0;
    c.daily_loss_limit = -15.0;
    const StepEngine moteur(c, horloge);
    EXPECT_EQ(moteur.objective.objectif_gain, 10.0);
    EXPECT_EQ(moteur.objective.perte_max, 15.0);
    EXPECT_FALSE(moteur.active);
    EXPECT_EQ(moteur.signal_state.min_anchor_distance, c.step_distance_points);
}

// The range merges the recorded prices with the status's own extremes and keeps the wider bound on
// either side. With prices 104.0 and 99.5 against 105.0 and 100.0, the high comes from the status
// and the low from the history. With neither source the result is the pair 0.0, 0.0, which callers
// must not take for a real range.
TEST(StepEngineCycle, RangeAndBufferHelpers) {
    auto s = statut();
    s.m1_high_30 = 105.0;
    s.m1_low_30 = 100.0;
    EXPECT_EQ(range_30m({{1, 104.0}, {2, 99.5}}, s), std::make_pair(105.0, 99.5));
    EXPECT_EQ(range_30m({{1, 101.0}}, statut()), std::make_pair(101.0, 101.0));
    EXPECT_EQ(range_30m({}, statut()), std::make_pair(0.0, 0.0));
    // The two bounds are judged separately: the unset high falls back to the recorded 103.0 while
    // the status's low of 100.0 still counts.
    s.m1_high_30 = 0.0;  // 0.0 is "not set" too
    EXPECT_EQ(range_30m({{1, 103.0}}, s), std::make_pair(103.0, 100.0));

    // The first argument is raised to the second, then capped at 2.5. The cap has to come last:
    // std::clamp has undefined behaviour when its lower bound exceeds the upper one, which is the
    // situation of the 3.0 case below.
    EXPECT_EQ(clamp_buffer(0.3, 0.8), 0.8);
    EXPECT_EQ(clamp_buffer(1.6, 0.8), 1.6);
    EXPECT_EQ(clamp_buffer(4.0, 0.8), 2.5);
    EXPECT_EQ(clamp_buffer(0.1, 3.0), 2.5);  // a configured bound above the cap is capped
}

// One bench goes through the whole list, so the order of the rows matters. The first row sets the
// anchor at 1000.0, and the rows with a balance of 0.0 or below must keep the 3.46 of the row
// before them instead of reading as a huge loss. Results are rounded to cents: 999.994 gives
// -0.006, hence -0.01. The halves use eighths such as 1000.125, which binary floating point holds
// exactly, so they are true ties.
TEST(StepEngineCycle, SessionAnchorAndPnlFromTheBalance) {
    Banc b;
    const std::vector<std::pair<double, double>> suite{{1000.0, 0.0}, {1003.456, 3.46}, {0.0, 3.46}, {-5.0, 3.46},
                                                       {999.994, -0.01},
                                                       // Halves go away from zero.
                                                       {1000.125, 0.13}, {999.875, -0.13}, {997.5, -2.5}};
    for (const auto& [solde, pnl] : suite) {
        auto s = statut();
        s.balance = solde;
        b.tick(s);
        EXPECT_DOUBLE_EQ(b.moteur.objective.pnl_realise, pnl) << solde;
        // The objective and the risk manager must hold the same realized figure, since both
        // compare it with limits of their own.
        EXPECT_DOUBLE_EQ(b.moteur.risk_manager.realized_pnl, pnl) << solde;
    }
    EXPECT_EQ(b.moteur.anchor_balance, 1000.0);
    const auto lignes = b.capture.lignes();
    // Eight ticks went by but the anchor line is written once, so later balances do not move the
    // anchor.
    EXPECT_EQ(std::count_if(lignes.begin(), lignes.end(),
                            [](const std::string& l) { return l.find("Solde initial ancré") != std::string::npos; }),
              1);
    EXPECT_TRUE(b.capture.contient("💰 [KAVOR STEP] Solde initial ancré pour la session : 1000.00 $"));
}

// The end of a basket is inferred from the count falling from 2 to 0 between two statuses, whoever
// closed it. It clears what belongs to the basket and stamps the closing time even when the pause
// is 0; a pause of 0 merely silences the announcement.
TEST(StepEngineCycle, BasketEndStartsTheBreathingPause) {
    struct Cas {
        std::int64_t pause;
        bool ligne;
    };
    for (const auto& c : std::vector<Cas>{{8, true}, {0, false}}) {
        KavorStepConfig config;
        config.post_close_cooldown_seconds = c.pause;
        Banc b(config);
        // Gives the engine a previous count of 2; without it the flat status below would not be a
        // change.
        b.tick(statut(2, 0.0));
        b.panier_ouvert(StepSide::Buy, 100.0);
        b.moteur.second_bullet_fired = true;
        b.moteur.hedge_ms = 123;
        // Leaves a BUY leg close pending, so that the end of the basket has something to forget.
        b.moteur.fermeture_achat.noter(b.horloge.maintenant_monotone());
        b.avancer_ms(500);
        b.capture.vider();
        EXPECT_FALSE(b.tick(statut(0, 0.0)));
        EXPECT_EQ(b.moteur.last_close_ms, b.maintenant());
        EXPECT_FALSE(b.moteur.entry_price);
        EXPECT_FALSE(b.moteur.basket_side);
        EXPECT_EQ(b.moteur.basket_open_ms, 0);
        EXPECT_FALSE(b.moteur.second_bullet_fired);
        EXPECT_FALSE(b.moteur.fermeture_achat.active());
        // The hedge time is deliberately outside the reset, unlike the second bullet flag above.
        EXPECT_EQ(b.moteur.hedge_ms, 123);
        EXPECT_EQ(b.capture.contient("⏸️ [KAVOR STEP PAUSE RESPIRATION] Clôture détectée (2 pos -> 0). Pause de respiration activée pour 8s."),
                  c.ligne);
        // An assertion that stops the test, because the lines below index the first element.
        ASSERT_EQ(b.lignes.size(), c.ligne ? 1u : 0u);
        if (c.ligne) {
            EXPECT_EQ(b.lignes[0].niveau, "INFO");
            EXPECT_EQ(b.lignes[0].message,
                      "⏸️ [PAUSE RESPIRATION] Clôture détectée. Temporisation active de 8s pour stabilisation du marché.");
        }
    }
}

// Two waits suspend the decisions: a basket close not yet confirmed, and the 1500 ms after a leg
// close. The size of the price history serves as the witness: if it does not grow, the tick was
// left before the price was even recorded.
TEST(StepEngineCycle, PendingCloseAndLegHoldFreezeTheChain) {
    Banc b;
    b.tick(statut(2, 0.0));
    const auto historique = b.moteur.price_history.size();
    b.moteur.fermeture_panier.noter(b.horloge.maintenant_monotone());
    b.avancer_ms(100);
    EXPECT_FALSE(b.tick(statut(2, -20.0)));  // not even the basket stop
    EXPECT_EQ(b.moteur.price_history.size(), historique);

    // The pending close is dropped first so that the leg hold is tested by itself. At 1499 ms the
    // loss of 20.0 is still ignored; at 1500 ms the same status closes the basket.
    b.moteur.fermeture_panier.oublier();
    b.moteur.last_leg_close_ms = b.maintenant();
    b.avancer_ms(1499);
    EXPECT_FALSE(b.tick(statut(2, -20.0)));
    EXPECT_EQ(b.moteur.price_history.size(), historique);
    b.avancer_ms(1);
    EXPECT_TRUE(est_close_all(b.tick(statut(2, -20.0))));
    EXPECT_EQ(b.moteur.price_history.size(), historique + 1);
}

// The window of 1,800,000 ms includes its far edge. Ticks fall at 0, 1000, 1,800,000 and 1,800,001
// ms: the third still finds the first entry, the fourth drops it while adding its own, so the size
// stays at 3 and the oldest entry is the one at 1000 ms.
TEST(StepEngineCycle, HistoryKeepsThirtyMinutes) {
    Banc b;
    b.tick(statut());
    b.avancer_ms(1000);
    b.tick(statut());
    b.avancer_ms(1'800'000 - 1000);
    b.tick(statut());
    ASSERT_EQ(b.moteur.price_history.size(), 3u);  // the first entry is exactly 30 minutes old
    b.avancer_ms(1);
    b.tick(statut());
    ASSERT_EQ(b.moteur.price_history.size(), 3u);
    EXPECT_EQ(b.moteur.price_history.front().ms, depart_ms + 1000);
}

// Closes early when the realized gain plus the floating one reaches 10.0, provided a position is
// open and the floating part is above zero. 9.0 + 1.0 qualifies, 9.0 + 0.99 does not, and 10.0 +
// 0.0 is left to the ordinary session target.
TEST(StepEngineCycle, FastTargetClosesOnRealizedPlusFloating) {
    struct Cas {
        std::int32_t positions;
        double profit;
        double realise;
        bool ferme;
    };
    for (const auto& c : std::vector<Cas>{{2, 1.0, 9.0, true}, {1, 3.5, 7.0, true}, {2, 0.99, 9.0, false},
                                          {2, 0.0, 10.0, false}, {0, 1.0, 9.0, false}}) {
        Banc b;
        // Anchors the session at 1000.0, so that the balance set below reads as realized gain.
        b.tick(statut());
        auto s = statut(c.positions, c.profit);
        s.balance = 1000.0 + c.realise;
        b.panier_ouvert(StepSide::Buy, 100.0);
        const auto ordre = b.tick(s);
        if (!c.ferme) {
            // Checks the log line and not the order, because another exit may still close: a
            // floating 0.99 is above the default basket take profit of 0.35.
            EXPECT_FALSE(b.capture.contient("FAST-TARGET")) << c.profit;
            continue;
        }
        EXPECT_TRUE(est_close_all(ordre)) << c.profit;
        EXPECT_TRUE(b.moteur.fermeture_panier.active());
        EXPECT_FALSE(b.moteur.entry_price);
        // The floating gain is booked as realized when the close is sent, before a later balance
        // confirms it.
        EXPECT_DOUBLE_EQ(b.moteur.objective.pnl_realise, c.realise + c.profit);
        EXPECT_EQ(b.moteur.objective.nb_trades, 1u);
        EXPECT_TRUE(b.capture.contient(fmt::format(
            "🏆 [KAVOR STEP FAST-TARGET] Objectif de Session Atteint ({:+.2f}$ >= 10.00$). Encaissement immédiat !", c.realise + c.profit)));
        EXPECT_TRUE(b.capture.contient("jackpot_session.mp3"));
    }
}

// Both limits are inclusive, and a reached limit locks the session whether or not something is
// open. A close is sent when there are positions. The floating amounts are kept at -0.1 or 0.0 so
// that the basket's own take profit and stops stay out of the way.
TEST(StepEngineCycle, ObjectiveVerdicts) {
    struct Cas {
        const char* nom;
        double realise;
        std::int32_t positions;
        double profit;
        bool ferme;
        const char* ligne;
    };
    const std::vector<Cas> cas{
        {"loss limit with positions", -15.0, 2, -0.1, true,
         " WARN kavor_trading::strategies::kavor_step::core: 🛑 [KAVOR STEP] Limite de perte de session atteinte (-15.00$ <= -15.00$). CLOSE_ALL !"},
        {"loss limit without position", -15.0, 0, 0.0, false, "SESSION PERTE MAX ATTEINTE"},
        {"short of the loss limit", -14.99, 2, -0.1, false, nullptr},
        {"target with a secured basket", 10.0, 2, 0.0, true,
         " INFO kavor_trading::strategies::kavor_step::core: 🏆 [KAVOR STEP] Objectif de Session Atteint (10.00$ >= 10.00$) et positions "
         "sécurisées (+0.00$). CLOSE_ALL !"},
        {"target without position", 12.0, 0, 0.0, false, "SESSION OBJECTIF ATTEINT"},
    };
    for (const auto& c : cas) {
        Banc b;
        b.tick(statut());
        auto s = statut(c.positions, c.profit);
        s.balance = 1000.0 + c.realise;
        const auto ordre = b.tick(s);
        EXPECT_EQ(est_close_all(ordre), c.ferme) << c.nom;
        EXPECT_EQ(ordre.has_value(), c.ferme) << c.nom;
        if (c.ligne) {
            EXPECT_TRUE(b.capture.contient(c.ligne)) << c.nom;
        }
        // A row with a log line is also a row that must lock the session, so the pointer serves as
        // both expectations.
        EXPECT_EQ(b.moteur.objective.session_verrouillee, c.ligne != nullptr) << c.nom;
    }
}

// The anchor distance changes inside recharger itself, while the limits are checked after the
// following tick. A balance of 998.0 is a loss of 2.0, which meets the new limit but is far from
// the default of 15.0, so the close proves that the new value is in force.
TEST(StepEngineCycle, ReloadTakesEffectAtTheNextTick) {
    Banc b;
    b.tick(statut());
    KavorStepConfig c;
    c.session_profit_target = 3.0;
    c.daily_loss_limit = 2.0;
    c.step_distance_points = 1.7;
    b.moteur.recharger(c);
    EXPECT_EQ(b.moteur.signal_state.min_anchor_distance, 1.7);
    auto s = statut(1, 0.0);
    s.balance = 998.0;
    EXPECT_TRUE(est_close_all(b.tick(s)));
    EXPECT_EQ(b.moteur.objective.perte_max, 2.0);
    EXPECT_EQ(b.moteur.objective.objectif_gain, 3.0);
}

// The values differ from one another, so two settings swapped in the mapping would be caught.
// Points are copied to the pips fields without conversion: 0.77 stays 0.77.
TEST(StepEngineCycle, ScalperShapedViewOfTheStepSettings) {
    KavorStepConfig c;
    c.symbol = "Boom 500";
    c.lot_size = 0.7;
    c.max_basket_size = 9;
    c.duo_sniper_mode = false;
    c.trailing_profit_lock = false;
    c.target_profit_min = 0.11;
    c.basket_tp_amount = 0.22;
    c.basket_sl_amount = -3.3;
    c.daily_loss_limit = 44.0;
    c.magic_number = 5;
    c.cooldown_seconds = 6;
    c.trailing_stop_points = 0.77;
    c.breakeven_points = 0.88;
    const KavorScalperConfig v = vue_scalper(c);
    EXPECT_EQ(v.symbol, "Boom 500");
    EXPECT_EQ(v.lot_size, 0.7);
    EXPECT_EQ(v.max_basket_size, 9u);
    EXPECT_FALSE(v.duo_sniper_mode);
    EXPECT_FALSE(v.trailing_profit_lock);
    EXPECT_EQ(v.target_profit_min, 0.11);
    EXPECT_EQ(v.basket_tp_amount, 0.22);
    EXPECT_EQ(v.basket_sl_amount, -3.3);
    EXPECT_EQ(v.daily_loss_limit, 44.0);
    EXPECT_EQ(v.magic_number, 5u);
    EXPECT_EQ(v.cooldown_seconds, 6);
    EXPECT_EQ(v.trailing_stop_pips, 0.77);
    EXPECT_EQ(v.breakeven_pips, 0.88);
    EXPECT_EQ(v.trading_mode, "Mitraillette");
    // The engine hands the basket exit this view's mode as the burst.
    EXPECT_EQ(strategies::kavor_scalper::risk::session_risk_manager::lire_mode_scalper(v.trading_mode),
              strategies::kavor_scalper::risk::session_risk_manager::ModeScalper::rafale);
    // From here on the values come from the view, not from the step settings: the session target
    // reads 25.0 although the step default is 10.0.
    EXPECT_EQ(v.max_wave_consecutive_trades, 3u);
    EXPECT_EQ(v.session_profit_target, 25.0);
    EXPECT_EQ(v.daily_profit_target, 25.0);
    EXPECT_EQ(v.max_drawdown_limit, 10.0);
    EXPECT_EQ(v.dca_fixed_spacing_pts, 25.0);
    EXPECT_EQ(v.max_spread_points, 22.0);
    EXPECT_TRUE(v.anti_exhaustion_filter && v.wave_pause_enabled && v.sr_filter_enabled && v.structural_early_cut &&
                v.smart_structural_cut && v.rebound_confirmation_required && v.use_atr_dca);
}

// Exercises the limits fixed in the view. A balance of 1025.0 is exactly the gain of 25.0, and an
// equity of 900.0 under a balance of 1000.0 is exactly 10 %, while 900.01 falls just short.
TEST(StepEngineCycle, BreakerAndDrawdownFromTheView) {
    struct Cas {
        const char* nom;
        double solde;
        double equite;
        double spread;
        std::int32_t positions;
        bool ferme;
        const char* ligne;
    };
    const std::vector<Cas> cas{
        // With no session target, the view's fixed daily profit target of 25.0 trips the breaker.
        {"daily profit target", 1025.0, 1025.0, 10.0, 2, true,
         " WARN kavor_trading::strategies::kavor_step::core: 🛑 [KAVOR STEP] Disjoncteur activé (Objectif de gain journalier atteint "
         "(25.00$)). CLOSE_ALL !"},
        {"daily profit target, no position", 1025.0, 1025.0, 10.0, 0, false, nullptr},
        {"drawdown at 10 %", 1000.0, 900.0, 10.0, 2, true,
         " WARN kavor_trading::strategies::kavor_step::core: 🛑 [KAVOR STEP] Drawdown max dépassé (10.00%). CLOSE_ALL !"},
        {"drawdown short of 10 %", 1000.0, 900.01, 10.0, 2, false, nullptr},
        {"spread above 22 hides the limits", 1025.0, 1025.0, 22.1, 2, false, nullptr},
    };
    for (const auto& c : cas) {
        KavorStepConfig config;
        // Zero turns the session target off; otherwise its default of 10.0 would answer before the
        // breaker does.
        config.session_profit_target = 0.0;
        config.basket_sl_amount = 500.0;
        Banc b(config);
        b.tick(statut());
        auto s = statut(c.positions, 0.0);
        s.balance = c.solde;
        s.equity = c.equite;
        s.spread = c.spread;
        const auto ordre = b.tick(s);
        EXPECT_EQ(est_close_all(ordre), c.ferme) << c.nom;
        if (c.ligne) {
            EXPECT_TRUE(b.capture.contient(c.ligne)) << c.nom;
        }
    }
}

TEST(StepEngineCycle, TrippedBreakerClosesEveryLaterBasket) {
    KavorStepConfig config;
    config.session_profit_target = 0.0;
    Banc b(config);
    b.tick(statut());
    auto s = statut(0, 0.0);
    s.equity = 850.0;
    EXPECT_FALSE(b.tick(s));  // drawdown trips the breaker with no position open
    EXPECT_TRUE(b.moteur.risk_manager.tripped);
    b.avancer_ms(5000);
    EXPECT_TRUE(est_close_all(b.tick(statut(1, 0.1))));
    EXPECT_TRUE(b.capture.contient("Disjoncteur activé (Disjoncteur de session déjà déclenché). CLOSE_ALL !"));
}

// For two positions the lock arms at half of 0.35, that is 0.175: a peak of 0.2 arms it and the
// fall to 0.05 closes, while a peak of 0.17 leaves the same fall without effect.
TEST(StepEngineCycle, BasketExitThroughTheView) {
    struct Cas {
        const char* nom;
        std::int32_t positions;
        std::vector<double> profits;  // one tick each
        const char* raison;           // of the last tick; nullptr: no close
        bool perte;
    };
    // Defaults: one position closes at max(0.25, 0.2), a larger basket at 0.35, the stop at -6.0; the
    // lock (objective 0.3 for one position, 0.35 for two) arms at half and closes at +0.05.
    const std::vector<Cas> cas{
        {"single take profit", 1, {0.25}, "Take Profit atteint (PnL: 0.25$ >= 0.25$)", false},
        {"basket take profit", 2, {0.34, 0.35}, "Take Profit atteint (PnL: 0.35$ >= 0.35$)", false},
        {"emergency stop", 2, {-6.0}, "Basket SL d'urgence atteint (PnL: -6.00$ <= -6.00$)", true},
        {"trailing lock", 2, {0.2, 0.05}, "Smart Trailing Lock : Pic=+0.20$ -> Actuel=+0.05$ (Sortie sur SL Dynamique: +0.05$)", false},
        {"lock not armed", 2, {0.17, 0.05}, nullptr, false},
    };
    for (const auto& c : cas) {
        Banc b;
        b.tick(statut());
        b.panier_ouvert(StepSide::Sell, 100.0);
        b.moteur.second_bullet_fired = true;
        std::optional<StepOrder> ordre;
        for (const double p : c.profits) {
            b.avancer_ms(200);
            // Keeps the last order. A close sent too early, at 0.34 for instance, would still fail
            // the row: the pending close would then silence the 0.35 tick.
            ordre = b.tick(statut(c.positions, p));
        }
        if (!c.raison) {
            EXPECT_FALSE(ordre) << c.nom;
            continue;
        }
        EXPECT_TRUE(est_close_all(ordre)) << c.nom;
        EXPECT_TRUE(b.capture.contient(std::string("🎯 [KAVOR STEP] Clôture du panier : ") + c.raison)) << c.nom;
        EXPECT_EQ(b.moteur.objective.nb_trades, 1u) << c.nom;
        // Just the emergency stop may leave a loss mark, because that mark holds back later
        // entries.
        EXPECT_EQ(b.moteur.last_loss_cut_ms != 0, c.perte) << c.nom;
        if (c.perte) {
            EXPECT_EQ(b.moteur.last_loss_side, StepSide::Sell) << c.nom;
        }
        EXPECT_FALSE(b.moteur.basket_side) << c.nom;
        EXPECT_EQ(b.moteur.signal_state.anchor, 100.0) << c.nom;
        EXPECT_FALSE(b.moteur.trailing_lock.armed) << c.nom;
    }
}

}  // namespace

namespace {

// A spread of 40.0 is above the limit of 22.0 that stops entries. The basket stop, the take profit
// and the single position stop must still close.
TEST(StepEngineCycle, SpreadTooHighStillLetsTheExitsRun) {
    struct Cas {
        std::int32_t positions;
        double profit;
        const char* ligne;
    };
    for (const auto& c : std::vector<Cas>{{2, -6.0, "Basket SL d'urgence atteint"}, {1, 0.3, "Take Profit atteint (PnL: 0.30$ >= 0.25$)"},
                                          {1, -4.5, "SL UNITAIRE"}}) {
        Banc b;
        b.tick(statut());
        auto s = statut(c.positions, c.profit);
        s.spread = 40.0;
        EXPECT_TRUE(est_close_all(b.tick(s))) << c.ligne;
        EXPECT_TRUE(b.capture.contient(c.ligne)) << c.ligne;
    }
}

}  // namespace
