// Exits of an open basket: leg cash-ins and their hold, the grouped exit, the quick exit, the
// release of a stuck hedge, and the exits of a single position.

#include <gtest/gtest.h>

#include <vector>

#include <fmt/format.h>

#include "banc_step.hpp"

namespace {

using namespace banc_step;

// A quiet tick at `bid` (no signal) with the EMA21 slope `pente`.
SignalVoulu calme(double bid, double pente = 0.0) { return {bid, 0.0, bid, bid, bid, bid, pente, bid}; }

// The total profit passed to statut is 0.0, not the sum of the legs; a test whose exit depends on
// the basket's profit sets s.profit itself.
ScalperStatus deux_jambes(std::int32_t achats, std::int32_t ventes, double pnl_achat, double pnl_vente, double bid,
                          const char* m1 = "FLAT") {
    auto s = dans_range(statut(achats + ventes, 0.0, bid), 110.0, 100.0);
    s.buy_count = achats;
    s.sell_count = ventes;
    s.buy_profit = pnl_achat;
    s.sell_profit = pnl_vente;
    s.m1_trend = m1;
    return s;
}

// A leg is cashed at a threshold that grows with its count: 0.35 for one position, 0.75 for three.
// From 75 % of the range upwards for BUY, or 25 % downwards for SELL, a smaller gain is enough:
// +0.30 passes at 107.5 (7.5 / 10), not at 107.4, and +0.20 fails even at 90 %. A leg in profit is
// left running while M1 and the slope both point its way, until the price nears the end of the
// range: BUY is kept at 60 % and cashed at 85 %.
TEST(StepExits, LegCashIns) {
    enum class Attendu { rien, buy, sell };
    struct Cas {
        const char* nom;
        std::int32_t achats, ventes;
        double pnl_achat, pnl_vente;
        const char* m1;
        double pente;
        double bid;  // range 100..110: the position is (bid - 100) / 10
        bool achat_en_cours;
        Attendu attendu;
        // nullptr leaves the log unchecked here; it does not say whether an order is expected.
        const char* ligne;
    };
    // With both legs at +0.40, BUY is looked at first. When BUY is already closing, its +1.00 is
    // passed over and SELL is cashed on the same tick.
    const std::vector<Cas> cas{
        {"buy leg at its threshold", 1, 1, 0.35, -0.35, "FLAT", 0.0, 105.0, false, Attendu::buy,
         "🎯 [KAVOR STEP DÉBOUCLAGE AGRESSIF] Encaissement de la jambe BUY (+0.35$ >= +0.35$). CLOSE_BUY !"},
        {"three buys need 0.75", 3, 1, 0.74, -0.74, "FLAT", 0.0, 105.0, false, Attendu::rien, nullptr},
        {"three buys at 0.75", 3, 1, 0.75, -0.75, "FLAT", 0.0, 105.0, false, Attendu::buy, "jambe BUY (+0.75$ >= +0.75$)"},
        {"running buy leg kept", 1, 1, 1.0, -1.0, "UP", 0.03, 106.0, false, Attendu::rien, nullptr},
        {"running buy leg near the top", 1, 1, 1.0, -1.0, "UP", 0.03, 108.5, false, Attendu::buy, nullptr},
        {"slope alone is no rise", 1, 1, 1.0, -1.0, "FLAT", 0.03, 106.0, false, Attendu::buy, nullptr},
        {"m1 in lower case is no rise", 1, 1, 1.0, -1.0, "up", 0.03, 106.0, false, Attendu::buy, nullptr},
        {"m1 in lower case is no fall", 1, 1, -1.0, 1.0, "down", -0.03, 104.0, false, Attendu::sell, nullptr},
        {"high in the range", 1, 1, 0.30, -0.30, "FLAT", 0.0, 107.5, false, Attendu::buy, "jambe BUY (+0.30$ >= +0.35$)"},
        {"just under 75 %", 1, 1, 0.30, -0.30, "FLAT", 0.0, 107.4, false, Attendu::rien, nullptr},
        {"below the unit target", 1, 1, 0.20, -0.20, "FLAT", 0.0, 109.0, false, Attendu::rien, nullptr},
        {"buy leg first", 1, 1, 0.40, 0.40, "FLAT", 0.0, 105.0, false, Attendu::buy, nullptr},
        {"buy leg already closing", 1, 1, 1.0, 0.40, "FLAT", 0.0, 105.0, true, Attendu::sell,
         "🎯 [KAVOR STEP DÉBOUCLAGE AGRESSIF] Encaissement de la jambe SELL (+0.40$ >= +0.35$). CLOSE_SELL !"},
        {"falling sell leg kept", 1, 1, -1.0, 1.0, "DOWN", -0.03, 104.0, false, Attendu::rien, nullptr},
        {"falling sell leg near the bottom", 1, 1, -1.0, 1.0, "DOWN", -0.03, 101.5, false, Attendu::sell, nullptr},
        {"low in the range", 1, 1, -0.30, 0.30, "FLAT", 0.0, 102.5, false, Attendu::sell, nullptr},
        {"just over 25 %", 1, 1, -0.30, 0.30, "FLAT", 0.0, 102.6, false, Attendu::rien, nullptr},
        {"one side only", 2, 0, 1.0, 0.0, "FLAT", 0.0, 105.0, false, Attendu::rien, nullptr},
    };
    for (const auto& c : cas) {
        Banc b;
        b.tick(dans_range(statut(), 110.0, 100.0));
        b.panier_ouvert(StepSide::Buy, 105.0);
        b.moteur.second_bullet_fired = true;
        // Raised 2000 ms before the tick that is checked; the leg still counts as closing then,
        // since the status goes on reporting one BUY position.
        if (c.achat_en_cours) b.moteur.fermeture_achat.noter(b.horloge.maintenant_monotone());
        b.avancer_ms(2000);
        const auto ordre = b.tick(deux_jambes(c.achats, c.ventes, c.pnl_achat, c.pnl_vente, c.bid, c.m1), calme(c.bid, c.pente));
        switch (c.attendu) {
            case Attendu::rien:
                EXPECT_FALSE(ordre) << c.nom;
                EXPECT_EQ(b.moteur.basket_side, StepSide::Buy) << c.nom;
                break;
            case Attendu::buy:
                // Testing ordre first keeps an empty result from being dereferenced. A failed
                // ASSERT leaves the whole test, so the rows after it do not run.
                ASSERT_TRUE(ordre && ordre->est<StepOrder::CloseBuy>()) << c.nom;
                EXPECT_TRUE(b.moteur.fermeture_achat.active()) << c.nom;
                // With the BUY leg on its way out, what remains is the SELL leg, and the basket
                // takes that side at once, before the EA confirms anything.
                EXPECT_EQ(b.moteur.basket_side, StepSide::Sell) << c.nom;
                break;
            case Attendu::sell:
                ASSERT_TRUE(ordre && ordre->est<StepOrder::CloseSell>()) << c.nom;
                EXPECT_TRUE(b.moteur.fermeture_vente.active()) << c.nom;
                EXPECT_EQ(b.moteur.basket_side, StepSide::Buy) << c.nom;
                break;
        }
        // Cashing a leg does not end the basket: the basket's own closing flag stays down and the
        // objective counts no trade.
        if (c.attendu != Attendu::rien) {
            EXPECT_EQ(b.moteur.last_leg_close_ms, b.maintenant()) << c.nom;
            EXPECT_FALSE(b.moteur.fermeture_panier.active()) << c.nom;
            EXPECT_EQ(b.moteur.objective.nb_trades, 0u) << c.nom;
            EXPECT_TRUE(b.capture.contient("cash_register.mp3")) << c.nom;
        }
        if (c.ligne) {
            EXPECT_TRUE(b.capture.contient(c.ligne)) << c.nom;
        }
    }
}

// Time runs from the cash-in: at 1499 ms a total of -6.50 draws no order, at 1500 ms management
// resumes. The last tick does two things with one status: the count of 0 lowers the BUY flag, and
// the total of -7.00 gets its CLOSE_ALL.
TEST(StepExits, CashedLegHoldsForOneAndAHalfSecondsThenIsConfirmed) {
    Banc b;
    b.tick(dans_range(statut(), 110.0, 100.0));
    b.panier_ouvert(StepSide::Buy, 105.0);
    b.avancer_ms(2000);
    ASSERT_TRUE(b.tick(deux_jambes(1, 1, 0.5, -0.5, 105.0), calme(105.0))->est<StepOrder::CloseBuy>());

    // The EA has not reported yet: even a basket stop waits.
    b.avancer_ms(1499);
    auto s = deux_jambes(1, 1, 0.5, -7.0, 105.0);
    s.profit = -6.5;
    EXPECT_FALSE(b.tick(s, calme(105.0)));
    EXPECT_TRUE(b.moteur.fermeture_achat.active());

    // The BUY leg is reported empty: the flag falls, the remaining leg is managed again.
    b.avancer_ms(1);
    s = deux_jambes(0, 1, 0.0, -7.0, 105.0);
    s.positions_total = 1;
    s.profit = -7.0;
    EXPECT_TRUE(est_close_all(b.tick(s, calme(105.0))));
    EXPECT_FALSE(b.moteur.fermeture_achat.active());
    EXPECT_TRUE(b.capture.contient(
        "✅ [KAVOR STEP DÉBOUCLAGE] Confirmation MT5 : jambe BUY entièrement soldée (buy_count = 0). Verrou levé."));
}

// statut leaves buy_count unset, and an unset count is read as 0, so the BUY flag falls;
// sell_count = 2 keeps the SELL flag up. This happens after 100 ms, well inside the 1.5 s for
// which a cashed leg holds back orders.
TEST(StepExits, AbsentCountConfirmsTheLeg) {
    Banc b;
    b.tick(statut(2, 0.0));
    b.moteur.fermeture_achat.noter(b.horloge.maintenant_monotone());
    b.moteur.fermeture_vente.noter(b.horloge.maintenant_monotone());
    auto s = statut(2, 0.0);
    s.sell_count = 2;
    b.avancer_ms(100);
    b.tick(s);
    EXPECT_FALSE(b.moteur.fermeture_achat.active());
    EXPECT_TRUE(b.moteur.fermeture_vente.active());
}

TEST(StepExits, ConservativeGroupedExit) {
    struct Cas {
        const char* mode;
        double profit;
        bool ferme;
    };
    for (const auto& c : std::vector<Cas>{{"conservateur", 0.20, true}, {"CONSERVATEUR", 0.19, false}, {"Conservateur", 0.25, true}}) {
        KavorStepConfig config;
        config.duo_exit_mode = c.mode;
        Banc b(config);
        b.tick(dans_range(statut(), 110.0, 100.0));
        b.panier_ouvert(StepSide::Buy, 105.0);
        b.moteur.second_bullet_fired = true;
        b.avancer_ms(2000);
        // The legs add up to c.profit, so the status agrees with itself while one leg is rich.
        auto s = deux_jambes(1, 1, 3.0, -3.0 + c.profit, 105.0);
        s.profit = c.profit;
        const auto ordre = b.tick(s, calme(105.0));
        // In this mode no leg is cashed, however rich it is.
        EXPECT_EQ(ordre.has_value(), c.ferme) << c.mode;
        EXPECT_EQ(est_close_all(ordre), c.ferme) << c.mode;
        if (c.ferme) {
            EXPECT_TRUE(b.capture.contient(fmt::format(
                "🎯 [KAVOR STEP CONSERVATEUR GROUPÉ] Sortie Gagnante Groupée / Hedging ({:+.2f}$ >= +0.20$). CLOSE_ALL !", c.profit)));
            EXPECT_TRUE(b.capture.contient("coins_duo.mp3"));
            // The grouped exit ends the basket, so it counts as a trade; being a gain, it leaves
            // no loss mark.
            EXPECT_EQ(b.moteur.objective.nb_trades, 1u);
            EXPECT_EQ(b.moteur.last_loss_cut_ms, 0);
        }
    }
}

// The age runs from the first tick, which shows two positions. 22 500 ms is half of 45 s, and the
// log cuts 22.5 to whole seconds, hence "22s". A gain of 0.04 is kept even at 40 s, because the
// exit asks for 0.05.
TEST(StepExits, QuickSecuringExitAtHalfTheStagnationDelay) {
    struct Cas {
        std::int64_t age_ms;
        double profit;
        bool ferme;
    };
    for (const auto& c : std::vector<Cas>{{22'499, 0.05, false}, {22'500, 0.05, true}, {40'000, 0.04, false}}) {
        Banc b;
        b.tick(statut(2, 0.0));
        b.avancer_ms(c.age_ms);
        const auto ordre = b.tick(statut(2, c.profit));
        EXPECT_EQ(est_close_all(ordre), c.ferme) << c.age_ms;
        if (c.ferme) {
            EXPECT_TRUE(b.capture.contient("⏱️ [KAVOR STEP PANIER / DUO] Sortie rapide de sécurisation (+0.05$) après 22s !"));
            EXPECT_EQ(b.moteur.last_loss_cut_ms, 0);
        }
    }
}

// Release needs an age of 60 s and a loss that reaches the threshold. The threshold counts by its
// size, whatever its sign: with -4.0 configured, -3.99 is still kept. When the same loss also
// meets the basket stop, as at -6.00, the stop is the one that acts and is logged.
TEST(StepExits, StuckHedgeIsReleased) {
    struct Cas {
        const char* nom;
        std::int64_t age_verrou_ms;
        double seuil, stop, profit;
        const char* ligne;  // nullptr: kept
    };
    const std::vector<Cas> cas{
        {"released", 60'000, 4.0, 6.0, -4.0,
         " WARN kavor_trading::strategies::kavor_step::core: 🔓 [DÉGAGEMENT DE VERROU] Hedge 1:1 figé depuis 60s ! PnL -4.00$ <= -4.00$. "
         "CloseAll de libération."},
        {"too young", 59'999, 4.0, 6.0, -4.0, nullptr},
        {"loss too small", 60'000, -4.0, 6.0, -3.99, nullptr},
        {"basket stop first", 90'000, 6.0, 6.0, -6.0, "Clôture du panier : Basket SL d'urgence atteint"},
    };
    for (const auto& c : cas) {
        KavorStepConfig config;
        config.hedge_verrou_loss_threshold = c.seuil;
        config.basket_sl_amount = c.stop;
        Banc b(config);
        b.tick(dans_range(statut(), 110.0, 100.0));
        b.panier_ouvert(StepSide::Buy, 105.0);
        b.moteur.second_bullet_fired = true;
        b.avancer_ms(c.age_verrou_ms);
        // Set after the clock has moved, so the hedge is exactly age_verrou_ms old at the tick.
        b.moteur.hedge_ms = b.maintenant() - c.age_verrou_ms;
        // Both legs are negative in these rows (-4.00 splits into -2.00 and -2.00), so no leg
        // cash-in can come before the exit under test.
        auto s = deux_jambes(1, 1, -2.0, c.profit + 2.0, 105.0);
        s.profit = c.profit;
        const auto ordre = b.tick(s, calme(105.0));
        EXPECT_EQ(est_close_all(ordre), c.ligne != nullptr) << c.nom;
        if (!c.ligne) continue;
        EXPECT_TRUE(b.capture.contient(c.ligne)) << c.nom;
        // The release and the basket stop both count as a loss cut, with time and side noted, and
        // both clear hedge_ms.
        EXPECT_EQ(b.moteur.last_loss_cut_ms, b.maintenant()) << c.nom;
        EXPECT_EQ(b.moteur.last_loss_side, StepSide::Buy) << c.nom;
        EXPECT_EQ(b.moteur.hedge_ms, 0) << c.nom;
    }
}

// Stagnation closes at -0.15 or better once its delay is over; a deeper loss waits for the longer
// trap delay, so -0.16 is kept at 74 999 ms and cut at 75 000. Configured delays have a floor: 3 s
// of stagnation becomes 10, 5 s of trap becomes 15. The unit stop needs no delay: -4.50 closes at
// age 0, -4.49 does not.
TEST(StepExits, SinglePositionExits) {
    struct Cas {
        const char* nom;
        std::int64_t stagnation, piege;
        std::int64_t age_ms;
        double profit;
        const char* ligne;  // nullptr: kept
        bool perte;
    };
    const std::vector<Cas> cas{
        {"stagnation", 45, 75, 45'000, -0.15,
         " INFO kavor_trading::strategies::kavor_step::core: ⏱️ [KAVOR STEP ANTI-STAGNATION] Position active depuis 45s. Sortie propre à "
         "micro-breakeven (-0.15$) !",
         false},
        {"stagnation too young", 45, 75, 44'999, -0.15, nullptr, false},
        {"too deep to stagnate", 45, 75, 74'999, -0.16, nullptr, false},
        {"trap", 45, 75, 75'000, -0.16,
         " WARN kavor_trading::strategies::kavor_step::core: 🛡️ [KAVOR STEP ANTI-PIÈGE] Coupure de sécurité : trade en négatif depuis 75s "
         "(-0.16$). Libération du capital !",
         true},
        {"trap delay at least 15 s", 45, 5, 15'000, -0.5, "ANTI-PIÈGE] Coupure de sécurité : trade en négatif depuis 15s", true},
        {"trap delay raised", 45, 5, 14'999, -0.5, nullptr, false},
        {"stagnation delay at least 10 s", 3, 75, 10'000, 0.1, "Position active depuis 10s", false},
        {"unit stop", 45, 75, 0, -4.5,
         " WARN kavor_trading::strategies::kavor_step::core: 🛑 [KAVOR STEP SL UNITAIRE] Perte maximale sur 1 position atteinte (-4.50$ <= "
         "-4.50$). Clôture d'urgence.",
         true},
        {"above the unit stop", 45, 75, 0, -4.49, nullptr, false},
    };
    for (const auto& c : cas) {
        KavorStepConfig config;
        config.anti_stagnation_seconds = c.stagnation;
        config.anti_piege_seconds = c.piege;
        Banc b(config);
        b.tick(statut(1, 0.0));
        // Put in by hand after the first tick, to see that a loss is noted with the basket's own
        // side.
        b.moteur.basket_side = StepSide::Sell;
        b.avancer_ms(c.age_ms);
        const auto ordre = b.tick(statut(1, c.profit));
        EXPECT_EQ(est_close_all(ordre), c.ligne != nullptr) << c.nom;
        if (!c.ligne) continue;
        EXPECT_TRUE(b.capture.contient(c.ligne)) << c.nom;
        EXPECT_EQ(b.moteur.objective.nb_trades, 1u) << c.nom;
        // A stagnation exit leaves no loss mark, even at -0.15; the trap and the unit stop do.
        EXPECT_EQ(b.moteur.last_loss_cut_ms != 0, c.perte) << c.nom;
        if (c.perte) {
            EXPECT_EQ(b.moteur.last_loss_side, StepSide::Sell) << c.nom;
        }
        EXPECT_EQ(b.moteur.signal_state.anchor, 100.0) << c.nom;
    }
}

}  // namespace
