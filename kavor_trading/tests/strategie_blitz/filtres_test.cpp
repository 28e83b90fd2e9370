/*
 * Checks three pieces of the scalper without the engine: the filter against exhausted moves, the
 * guard that spaces reinforcements of a basket, and the RSI. The filter and guard run from tables
 * of cases, and each case is put to both the BUY and the SELL side, so a block on one side also
 * shows that the other stays open. The RSI tests fill a state with closes, call the function once
 * or twice and read the optional result. Inputs sit on or just beside a threshold, so a changed
 * comparison or factor shows up as a failed case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "commun/journal/capture_journal.hpp"
#include "strategies/smc_blitz_scalper/anti_trap/anti_exhaustion.hpp"
#include "strategies/smc_blitz_scalper/dca_engine/dca_guardian.hpp"
#include "strategies/smc_blitz_scalper/indicators/rsi.hpp"

namespace strategies::smc_blitz_scalper {
namespace {

using ::bridge::blitz::Candle;
// As an input it makes ordered comparisons false, so a case using it shows which way a check falls
// when its number is missing.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The time is 0 in each candle built here, so position in the vector, oldest first, is what gives
// these candles their order.
Candle bougie(double o, double h, double l, double c) { return Candle{0, o, h, l, c, std::nullopt}; }

// Quiet candles: small range (0.2 < 0.35 × ATR 2.0), alternating colours, high 100.1 and low 99.9.
std::vector<Candle> calmes(std::size_t n) {
    // Even indexes are green (99.95 to 100.05) and odd ones red, so a run of three of one colour
    // cannot form and trigger the consecutive-candle test by accident.
    std::vector<Candle> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(i % 2 ? bougie(100.05, 100.1, 99.9, 99.95) : bougie(99.95, 100.1, 99.9, 100.05));
    return v;
}
// Takes v by value and appends to that copy; fin holds the newer candles, so the older ones must
// be passed first.
std::vector<Candle> avec(std::vector<Candle> v, const std::vector<Candle>& fin) {
    v.insert(v.end(), fin.begin(), fin.end());
    return v;
}

// One market situation with the expected answer of both sides. The ATR is not a field because the
// test fixes it at 2.0, and the limits in the expected texts depend on that value.
struct CasFiltre {
    const char* nom;
    bool actif;
    double prix, ema8, ema21, rsi;
    std::vector<Candle> bougies;
    const char* raison_haut;  // nullptr: the BUY passes
    const char* raison_bas;   // nullptr: the SELL passes
};

class FiltresAntiEpuisement : public ::testing::TestWithParam<CasFiltre> {};

// ATR 2.0: EMA 8 limit 2.4, EMA 21 limit 3.6, Donchian margin 0.3, smallest blocking wick range 0.7.
TEST_P(FiltresAntiEpuisement, FirstTestThatFiresDecides) {
    const auto& c = GetParam();
    // Only the switch is set; the remaining settings keep their defaults, so changing a default
    // there can change the expected reasons below.
    anti_trap::AntiExhaustionSettings r;
    r.enabled = c.actif;
    const auto haut = anti_trap::anti_top_smc(r, c.prix, c.ema8, c.ema21, 2.0, c.rsi, c.bougies);
    const auto bas = anti_trap::anti_bottom_smc(r, c.prix, c.ema8, c.ema21, 2.0, c.rsi, c.bougies);
    EXPECT_EQ(haut.blocked, c.raison_haut != nullptr);
    // A reason must be present exactly when the side is blocked, so a block without text or a text
    // without a block both fail.
    EXPECT_EQ(haut.reason.has_value(), haut.blocked);
    if (c.raison_haut) {
        EXPECT_EQ(haut.reason.value_or(""), c.raison_haut);
    }
    EXPECT_EQ(bas.blocked, c.raison_bas != nullptr);
    EXPECT_EQ(bas.reason.has_value(), bas.blocked);
    if (c.raison_bas) {
        EXPECT_EQ(bas.reason.value_or(""), c.raison_bas);
    }
}

// Cases aimed at the EMA or candle tests set the other EMAs equal to the price, so a single
// distance can fire. A distance equal to the limit passes (2.4 against 2.4). In the Donchian top
// case 99.85 is above 100.1 - 0.3 = 99.8; counting the two older highs of 110 would put the limit
// at 109.7 and let it pass. Three green candles block when closes are equal but not when the
// middle one falls. The small candle has a wick of 0.55 in a range of 0.65, under the 0.7 needed.
INSTANTIATE_TEST_SUITE_P(
    Cas, FiltresAntiEpuisement,
    ::testing::Values(
        CasFiltre{"eteint_laisse_tout_passer", false, 120, 100, 100, 99, calmes(12), nullptr, nullptr},
        CasFiltre{"rsi_65_bloque_l_achat", true, 100, 100, 100, 65.0, {}, "RSI M1 en surchauffe critique (65.0 >= 65.0)",
                  nullptr},
        CasFiltre{"rsi_649_passe", true, 100, 100, 100, 64.9, {}, nullptr, nullptr},
        CasFiltre{"rsi_35_bloque_la_vente", true, 100, 100, 100, 35.0, {}, nullptr,
                  "RSI M1 en survente critique (35.0 <= 35.0)"},
        CasFiltre{"ema8_a_la_limite_passe", true, 2.4, 0.0, 2.4, 50, {}, nullptr, nullptr},
        CasFiltre{"ema8_depasse", true, 102.5, 100, 102.5, 50, {}, "Sur-extension haussière du tick (2.50 pts > Max 2.40)",
                  nullptr},
        CasFiltre{"sous_l_ema8_jamais_pour_l_achat", true, 90, 100, 90, 50, {}, nullptr,
                  "Sur-extension baissière du tick (10.00 pts > Max 2.40)"},
        CasFiltre{"ema21_depasse", true, 103.7, 103.7, 100, 50, {}, "Sur-extension haussière excessive (3.70 pts > Max 3.60)",
                  nullptr},
        CasFiltre{"ema21_en_dessous", true, 96.3, 96.3, 100, 50, {}, nullptr,
                  "Sur-extension baissière excessive (3.70 pts > Max 3.60)"},
        // Twelve candles, the two oldest high: the top is taken from the last ten (100.1).
        CasFiltre{"donchian_sommet_des_dix_dernieres", true, 99.85, 99.85, 99.85, 60,
                  avec({bougie(100, 110, 99.9, 100.05), bougie(100.05, 110, 99.9, 99.95)}, calmes(10)),
                  "Prix sur le sommet local Donchian M1 (Max=100.10)", nullptr},
        CasFiltre{"donchian_rsi_579_ignore", true, 100.1, 100.1, 100.1, 57.9, calmes(10), nullptr, nullptr},
        CasFiltre{"donchian_creux", true, 100.15, 100.15, 100.15, 42, calmes(10), nullptr,
                  "Prix sur le creux local Donchian M1 (Min=99.90)"},
        // Four candles (Donchian skipped), RSI 64 at the top: the three green candles still block.
        CasFiltre{"quatre_bougies_trois_vertes", true, 101, 101, 101, 64,
                  {bougie(100, 100.1, 99.9, 99.95), bougie(100, 100.2, 99.95, 100.15), bougie(100.15, 100.4, 100.1, 100.3),
                   bougie(100.3, 100.6, 100.25, 100.55)},
                  "3 bougies vertes consécutives sans respiration (Attente Pullback)", nullptr},
        CasFiltre{"trois_vertes_cloture_du_milieu_plus_basse", true, 101, 101, 101, 50,
                  {bougie(100, 100.45, 99.95, 100.4), bougie(100.1, 100.35, 100.05, 100.3),
                   bougie(100.3, 100.6, 100.25, 100.55)},
                  nullptr, nullptr},
        CasFiltre{"trois_vertes_clotures_egales", true, 101, 101, 101, 50,
                  {bougie(100, 100.35, 99.95, 100.3), bougie(100.1, 100.35, 100.05, 100.3),
                   bougie(100.2, 100.35, 100.15, 100.3)},
                  "3 bougies vertes consécutives sans respiration (Attente Pullback)", nullptr},
        CasFiltre{"trois_rouges", true, 99, 99, 99, 50,
                  {bougie(100.6, 100.65, 100.25, 100.3), bougie(100.3, 100.35, 100.05, 100.1),
                   bougie(100.1, 100.15, 99.95, 100.0)},
                  nullptr, "3 bougies rouges consécutives sans rebond (Attente Pullback)"},
        // Range 1.0 ≥ 0.7, upper wick 0.5 = 50 %; lower wick 0.1.
        CasFiltre{"meche_haute", true, 100, 100, 100, 50, {bougie(100.0, 100.9, 99.9, 100.4)},
                  "Mèche haute de rejet vendeur (50%)", nullptr},
        CasFiltre{"meche_basse", true, 100, 100, 100, 50, {bougie(100.4, 100.5, 99.5, 100.5)}, nullptr,
                  "Mèche basse de rejet acheteur (90%)"},
        CasFiltre{"meche_sur_une_petite_bougie", true, 100, 100, 100, 50, {bougie(100.0, 100.6, 99.95, 100.05)},
                  nullptr, nullptr},
        CasFiltre{"nan_ne_bloque_pas", true, nan, nan, nan, nan, {}, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.nom); });

// --- Adaptive DCA guard -------------------------------------------------------------------------

core::VolatilitySnapshot pas_de(double dca_step, core::VolatilityRegime regime = core::VolatilityRegime::Normal) {
    // Fills the step and the regime and leaves the other fields at their defaults. The step sets
    // the spacing; the regime given here reappears in the log line.
    core::VolatilitySnapshot s;
    s.dca_step = dca_step;
    s.regime = regime;
    return s;
}

// A distance that is favourable to reinforcement, used for both sides: the test subtracts it for a
// BUY and adds it for a SELL.
struct CasDca {
    const char* nom;
    std::uint64_t positions;
    double ecart;  // dip for a BUY, rise for a SELL
    bool attendu;
};

class GardienDca : public ::testing::TestWithParam<CasDca> {};

// Step 2.0: thresholds 1.7 (1–2 positions), 2.2 (3–4), 2.8 (5 and more).
TEST_P(GardienDca, TheStepGrowsWithTheOpenPositions) {
    const auto& c = GetParam();
    const dca_engine::DcaSettings r{8, true};
    // The second argument is the reference and the third the current price, so the dip is (50 +
    // ecart) - 50. The SELL call below swaps the two to get a rise of the same size.
    EXPECT_EQ(dca_engine::adaptive_dca_buy(r, 50.0 + c.ecart, 50.0, c.positions, pas_de(2.0)), c.attendu);
    EXPECT_EQ(dca_engine::adaptive_dca_sell(r, 50.0, 50.0 + c.ecart, c.positions, pas_de(2.0)), c.attendu);
    // The other side of the reference never reinforces.
    EXPECT_FALSE(dca_engine::adaptive_dca_buy(r, 50.0, 50.0 + c.ecart, c.positions, pas_de(2.0)));
    EXPECT_FALSE(dca_engine::adaptive_dca_sell(r, 50.0 + c.ecart, 50.0, c.positions, pas_de(2.0)));
}

// With step 2.0 the distance is compared with 0.85, 1.1 or 1.4 steps. No position refuses even at
// 10.0, since there is no basket to reinforce, and 8 positions refuse even at 100.0, since the cap
// of 8 is reached.
INSTANTIATE_TEST_SUITE_P(Cas, GardienDca,
                         ::testing::Values(CasDca{"aucune_position", 0, 10.0, false},
                                           CasDca{"une_position_au_seuil", 1, 1.75, true},
                                           CasDca{"une_position_sous_le_seuil", 1, 1.65, false},
                                           CasDca{"deux_positions", 2, 1.75, true},
                                           CasDca{"trois_positions_sous_le_seuil", 3, 2.15, false},
                                           CasDca{"quatre_positions", 4, 2.25, true},
                                           CasDca{"cinq_positions_sous_le_seuil", 5, 2.75, false},
                                           CasDca{"cinq_positions", 5, 2.85, true},
                                           CasDca{"panier_plein", 8, 100.0, false}),
                         [](const auto& info) { return std::string(info.param.nom); });

// The parameterised tests are registered as Cas/GardienDca, so this plain TEST can share the name
// without mixing two fixture classes in one suite.
TEST(GardienDca, ADipOfExactlyTheThresholdReinforcesAndTellsTheNextPosition) {
    ::commun::journal::CaptureJournal capture;
    const dca_engine::DcaSettings r{8, true};
    // The threshold itself is passed as the reference with a price of 0.0, so the subtraction adds
    // no rounding and the equality case is really tested.
    const double seuil = 0.85 * 1.2;  // 1.02
    EXPECT_TRUE(dca_engine::adaptive_dca_buy(r, seuil, 0.0, 1, pas_de(1.2)));
    EXPECT_TRUE(capture.contient(
        "🎯 [DCA ADAPTATIF BUY] Régime Normal | Creux=1.020 pts >= Seuil 1.020 pts | Position 2/8"));
    // Five open positions use the widest factor: 1.4 × 1.5 = 2.1, and the rise 12.5 - 10.0 = 2.5
    // passes it. The line counts the position about to open, hence 6/8.
    EXPECT_TRUE(dca_engine::adaptive_dca_sell(r, 10.0, 12.5, 5, pas_de(1.5, core::VolatilityRegime::High)));
    EXPECT_TRUE(capture.contient("🎯 [DCA ADAPTATIF SELL] Régime High | Pic=2.500 pts >= Seuil 2.100 pts | Position 6/8"));
}

TEST(GardienDca, SwitchedOffOrNotANumberRefusesSilently) {
    ::commun::journal::CaptureJournal capture;
    // The distance of 10 is far beyond 0.85 × 1.2 = 1.02, so the refusal can only come from the
    // switch; the next two calls do the same for a NaN reference and a full basket.
    EXPECT_FALSE(dca_engine::adaptive_dca_buy({8, false}, 60.0, 50.0, 1, pas_de(1.2)));
    EXPECT_FALSE(dca_engine::adaptive_dca_buy({8, true}, nan, 50.0, 1, pas_de(1.2)));
    EXPECT_FALSE(dca_engine::adaptive_dca_sell({8, true}, 50.0, 60.0, 8, pas_de(1.2)));
    EXPECT_FALSE(capture.contient("DCA ADAPTATIF"));
}

// --- RSI -------------------------------------------------------------------------------------

indicators::RsiState etat_rsi(std::vector<double> clotures) {
    // Sets the closes alone and leaves the last result empty, so a value found afterwards was
    // produced by the call under test.
    indicators::RsiState s;
    s.closes.assign(clotures.begin(), clotures.end());
    return s;
}

// Closes from 100 by the given changes.
std::vector<double> par_variations(const std::vector<double>& variations) {
    // The starting 100 is an extra element: n changes give n + 1 closes.
    std::vector<double> v{100.0};
    for (double d : variations) v.push_back(v.back() + d);
    return v;
}

// Thirteen changes give 14 closes, one short of the 14 changes the seed needs, so the result stays
// empty. With 14 changes the RSI is 100 × 9 / (9 + 11) = 45.
TEST(RsiBlitz, FourteenValuesAreTooFewFifteenSeedFromTheirChanges) {
    auto s = etat_rsi(par_variations(std::vector<double>(13, 1.0)));
    indicators::rsi_blitz(s, false, 0.0);
    EXPECT_FALSE(s.last);
    // Nine rises of 1 and five falls of 2.2: gains 9/14, losses 11/14, RSI 45.
    s = etat_rsi(par_variations({1, 1, 1, -2.2, 1, 1, -2.2, 1, -2.2, 1, 1, -2.2, 1, -2.2}));
    indicators::rsi_blitz(s, false, 0.0);
    ASSERT_TRUE(s.last);
    EXPECT_NEAR(*s.last, 45.0, 1e-9);
}

TEST(RsiBlitz, WilderSmoothingAfterTheSeed) {
    // Seed over 14 rises of 1: gain 1, loss 0. Then a fall of 7: gain 13/14, loss 7/14; RSI 100 − 100/(1 + 13/7).
    auto s = etat_rsi(par_variations({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -7}));
    indicators::rsi_blitz(s, false, 0.0);
    ASSERT_TRUE(s.last);
    // Works out to 65: a share of 13 out of 13 + 7.
    EXPECT_NEAR(*s.last, 100.0 - 100.0 / (1.0 + 13.0 / 7.0), 1e-9);
}

// A zero average loss gives 100 whether or not there were gains, so a flat market reads as 100 and
// not as a neutral 50. The value_or(0.0) turns a missing result into a failure.
TEST(RsiBlitz, OnlyRisesOrNoChangeGiveAHundred) {
    auto monte = etat_rsi(par_variations(std::vector<double>(20, 0.5)));
    indicators::rsi_blitz(monte, false, 0.0);
    EXPECT_DOUBLE_EQ(monte.last.value_or(0.0), 100.0);
    auto plat = etat_rsi(std::vector<double>(20, 100.0));
    indicators::rsi_blitz(plat, false, 0.0);
    EXPECT_DOUBLE_EQ(plat.last.value_or(0.0), 100.0);
}

TEST(RsiBlitz, TheLivePriceCountsOnlyWhenAskedAndIsNeverKept) {
    auto s = etat_rsi(par_variations(std::vector<double>(13, 1.0)));  // 14 closes, last 113
    indicators::rsi_blitz(s, false, 50.0);
    EXPECT_FALSE(s.last);
    // The live price acts as the fifteenth value for this call: 113 to 106 is the fall of 7. The
    // size check below shows it was not appended, so a later call would not count it as a close.
    indicators::rsi_blitz(s, true, 106.0);  // a fall of 7 after 13 rises of 1: 13/(13+7)
    ASSERT_TRUE(s.last);
    EXPECT_NEAR(*s.last, 65.0, 1e-9);
    EXPECT_EQ(s.closes.size(), 14u);
}

}  // namespace
}  // namespace strategies::smc_blitz_scalper
