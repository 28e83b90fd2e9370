/*
 * Feeds prices to evaluate_step_signal and checks both what it returns and what it leaves in the
 * StepSignalState it updates. The table tests build that state through etat, so that a single call
 * meets chosen averages, tick move, anchor and range; the streak and history tests start from
 * nouveau and let the state grow call by call. The state carries the past from one price to the
 * next, so the order of calls in those sequences is part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banc_step.hpp"
#include "strategies/kavor_step/step_math/math_engine/step_signal.hpp"

namespace {

using namespace banc_step;
using strategies::kavor_step::step_math::math_engine::evaluate_step_signal;

TEST(StepSignal, FirstPriceSeedsWithoutFiring) {
    auto s = StepSignalState::nouveau(0.0);
    const auto r = evaluate_step_signal(s, 250.0);
    EXPECT_EQ(r.tick_move, 0.0);
    EXPECT_NEAR(r.ema21_slope, 0.0, 1e-9);
    EXPECT_FALSE(r.trend_up);
    EXPECT_FALSE(r.trend_down);
    EXPECT_FALSE(r.fired);
    EXPECT_EQ(s.anchor, 250.0);
    EXPECT_EQ(s.ema8, 250.0);
    // The history holds the seed and this call's own EMA21, both about 250, hence a slope of 0.
    EXPECT_EQ(s.ema21_history.size(), 2u);
}

// A state whose held prices are `tenus` and whose averages land on the targets for price `p`.
StepSignalState etat(std::vector<double> tenus, const SignalVoulu& v, double distance_min) {
    auto s = StepSignalState::nouveau(distance_min);
    preparer(s, v);
    // Comes after preparer so that the held list is exactly tenus, whatever preparer put there.
    s.prices = std::move(tenus);
    return s;
}

// voulu lists, in order, price, tick move, EMA4, EMA12, EMA8, EMA21, EMA21 slope and anchor; an
// empty attendu means no rule may fire.
struct CasRegle {
    const char* nom;
    std::vector<double> tenus;
    SignalVoulu voulu;
    double distance_min;
    std::optional<StepSide> attendu;
};

// Range rows put the anchor on the price, so the drift is 0 against a distance of 50 and momentum
// cannot fire; momentum rows hold no earlier price, so the range is 0 and the range rules stay
// out. In "rebound needs the trend", 107.29 - 107.0 = 0.29 misses the gap of 0.3. The evaluated
// price counts in the range: {100.4} with price 100.0 spans 0.4.
TEST(StepSignal, RulesAndTheirBounds) {
    // Range 20 (100..120): gap 0.3; prices 107 and 113 sit at exactly 35 % and 65 %.
    const std::vector<CasRegle> cas{
        {"rebound at 35 %", {100.0, 120.0}, {107.0, 0.05, 107, 107, 107.5, 107.0, 0, 107.0}, 50.0, StepSide::Buy},
        {"rebound above 35 %", {100.0, 120.0}, {107.2, 0.05, 107, 107, 107.7, 107.2, 0, 107.2}, 50.0, std::nullopt},
        {"rebound needs a strong tick", {100.0, 120.0}, {107.0, 0.005, 107, 107, 107.5, 107.0, 0, 107.0}, 50.0, std::nullopt},
        {"rebound needs the trend", {100.0, 120.0}, {107.0, 0.05, 107, 107, 107.29, 107.0, 0, 107.0}, 50.0, std::nullopt},
        {"rejection at 65 %", {100.0, 120.0}, {113.0, -0.05, 113, 113, 113.0, 113.5, 0, 113.0}, 50.0, StepSide::Sell},
        {"rejection below 65 %", {100.0, 120.0}, {112.8, -0.05, 113, 113, 112.8, 113.3, 0, 112.8}, 50.0, std::nullopt},
        // Range 0.4 (100.0..100.4) admits the range rules, 0.39 does not.
        {"range 0.4", {100.4}, {100.0, 0.05, 100, 100, 100.1, 100.0, 0, 100.0}, 50.0, StepSide::Buy},
        {"range 0.39", {100.39}, {100.0, 0.05, 100, 100, 100.1, 100.0, 0, 100.0}, 50.0, std::nullopt},
        // Momentum: a drift exactly equal to the minimum distance passes; a zero minimum always does.
        {"momentum at the distance", {}, {100.0, 0.05, 100.1, 100.0, 100.1, 100.0, 0, 99.0}, 1.0, StepSide::Buy},
        {"momentum short of it", {}, {100.0, 0.05, 100.1, 100.0, 100.1, 100.0, 0, 99.0}, 1.01, std::nullopt},
        {"momentum with zero distance", {}, {100.0, 0.05, 100.1, 100.0, 100.1, 100.0, 0, 99.99}, 0.0, StepSide::Buy},
        {"momentum needs ema4 above ema12", {}, {100.0, 0.05, 99.9, 100.0, 100.1, 100.0, 0, 99.0}, 1.0, std::nullopt},
        {"momentum with a flat tick", {}, {100.0, 0.0, 100.1, 100.0, 100.1, 100.0, 0, 99.0}, 1.0, std::nullopt},
        {"momentum sell", {}, {100.0, -0.05, 99.9, 100.0, 99.9, 100.0, 0, 101.0}, 1.0, StepSide::Sell},
        {"momentum against the drift", {}, {100.0, -0.05, 99.9, 100.0, 99.9, 100.0, 0, 99.0}, 1.0, std::nullopt},
    };
    for (const auto& c : cas) {
        auto s = etat(c.tenus, c.voulu, c.distance_min);
        const auto r = evaluate_step_signal(s, c.voulu.prix);
        EXPECT_EQ(r.side, c.attendu) << c.nom;
        EXPECT_EQ(r.fired, c.attendu.has_value()) << c.nom;
        if (c.attendu) {
            // A fired rule moves the anchor to its price and clears the streak, so the next drift
            // is measured from here.
            EXPECT_EQ(s.anchor, c.voulu.prix) << c.nom;
            EXPECT_EQ(s.streak, 0) << c.nom;
        } else {
            EXPECT_EQ(s.anchor, c.voulu.ancre) << c.nom;
        }
    }
}

TEST(StepSignal, GapFollowsTheRange) {
    struct Cas {
        double haut;  // held with 100.0, the price
        double ecart_ema;
        bool tendance;
    };
    // Gap 0.08 up to a range of 4, range x 0.02 up to 15, then 0.3.
    for (const auto& c : std::vector<Cas>{{100.0, 0.081, true}, {100.0, 0.079, false}, {104.0, 0.079, false},
                                          {110.0, 0.201, true}, {110.0, 0.199, false}, {130.0, 0.301, true},
                                          {130.0, 0.299, false}}) {
        auto s = etat({c.haut}, {100.0, 0.0, 100, 100, 100.0 + c.ecart_ema, 100.0, 0, 100.0}, 50.0);
        const auto r = evaluate_step_signal(s, 100.0);
        EXPECT_EQ(r.trend_up, c.tendance) << c.haut << " " << c.ecart_ema;
        EXPECT_FALSE(r.trend_down);
    }
}

// Prices stay within 0.05 of each other and the distance is 100, so no rule fires and resets the
// count. A move of 0.02 counts, 0.005 or none leaves the streak as it is, and a turn restarts at 1
// in the new direction: 50.045 to 50.02 takes 2 to -1.
TEST(StepSignal, StreakCountsStrongMovesOnly) {
    auto s = StepSignalState::nouveau(100.0);
    evaluate_step_signal(s, 50.0);
    const std::vector<std::pair<double, std::int32_t>> suite{{50.02, 1}, {50.04, 2}, {50.045, 2}, {50.045, 2},
                                                             {50.02, -1}, {50.0, -2}, {50.05, 1}};
    for (const auto& [prix, serie] : suite) {
        EXPECT_EQ(evaluate_step_signal(s, prix).streak, serie) << prix;
    }
}

TEST(StepSignal, ListsStayBoundedAndSlopeLooksFiveBack) {
    auto s = StepSignalState::nouveau(1000.0);
    const auto capacite = s.prices.capacity();
    std::vector<double> ema21;
    for (int i = 0; i < 60; ++i) {
        const auto r = evaluate_step_signal(s, 100.0 + i * 0.1);
        ema21.push_back(r.ema21);
        if (i >= 5) {
            EXPECT_DOUBLE_EQ(r.ema21_slope, ema21[i] - ema21[i - 5]) << i;
        }
        if (i == 2) {
            // Fewer than six held: against the seed.
            EXPECT_DOUBLE_EQ(r.ema21_slope, r.ema21 - 100.0);
        }
    }
    // Of 60 prices the oldest 20 are gone, so the front is the one of i = 20. Six EMA21 values are
    // what a slope over five steps needs; the seed is among them until the sixth call pushes it
    // out. The unchanged capacity shows that the price list was not reallocated.
    EXPECT_EQ(s.prices.size(), 40u);
    EXPECT_EQ(s.prices.front(), 100.0 + 20 * 0.1);
    EXPECT_EQ(s.ema21_history.size(), 6u);
    EXPECT_EQ(s.prices.capacity(), capacite);
}

TEST(StepSignal, FiredRuleLogsItsLine) {
    commun::journal::CaptureJournal capture;
    auto s = etat({}, {100.0, 0.05, 100.1, 100.0, 100.1, 100.0, 0, 99.0}, 1.0);
    evaluate_step_signal(s, 100.0);
    EXPECT_TRUE(capture.contient(
        " INFO kavor_trading::strategies::kavor_step::step_math::math_engine: 🚀 [STEP SIGNAL CASSURE MOMENTUM] BUY Validé ! "
        "Prix: 100.00 | Δ ancrage: +1.00 | EMA8: 100.10 >= EMA21: 100.00"));
}

}  // namespace
