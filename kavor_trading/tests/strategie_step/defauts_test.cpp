// Two faults the engine must not have: a reached session target that silences the loss exits of a
// sinking basket, and a close the EA never took that leaves the engine waiting forever.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "banc_step.hpp"

namespace {

using namespace banc_step;

// A session 10.0 up (the default target) with the basket open.
ScalperStatus cible_atteinte(std::int32_t positions, double profit, double bid = 100.0) {
    auto s = statut(positions, profit, bid);
    // The gain of 10.0 exists relative to an anchor of 1000.0. A bench must therefore have had an
    // ordinary tick first; otherwise 1010.0 would itself become the anchor and the gain would be
    // zero.
    s.balance = 1010.0;
    return s;
}

// Reaching the target locks the session, but a basket at a loss is not closed for that reason: it
// waits for a recovery while the loss exits keep watching it. Each row applies one of those exits
// to a session already locked.
TEST(StepFaults, TargetReachedWithTheBasketAtALossKeepsTheLossExits) {
    struct Cas {
        const char* nom;
        std::int32_t positions;
        double profit;
        std::int64_t age_ms;
        std::function<void(Banc&)> regler;
        const char* ligne;  // nullptr: nothing sent
    };
    const std::vector<Cas> cas{
        {"small loss: wait", 1, -0.5, 1000, {}, nullptr},
        {"unit stop", 1, -4.5, 1000, {}, "🛑 [KAVOR STEP SL UNITAIRE] Perte maximale sur 1 position atteinte (-4.50$ <= -4.50$)"},
        {"trap", 1, -0.5, 75'000, {}, "🛡️ [KAVOR STEP ANTI-PIÈGE] Coupure de sécurité : trade en négatif depuis 75s"},
        {"basket stop", 3, -6.0, 1000, {}, "Clôture du panier : Basket SL d'urgence atteint (PnL: -6.00$ <= -6.00$)"},
        {"breaker", 2, -0.5, 1000, [](Banc& b) { b.moteur.risk_manager.tripped = true; },
         "🛑 [KAVOR STEP] Disjoncteur activé (Disjoncteur de session déjà déclenché). CLOSE_ALL !"},
    };
    for (const auto& c : cas) {
        Banc b;
        b.tick(statut());
        // This tick locks the session without closing, since -0.1 is not a secured basket. The age
        // of the row is then counted from here, which gives the trap line its 75 s.
        b.tick(cible_atteinte(c.positions, -0.1));
        ASSERT_TRUE(b.moteur.objective.session_verrouillee) << c.nom;
        b.moteur.basket_side = StepSide::Buy;
        // Calling an empty std::function throws, so rows without a preparation are skipped.
        if (c.regler) c.regler(b);
        b.avancer_ms(c.age_ms);
        const auto ordre = b.tick(cible_atteinte(c.positions, c.profit));
        EXPECT_FALSE(b.capture.contient("et positions sécurisées")) << c.nom;
        if (!c.ligne) {
            EXPECT_FALSE(ordre) << c.nom;
            continue;
        }
        EXPECT_TRUE(est_close_all(ordre)) << c.nom;
        EXPECT_TRUE(b.capture.contient(c.ligne)) << c.nom;
    }
}

// Without the lock, the same figures fire the second bullet in the entry tests: the range
// 98.4..102.4 puts 99.4 at 25 %, and the static distance of 0.5 is exceeded.
TEST(StepFaults, TargetReachedWithTheBasketAtALossOpensNothing) {
    KavorStepConfig config;
    config.duo_dynamic_mode = false;
    Banc b(config);
    b.tick(statut());
    b.panier_ouvert(StepSide::Buy, 100.0);
    // The hedge conditions hold (0.6 against the basket at 25 % of the range), but the session is
    // done: no second bullet.
    auto s = dans_range(cible_atteinte(1, -0.6, 99.4), 102.4, 98.4);
    EXPECT_FALSE(b.tick(s, SignalVoulu{99.4, 0.0, 99.4, 99.4, 99.4, 99.4, 0.0, 99.4}));
    EXPECT_FALSE(b.moteur.second_bullet_fired);

    // Recovered: the target close goes out.
    b.avancer_ms(200);
    // A floating result of exactly 0.0 counts as secured, so the close that was held back now
    // leaves.
    const auto ordre = b.tick(dans_range(cible_atteinte(1, 0.0, 99.9), 102.4, 98.4));
    EXPECT_TRUE(est_close_all(ordre));
    EXPECT_TRUE(b.capture.contient("🏆 [KAVOR STEP] Objectif de Session Atteint (10.00$ >= 10.00$) et positions sécurisées (+0.00$). CLOSE_ALL !"));
}

// The wait is measured from the latest sending, not from the first. The steps fall at 2999, 3000,
// 3001, 5999 and 6000 ms, and the close is repeated at 3000 and 6000.
TEST(StepFaults, CloseNotTakenIsSentAgainAfterThreeSeconds) {
    Banc b;
    b.tick(statut(1, 0.0));
    const auto premier = b.tick(statut(1, -4.5));  // unit stop
    ASSERT_TRUE(est_close_all(premier));
    EXPECT_FALSE(premier->si<StepOrder::CloseAll>()->renvoi);
    const auto trades = b.moteur.objective.nb_trades;
    const auto perte = b.moteur.last_loss_cut_ms;
    struct Etape {
        std::int64_t avance_ms;
        bool renvoi;
    };
    b.capture.vider();
    for (const auto& e : std::vector<Etape>{{2999, false}, {1, true}, {1, false}, {2998, false}, {1, true}}) {
        b.avancer_ms(e.avance_ms);
        // The loss stays beyond the unit stop of -4.5, so silence between two sendings comes from
        // the pending close and not from a price that recovered.
        const auto ordre = b.tick(statut(1, -4.6));
        EXPECT_EQ(est_close_all(ordre), e.renvoi) << e.avance_ms;
        EXPECT_EQ(ordre.has_value(), e.renvoi) << e.avance_ms;
        // The first operand protects the access to the order, which is empty on the silent steps.
        EXPECT_EQ(est_close_all(ordre) && ordre->si<StepOrder::CloseAll>()->renvoi, e.renvoi) << e.avance_ms;
        EXPECT_TRUE(b.moteur.fermeture_panier.active());
    }
    // Sent again twice, said once (a market shut for the weekend would say it every 3 s).
    EXPECT_TRUE(b.capture.contient(" WARN kavor_trading::strategies::kavor_step::core: ⚠️ [KAVOR STEP] CLOSE_ALL sans effet : 1 "
                                   "position(s) encore ouverte(s) 3.0s après l'envoi. Nouvel envoi de CLOSE_ALL. Renvoi toutes "
                                   "les 3 s jusqu'à la fermeture, sans autre ligne."));
    std::size_t avertissements = 0;
    for (const auto& l : b.capture.lignes()) avertissements += l.find("sans effet") != std::string::npos;
    EXPECT_EQ(avertissements, 1u);
    // Nothing recorded again, no new loss mark.
    EXPECT_EQ(b.moteur.objective.nb_trades, trades);
    EXPECT_EQ(b.moteur.last_loss_cut_ms, perte);
    // The journal lines were not cleared with the capture, so this covers the first close too.
    EXPECT_TRUE(b.lignes.empty());

    b.avancer_ms(100);
    EXPECT_FALSE(b.tick(statut(0, 0.0)));
    EXPECT_FALSE(b.moteur.fermeture_panier.active());
    // The last sending was at 6000 ms and the flat status comes 100 ms later, hence 6.1 s since
    // the first.
    EXPECT_TRUE(b.capture.contient(" INFO kavor_trading::strategies::kavor_step::core: ✅ [KAVOR STEP] CLOSE_ALL exécuté : "
                                   "positions fermées 6.1s après le premier envoi, après 2 nouvel(s) envoi(s)."));
}

// Both legs are open and the BUY leg is at +0.5, so it is cashed in alone. A leg close that has no
// effect follows the same delay of 3 s as a basket close, but repeating it must not play the
// sound, count a trade or turn the basket around again.
TEST(StepFaults, LegCashInNotTakenIsSentAgainAfterThreeSeconds) {
    Banc b;
    b.tick(dans_range(statut(), 110.0, 100.0));
    b.panier_ouvert(StepSide::Buy, 105.0);
    // Stands for the opposite leg having been opened already, so no further bullet competes with
    // the cash-in.
    b.moteur.second_bullet_fired = true;
    auto s = dans_range(statut(2, 0.0, 105.0), 110.0, 100.0);
    s.buy_count = 1;
    s.sell_count = 1;
    s.buy_profit = 0.5;
    s.sell_profit = -0.5;
    const SignalVoulu calme{105.0, 0.0, 105.0, 105.0, 105.0, 105.0, 0.0, 105.0};
    b.avancer_ms(2000);
    const auto premier = b.tick(s, calme);
    ASSERT_TRUE(premier && premier->est<StepOrder::CloseBuy>());
    EXPECT_FALSE(premier->si<StepOrder::CloseBuy>()->renvoi);

    b.avancer_ms(2999);
    EXPECT_FALSE(b.tick(s, calme));
    b.avancer_ms(1);
    b.capture.vider();
    const auto ordre = b.tick(s, calme);
    ASSERT_TRUE(ordre && ordre->est<StepOrder::CloseBuy>());
    EXPECT_TRUE(ordre->si<StepOrder::CloseBuy>()->renvoi);
    EXPECT_TRUE(b.capture.contient(" WARN kavor_trading::strategies::kavor_step::core: ⚠️ [KAVOR STEP DÉBOUCLAGE] CLOSE_BUY sans effet : "
                                   "jambe BUY encore ouverte (1 pos) 3.0s après l'envoi. Nouvel envoi de CLOSE_BUY."));
    EXPECT_FALSE(b.capture.contient("cash_register.mp3"));
    EXPECT_EQ(b.moteur.objective.nb_trades, 0u);
    // The basket is now carried by the remaining SELL leg, even though the BUY is still in the
    // status.
    EXPECT_EQ(b.moteur.basket_side, StepSide::Sell);

    // The re-sent cash-in holds the chain again; a loss exit then comes first.
    b.avancer_ms(1499);
    s.profit = -6.5;
    EXPECT_FALSE(b.tick(s, calme));
    // 1499 + 1501 ms makes 3000 since the repeated order: another repeat is due at the same
    // instant as the basket stop, and the full close must win.
    b.avancer_ms(1501);
    EXPECT_TRUE(est_close_all(b.tick(s, calme)));
}

}  // namespace
