/*
 * Checks how a basket's profit floor is built from the settings and how it reacts to a run of
 * profits. One parameterised suite compares the fields that depuis_config derives; another feeds
 * profits one by one to basket_profit_floor and compares the decisions as text produced by lire.
 * The floor object carries peak and floor from one call to the next, so the order of profits
 * within a case matters. Separate tests cover reset, disabled rules and a NaN profit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "strategies/smc_blitz_scalper/core/plancher_panier.hpp"

namespace strategies::smc_blitz_scalper::core {
namespace {

SmcBlitzConfig reglages(double min_profit, double max_profit, double max_risk) {
    SmcBlitzConfig c;
    c.min_profit_usd = min_profit;
    c.max_profit_usd = max_profit;
    c.max_risk_usd = max_risk;
    return c;
}

// Base 0.22: first floor 0.077, tiers 0.352 → 0.187, 0.506 → 0.33, 0.66 → 0.484; take profit 0.75,
// hard stop 5.0.
BasketFloor plancher_base_022() { return BasketFloor::depuis_config(reglages(0.0, 0.0, 0.0)); }

struct CasConstruction {
    const char* nom;
    SmcBlitzConfig config;
    // Filled by position and all of type double, so two swapped values in a case still compile and
    // only show up as a failed expectation.
    double arm_at, first_floor, tier1_peak, tier1_floor, tier3_floor, take_profit, hard_stop;
};

class ConstructionDuPlancher : public ::testing::TestWithParam<CasConstruction> {};

TEST_P(ConstructionDuPlancher, FromTheProfitBaseTakeProfitAndRisk) {
    const auto& c = GetParam();
    const BasketFloor p = BasketFloor::depuis_config(c.config);
    // The levels scale with the base (0.5 gives a first floor of 0.175 and a tier 1 peak of 0.8),
    // so they carry binary rounding and need a tolerance.
    EXPECT_NEAR(p.arm_at, c.arm_at, 1e-12);
    EXPECT_NEAR(p.first_floor, c.first_floor, 1e-12);
    EXPECT_NEAR(p.tier1_peak, c.tier1_peak, 1e-12);
    EXPECT_NEAR(p.tier1_floor, c.tier1_floor, 1e-12);
    EXPECT_NEAR(p.tier3_floor, c.tier3_floor, 1e-12);
    EXPECT_DOUBLE_EQ(p.take_profit, c.take_profit);
    EXPECT_DOUBLE_EQ(p.hard_stop, c.hard_stop);
    EXPECT_DOUBLE_EQ(p.peak, 0.0);
    // A new floor starts at or below the sans_plancher sentinel, meaning none is set yet.
    EXPECT_LE(p.floor, sans_plancher);
}

// Zero or negative settings fall back to defaults: base 0.22, take profit 0.75, hard stop 5.0. A
// max risk of -3.0 therefore gives 5.0, not 3.0. The names become test names, so they must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cas, ConstructionDuPlancher,
    ::testing::Values(
        CasConstruction{"defaut_base_minimale", SmcBlitzConfig::defaut(), 0.18, 0.063, 0.288, 0.153, 0.396, 1.2, 5.0},
        CasConstruction{"base_05", reglages(0.5, 2.0, 3.0), 0.5, 0.175, 0.8, 0.425, 1.1, 2.0, 3.0},
        CasConstruction{"sans_profit_minimum", reglages(0.0, 0.0, -3.0), 0.22, 0.077, 0.352, 0.187, 0.484, 0.75, 5.0},
        CasConstruction{"profit_minimum_negatif", reglages(-1.0, 0.9, 0.0), 0.22, 0.077, 0.352, 0.187, 0.484, 0.9, 5.0},
        CasConstruction{"petite_base_premier_plancher_minimal", reglages(0.18, 1.0, 1.0), 0.18, 0.063, 0.288, 0.153,
                        0.396, 1.0, 1.0}),
    [](const auto& info) { return std::string(info.param.nom); });

// What a decision reads as, to compare sequences in one line.
std::string lire(const FloorDecision& d) {
    // One overload per alternative, since std::visit won't compile if one is unhandled. substr
    // cuts rather than rounds: 0.187000 reads 0.187 and -5.000000 reads -5.00. Exit reasons are
    // compared word for word.
    struct Texte {
        std::string operator()(const FloorHold& h) const { return "Hold " + std::to_string(h.floor).substr(0, 5); }
        std::string operator()(const FloorTakeProfit&) const { return "TakeProfit"; }
        std::string operator()(const FloorExit& e) const { return "Exit " + e.reason; }
        std::string operator()(const FloorHardStop& h) const {
            return "HardStop " + std::to_string(h.pnl).substr(0, 5) + " " + std::to_string(h.limit).substr(0, 4);
        }
    };
    return std::visit(Texte{}, d);
}

struct CasDecision {
    const char* nom;
    std::vector<double> profits;
    std::vector<std::string> decisions;
};

class DecisionsDuPlancher : public ::testing::TestWithParam<CasDecision> {};

TEST_P(DecisionsDuPlancher, EachProfitInTurn) {
    // A single floor serves the whole sequence, because each call may raise the peak and floor
    // that the next profit is judged against.
    BasketFloor p = plancher_base_022();
    std::vector<std::string> vues;
    for (double profit : GetParam().profits) vues.push_back(lire(basket_profit_floor(p, profit)));
    EXPECT_EQ(vues, GetParam().decisions);
}

// After a peak of 0.25, 0.16 holds but 0.14 exits on the 0.11 pullback, though still above the
// 0.077 floor. Both hard limits are inclusive: 0.75 takes profit and -5.0 stops. At -6.0 the hard
// stop wins over the broken 0.187 floor.
INSTANTIATE_TEST_SUITE_P(
    Cas, DecisionsDuPlancher,
    ::testing::Values(
        CasDecision{"sous_l_armement", {0.10, 0.21}, {"Hold 0.000", "Hold 0.000"}},
        CasDecision{"arme_puis_petit_repli", {0.25, 0.16}, {"Hold 0.077", "Hold 0.077"}},
        CasDecision{"repli_du_sommet",
                    {0.25, 0.14},
                    {"Hold 0.077", "Exit Repli sommet détecté (Pic=0.25$, Actuel=0.14$, Recul=0.11$)"}},
        CasDecision{"palier_1_casse", {0.40, 0.05}, {"Hold 0.187", "Exit Plancher sécurisé touché (0.05$ < 0.19$)"}},
        CasDecision{"premier_plancher_casse_en_perte",
                    {0.25, -0.02},
                    {"Hold 0.077", "Exit Plancher sécurisé touché (-0.02$ < 0.08$)"}},
        CasDecision{"le_plancher_ne_redescend_pas",
                    {0.70, 0.61, 0.45},
                    {"Hold 0.484", "Hold 0.484", "Exit Plancher sécurisé touché (0.45$ < 0.48$)"}},
        CasDecision{"paliers_successifs", {0.36, 0.51}, {"Hold 0.187", "Hold 0.330"}},
        CasDecision{"take_profit_quel_que_soit_le_sommet", {0.70, 0.75}, {"Hold 0.484", "TakeProfit"}},
        CasDecision{"coupure_a_la_limite", {-4.99, -5.0}, {"Hold 0.000", "HardStop -5.00 5.00"}},
        CasDecision{"coupure_avant_le_plancher", {0.40, -6.0}, {"Hold 0.187", "HardStop -6.00 5.00"}}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(PlancherDuPanier, AResetForgetsTheFloorAndALossThenHolds) {
    BasketFloor p = plancher_base_022();
    ASSERT_EQ(lire(basket_profit_floor(p, 0.40)), "Hold 0.187");
    // Without this reset the 0.187 floor would still stand and the -1.0 below would exit instead
    // of holding.
    p.reinitialiser();
    EXPECT_EQ(lire(basket_profit_floor(p, -1.0)), "Hold 0.000");
    EXPECT_DOUBLE_EQ(p.peak, 0.0);
}

TEST(PlancherDuPanier, DisabledRulesOnlyKeepTheHardLimits) {
    BasketFloor p = plancher_base_022();
    p.enabled = false;
    EXPECT_EQ(lire(basket_profit_floor(p, 0.40)), "Hold 0.000");
    EXPECT_EQ(lire(basket_profit_floor(p, 0.05)), "Hold 0.000");
    // The peak keeps following profit while the rules are disabled, even though no floor is
    // reported.
    EXPECT_DOUBLE_EQ(p.peak, 0.40);
    EXPECT_EQ(lire(basket_profit_floor(p, 0.80)), "TakeProfit");
    EXPECT_EQ(lire(basket_profit_floor(p, -5.5)), "HardStop -5.50 5.00");
}

TEST(PlancherDuPanier, ANotANumberProfitHolds) {
    BasketFloor p = plancher_base_022();
    ASSERT_EQ(lire(basket_profit_floor(p, 0.40)), "Hold 0.187");
    // NaN neither triggers an exit nor loses the floor already reached.
    EXPECT_EQ(lire(basket_profit_floor(p, std::numeric_limits<double>::quiet_NaN())), "Hold 0.187");
}

}  // namespace
}  // namespace strategies::smc_blitz_scalper::core
