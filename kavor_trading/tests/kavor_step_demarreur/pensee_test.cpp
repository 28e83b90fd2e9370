// The step thought line: each text recomputed from the engine's state and the status.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "strategies/kavor_step/demarreur_du_moteur_de_kavor_step/pensee.hpp"

namespace {

using bridge::scalper::ScalperStatus;
using strategies::kavor_step::core::StepEngine;
using namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step;

// Milliseconds, handed to composer_pensee as the current time. The pause cases set last_close_ms
// relative to it, so they do not depend on the manual clock.
constexpr std::int64_t maintenant = 1741356309000;

// The two inputs of a thought line, kept together so that a case can alter either one.
struct Scene {
    StepEngine moteur;
    ScalperStatus status;
};

// Neutral starting point: the bid equals both EMAs, so both gaps are zero, and it sits 0.50 above
// the anchor. The 30-minute high and low stay unset, which yields the calibration text. Cases
// change just what they need.
Scene scene(const commun::temps::Horloge& horloge) {
    Scene s{StepEngine(KavorStepConfig::defaut(), horloge), ScalperStatus{}};
    s.status.bid = 102.0;
    s.status.ask = 102.1;
    auto& sig = s.moteur.signal_state;
    sig.ema8 = 102.0;
    sig.ema21 = 102.0;
    sig.anchor = 101.5;
    return s;
}

// Pins the full layout and its defaults. Equal EMAs count as HAUSSIER because the comparison is
// >=, and M1 UP alone, with a flat slope, brings no breakout mark. PnL comes from the status and
// Session from the realised result, so the -0.50 is not mixed into the +1.25.
TEST(PenseeStep, WholeLineOfAFreshSession) {
    commun::temps::HorlogeManuelle horloge;
    Scene s = scene(horloge);
    s.status.m1_trend = "UP";
    s.status.profit = -0.5;
    s.moteur.objective.pnl_realise = 1.25;
    const PenseeStep p = composer_pensee(s.moteur, s.status, maintenant);
    EXPECT_EQ(ligne_pensee(p),
              "🧠 [PENSÉE STEP] Prix: 102.00 (Δ ancr: +0.50) | Tendance: ↗ HAUSSIER (EMA8 102.00 >= EMA21 102.00 | Δ8: "
              "+0.00pt | Δ21: +0.00pt | Slope21: +0.000) | M1: UP | H1: FLAT | 30m: [Calibrage...] | Pause: PRÊT | "
              "Duo: HEDGING [AGRESSIF] (Recov: 0.5 pts) | Pos: 0 | PnL: -0.50$ | Session: +1.25$ / 10.00$");
}

TEST(PenseeStep, TextsFollowTheStateTheyShow) {
    // preparer edits a neutral scene, then verifier checks the field the case is about. nom
    // identifies the case when it fails.
    struct Cas {
        const char* nom;
        std::function<void(Scene&)> preparer;
        std::function<void(const PenseeStep&)> verifier;
    };
    const std::vector<Cas> cas = {
        {"range du status, sommet marqué",
         [](Scene& s) {
             // The distance to the low uses the bid, 104.9 - 100 = 4.90, and the distance to the
             // high uses the ask, 105.0 - 105 = 0.00. The percentage is the bid's place in the
             // range: 4.9 / 5.0 = 98.0%.
             s.status.m1_high_30 = 105.0;
             s.status.m1_low_30 = 100.0;
             s.status.bid = 104.9;
             s.status.ask = 105.0;
             s.moteur.signal_state.ema8 = 104.9;
             s.moteur.signal_state.ema21 = 104.9;
         },
         [](const PenseeStep& p) {
             EXPECT_EQ(p.etat_30m,
                       "[Creux: 100.00 (+4.90pts) ↔ Sommet: 105.00 (+0.00pts ⚠️ SOMMET (VETO BUY)) | Range: 5.0pts (98.0%)]");
         }},
        {"creux marqué au plancher",
         [](Scene& s) {
             // Here the bid is 1.00 above the low in a range of 10, so 10.0%, and the ask is 101.1
             // - 110 = -8.90 from the high. The low is marked and the high is not.
             s.status.m1_high_30 = 110.0;
             s.status.m1_low_30 = 100.0;
             s.status.bid = 101.0;
             s.status.ask = 101.1;
         },
         [](const PenseeStep& p) {
             EXPECT_EQ(p.etat_30m,
                       "[Creux: 100.00 (+1.00pts ⚠️ CREUX (VETO SELL)) ↔ Sommet: 110.00 (-8.90pts) | Range: 10.0pts (10.0%)]");
         }},
        {"bougie étirée avant tout",
         [](Scene& s) {
             // The bid of 102.0 is 2.00 above EMA8 and 1.50 above EMA21. The stretched mark
             // appears even though the price is above a bearish pair of averages.
             s.moteur.signal_state.ema8 = 100.0;
             s.moteur.signal_state.ema21 = 100.5;
         },
         [](const PenseeStep& p) {
             EXPECT_EQ(p.tendance, "↘ BAISSIER (EMA8 100.00 < EMA21 100.50 | Δ8: +2.00pt | Δ21: +1.50pt | "
                                   "Slope21: +0.000 ⚠️ BOUGIE ÉTIRÉE)");
         }},
        {"breakout buy",
         [](Scene& s) {
             s.status.m1_trend = "UP";
             s.moteur.signal_state.ema8 = 102.1;
             s.moteur.signal_state.ema21 = 101.9;
             // The slope is measured from the oldest entry: 101.9 - 101.8 = +0.100. Measured from
             // the last one it would be +0.050.
             s.moteur.signal_state.ema21_history = {101.8, 101.85};
         },
         [](const PenseeStep& p) {
             EXPECT_EQ(p.tendance, "↗ HAUSSIER (EMA8 102.10 >= EMA21 101.90 | Δ8: -0.10pt | Δ21: +0.10pt | "
                                   "Slope21: +0.100 🚀 BREAKOUT BUY)");
         }},
        {"m1 en minuscules : pas de breakout",
         [](Scene& s) {
             // Same averages and slope as the breakout before it, so the lower case alone removes
             // the mark. The M1 text is still shown as received.
             s.status.m1_trend = "up";
             s.moteur.signal_state.ema8 = 102.1;
             s.moteur.signal_state.ema21 = 101.9;
             s.moteur.signal_state.ema21_history = {101.8};
         },
         [](const PenseeStep& p) {
             EXPECT_TRUE(p.tendance.ends_with("Slope21: +0.100)")) << p.tendance;
             EXPECT_EQ(p.m1_h1, "M1: up | H1: FLAT");
         }},
        {"breakout sell",
         [](Scene& s) {
             s.status.m1_trend = "DOWN";
             s.status.h1_trend = "DOWN";
             s.moteur.signal_state.ema8 = 101.9;
             s.moteur.signal_state.ema21 = 102.1;
             // A single entry is enough for a slope: 102.1 - 102.2 = -0.100.
             s.moteur.signal_state.ema21_history = {102.2};
         },
         [](const PenseeStep& p) { EXPECT_TRUE(p.tendance.ends_with("Slope21: -0.100 🚀 BREAKOUT SELL)")) << p.tendance; }},
        {"pause active",
         [](Scene& s) { s.moteur.last_close_ms = maintenant - 3000; },
         [](const PenseeStep& p) { EXPECT_EQ(p.pause, "⏸️ ACTIVE (5.0s rest.)"); }},
        {"pause écoulée, en position",
         [](Scene& s) {
             // Exactly 8 s after the close the pause is over. In the case above, 3 s had passed
             // and 5.0 s remained, so the default pause is 8 s. With a position open, the text is
             // EN POSITION rather than PRÊT.
             s.moteur.last_close_ms = maintenant - 8000;
             s.status.positions_total = 1;
         },
         [](const PenseeStep& p) { EXPECT_EQ(p.pause, "EN POSITION"); }},
        {"sans pause configurée",
         [](Scene& s) {
             // A zero pause means ready at once, even 100 ms after a close.
             s.moteur.config.post_close_cooldown_seconds = 0;
             s.moteur.last_close_ms = maintenant - 100;
         },
         [](const PenseeStep& p) { EXPECT_EQ(p.pause, "PRÊT"); }},
        {"deux jambes",
         [](Scene& s) {
             // With legs on both sides, the text gives each side's count and profit and keeps the
             // exit mode, but drops the recovery distance.
             s.moteur.config.duo_exit_mode = "CONSERVATEUR";
             s.status.buy_count = 1;
             s.status.buy_profit = 0.4;
             s.status.sell_count = 2;
             s.status.sell_profit = -0.25;
         },
         [](const PenseeStep& p) { EXPECT_EQ(p.duo, "HEDGED [CONSERVATEUR] (BUY: 1 [+0.40$] | SELL: 2 [-0.25$])"); }},
        {"jambe restante après la balle 2",
         [](Scene& s) {
             // The remaining-leg text needs this flag as well as a single open side; the next case
             // leaves it unset and gets the ordinary duo text.
             s.moteur.second_bullet_fired = true;
             s.status.sell_count = 1;
             s.status.sell_profit = 0.1;
         },
         [](const PenseeStep& p) { EXPECT_EQ(p.duo, "JAMBE RESTANTE SELL (1 pos [+0.10$])"); }},
        {"un seul côté sans balle 2",
         [](Scene& s) {
             s.moteur.config.duo_approach = "TENDANCE";
             // 1.25 is exact in binary, so rounding to one decimal is a tie that goes to the even
             // digit, giving 1.2 and not 1.3.
             s.moteur.config.duo_recovery_distance = 1.25;
             s.status.buy_count = 3;
         },
         [](const PenseeStep& p) { EXPECT_EQ(p.duo, "TENDANCE [AGRESSIF] (Recov: 1.2 pts)"); }},
    };
    commun::temps::HorlogeManuelle horloge;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // Rebuilt for every case, so no edit leaks into the next one.
        Scene s = scene(horloge);
        c.preparer(s);
        c.verifier(composer_pensee(s.moteur, s.status, maintenant));
    }
}

}  // namespace
