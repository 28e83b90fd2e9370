/*
 * Checks how candles become a volatility regime with its trading distances, and how they open,
 * close and break market structure. The volatility half pushes true ranges into an ATR state, or
 * fills that state by hand, then compares the snapshot drawn from it. The structure half pushes
 * closed candles into a state that keeps a bounded window of them, the open gaps and the last
 * break. Both states carry over from one push to the next, so the order of the candles is part of
 * each case, and each test starts from a fresh state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "strategies/smc_blitz_scalper/core/structure_marche.hpp"
#include "strategies/smc_blitz_scalper/core/volatilite.hpp"

namespace strategies::smc_blitz_scalper::core {
namespace {

// A candle of true range `tr` around a close of 100 (the previous close always lies inside it).
struct Tr {
    double tr;
};

// High and low sit tr / 2 on either side of a close of 100, so a range of 15 gives 107.5 and 92.5.
// The state is carried on between calls, and only the last snapshot is returned; an empty series
// returns a default one.
VolatilitySnapshot pousser(AtrState& etat, const std::vector<Tr>& suite) {
    VolatilitySnapshot s;
    for (const Tr& t : suite) s = push_true_range(etat, 100.0 + t.tr / 2, 100.0 - t.tr / 2, 100.0);
    return s;
}

std::vector<Tr> fois(std::size_t n, double tr) { return std::vector<Tr>(n, Tr{tr}); }
// The first series is taken by value and extended, so the caller's own vector is left as it was.
std::vector<Tr> puis(std::vector<Tr> a, const std::vector<Tr>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The step is checked beside the regime because each regime has its own multiplier and floor: two
// cases can share a regime and still differ in step.
struct CasRegime {
    const char* nom;
    std::vector<Tr> suite;
    VolatilityRegime regime;
    double dca_step;
};

class RegimeDesVraiesEtendues : public ::testing::TestWithParam<CasRegime> {};

// Twenty calm candles (true range 1) give an ATR of exactly 1 and a history of ones; what follows
// moves the ATR against that history (ATR = (13 × ATR + TR) / 14).
TEST_P(RegimeDesVraiesEtendues, ClassesTheAtrAgainstItsHistory) {
    AtrState etat;
    const VolatilitySnapshot s = pousser(etat, GetParam().suite);
    EXPECT_EQ(s.regime, GetParam().regime) << "ratio " << s.ratio;
    EXPECT_NEAR(s.dca_step, GetParam().dca_step, 1e-9);
    // Reading the state again without a candle must give what the last push returned, so a
    // snapshot can be taken between candles without moving the ATR.
    const VolatilitySnapshot relu = volatility_snapshot(etat);
    EXPECT_EQ(relu.regime, s.regime);
    EXPECT_DOUBLE_EQ(relu.ratio, s.ratio);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, RegimeDesVraiesEtendues,
    ::testing::Values(
        // ATR 1, mean 1: ratio 1.
        CasRegime{"calme", fois(20, 1.0), VolatilityRegime::Normal, 1.2},
        // Four dead candles: ATR (13/14)^4 = 0.743, mean 0.972, ratio 0.764.
        CasRegime{"quatre_bougies_mortes", puis(fois(20, 1.0), fois(4, 0.0)), VolatilityRegime::Normal, 1.2},
        // Five: ATR 0.690, mean 0.961, ratio 0.718; step max(0.75 × 0.690, 0.9).
        CasRegime{"cinq_bougies_mortes", puis(fois(20, 1.0), fois(5, 0.0)), VolatilityRegime::Low, 0.9},
        // TR 15: ATR 2, mean 22/21, ratio 1.91; step 1.3 × 2.
        CasRegime{"sursaut", puis(fois(20, 1.0), fois(1, 15.0)), VolatilityRegime::High, 2.6},
        // TR 29: ATR 3, mean 23/21, ratio 2.74; step 1.6 × 3.
        CasRegime{"explosion", puis(fois(20, 1.0), fois(1, 29.0)), VolatilityRegime::Explosive, 4.8},
        // TR 6.6: ATR 1.4, mean 21.4/21, ratio 1.374 (just past Normal); step max(1.3 × 1.4, 1.8).
        CasRegime{"juste_agite", puis(fois(20, 1.0), fois(1, 6.6)), VolatilityRegime::High, 1.82}),
    [](const auto& info) { return std::string(info.param.nom); });

// With no previous close the first range is high − low, 2, and it becomes the ATR unsmoothed. The
// history then holds that single value, hence the ratio of 1. The step is the ATR itself, above
// its floor of 1.2, and the tolerance is 0.35 × 2.
TEST(PushTrueRange, FirstPushTakesTheRangeThenWilderSmoothing) {
    AtrState etat;
    const VolatilitySnapshot a = push_true_range(etat, 10.0, 8.0, 9.0);
    EXPECT_DOUBLE_EQ(a.atr, 2.0);
    EXPECT_DOUBLE_EQ(a.ratio, 1.0);
    EXPECT_EQ(a.regime, VolatilityRegime::Normal);
    EXPECT_DOUBLE_EQ(a.dca_step, 2.0);
    EXPECT_DOUBLE_EQ(a.exit_tolerance, 0.7);
    // High 12.4 against the previous close 9: true range 3.4, more than high − low.
    const VolatilitySnapshot b = push_true_range(etat, 12.4, 11.0, 12.0);
    EXPECT_NEAR(b.atr, 2.0 * 13 / 14 + 3.4 / 14, 1e-12);
    EXPECT_NEAR(b.atr, 2.1, 1e-12);
}

TEST(PushTrueRange, WindowsKeepFourteenRangesAndFiftyAtrValues) {
    AtrState etat;
    // The 7 comes first so that its departure shows which end of the window is dropped: fourteen
    // ranges fit, and the fifteenth pushes it out.
    pousser(etat, puis(fois(1, 7.0), fois(13, 1.0)));
    ASSERT_EQ(etat.true_ranges.size(), 14u);
    EXPECT_DOUBLE_EQ(etat.true_ranges.front(), 7.0);
    pousser(etat, fois(1, 2.0));
    EXPECT_EQ(etat.true_ranges.size(), 14u);
    EXPECT_DOUBLE_EQ(etat.true_ranges.front(), 1.0);
    EXPECT_DOUBLE_EQ(etat.true_ranges.back(), 2.0);

    // Fifteen pushes so far, and 35 more fill the fifty places without losing the first value.
    // That value is 7 and the next one is (13 × 7 + 1) / 14 = 6.57, so the front visibly changes
    // when the fifty-first push drops it.
    const double premiere_atr = etat.atr_history.front();
    pousser(etat, fois(35, 1.0));
    ASSERT_EQ(etat.atr_history.size(), 50u);
    EXPECT_DOUBLE_EQ(etat.atr_history.front(), premiere_atr);
    pousser(etat, fois(1, 1.0));
    EXPECT_EQ(etat.atr_history.size(), 50u);
    EXPECT_NE(etat.atr_history.front(), premiere_atr);
}

struct CasSnapshot {
    const char* nom;
    double atr;
    std::vector<double> historique;
    VolatilityRegime regime;
    double dca_step;
    double exit_tolerance;
};

class SnapshotSansCalcul : public ::testing::TestWithParam<CasSnapshot> {};

// The ATR and its history are set by hand, without a push, so a ratio can be placed exactly on a
// limit that smoothing would reach only approximately.
TEST_P(SnapshotSansCalcul, ClassesTheStateAsItIs) {
    AtrState etat;
    etat.value = GetParam().atr;
    etat.atr_history.assign(GetParam().historique.begin(), GetParam().historique.end());
    const VolatilitySnapshot s = volatility_snapshot(etat);
    EXPECT_EQ(s.regime, GetParam().regime) << "ratio " << s.ratio;
    EXPECT_NEAR(s.dca_step, GetParam().dca_step, 1e-12);
    EXPECT_NEAR(s.exit_tolerance, GetParam().exit_tolerance, 1e-12);
}

// The limits belong to the calmer side: 0.75 and 1.35 are still Normal, and 2.2 is still High. The
// tolerance is 0.35 × ATR held between 0.25 and 0.8, so an ATR of 3 gives 0.8 rather than 1.05. An
// empty history must still give a usable Low snapshot, and a NaN ATR must fall to Explosive with
// finite distances, its step being the floor of 2.4.
INSTANTIATE_TEST_SUITE_P(
    Cas, SnapshotSansCalcul,
    ::testing::Values(CasSnapshot{"jamais_de_bougie", 0.0, {}, VolatilityRegime::Low, 0.9, 0.25},
                      CasSnapshot{"atr_faible", 0.5, {1.0}, VolatilityRegime::Low, 0.9, 0.25},
                      CasSnapshot{"ratio_075_normal", 0.75, {1.0}, VolatilityRegime::Normal, 1.2, 0.2625},
                      CasSnapshot{"ratio_135_normal", 1.35, {1.0}, VolatilityRegime::Normal, 1.35, 0.4725},
                      CasSnapshot{"ratio_22_agite", 2.2, {1.0}, VolatilityRegime::High, 2.86, 0.77},
                      CasSnapshot{"ratio_au_dela", 3.0, {1.0}, VolatilityRegime::Explosive, 4.8, 0.8},
                      CasSnapshot{"atr_nan", std::numeric_limits<double>::quiet_NaN(), {1.0},
                                  VolatilityRegime::Explosive, 2.4, 0.25}),
    [](const auto& info) { return std::string(info.param.nom); });

// --- Market structure ------------------------------------------------------------------------

Candle bougie(std::int64_t t, double o, double h, double l, double c) { return Candle{t, o, h, l, c, std::nullopt}; }

struct CasEcart {
    const char* nom;
    std::vector<Candle> bougies;
    std::vector<FairValueGap> attendus;
};

class EcartsDeJusteValeur : public ::testing::TestWithParam<CasEcart> {};

TEST_P(EcartsDeJusteValeur, ThreeCandlesOpenAGapWhenTheMiddleOneRuns) {
    MarketStructure s;
    for (const Candle& b : GetParam().bougies) push_closed_candle(s, b);
    // A fatal assertion, because the loop below indexes the expected gaps by the actual count.
    ASSERT_EQ(s.gaps.size(), GetParam().attendus.size());
    for (std::size_t i = 0; i < s.gaps.size(); ++i) {
        EXPECT_DOUBLE_EQ(s.gaps[i].upper, GetParam().attendus[i].upper);
        EXPECT_DOUBLE_EQ(s.gaps[i].lower, GetParam().attendus[i].lower);
        EXPECT_EQ(s.gaps[i].time, GetParam().attendus[i].time);
        EXPECT_EQ(s.gaps[i].bullish, GetParam().attendus[i].bullish);
    }
}

// A bullish gap runs from the first candle's high to the third's low, 100 to 101, and carries the
// middle candle's time, 60. The bearish one runs from the third's high, 99, to the first's low,
// 100. The two middle-candle cases keep the same 100 to 101 space but open nothing, as that candle
// does not close in the direction of the move. In the last case low and high are both 100, and
// touching is not a gap.
INSTANTIATE_TEST_SUITE_P(
    Cas, EcartsDeJusteValeur,
    ::testing::Values(
        CasEcart{"haussier",
                 {bougie(0, 99, 100, 98, 99.5), bougie(60, 100, 103, 99.8, 102.8), bougie(120, 102.8, 104, 101, 103)},
                 {{101, 100, 60, true}}},
        CasEcart{"baissier",
                 {bougie(0, 101, 102, 100, 100.5), bougie(60, 100, 100.2, 97, 97.2), bougie(120, 97.2, 99, 96, 98)},
                 {{100, 99, 60, false}}},
        CasEcart{"bougie_du_milieu_indecise",
                 {bougie(0, 99, 100, 98, 99.5), bougie(60, 101, 103, 99.8, 101), bougie(120, 102.8, 104, 101, 103)},
                 {}},
        CasEcart{"milieu_rouge_dans_une_montee",
                 {bougie(0, 99, 100, 98, 99.5), bougie(60, 102.8, 103, 99.8, 100.2), bougie(120, 102.8, 104, 101, 103)},
                 {}},
        CasEcart{"bas_colle_au_haut",
                 {bougie(0, 99, 100, 98, 99.5), bougie(60, 100, 103, 99.8, 102.8), bougie(120, 102.8, 104, 100, 103)},
                 {}}),
    [](const auto& info) { return std::string(info.param.nom); });

struct CasInvalidation {
    const char* nom;
    FairValueGap ecart;
    Candle suivante;
    bool reste;
};

class InvalidationDesEcarts : public ::testing::TestWithParam<CasInvalidation> {};

// The gap is placed directly and a single candle follows, too few to open another, so the count
// tells only whether the first one survived.
TEST_P(InvalidationDesEcarts, AGapGoesOnceACandleCrossesToItsFarSide) {
    MarketStructure s;
    s.gaps.push_back(GetParam().ecart);
    push_closed_candle(s, GetParam().suivante);
    EXPECT_EQ(s.gaps.size(), GetParam().reste ? 1u : 0u);
}

// The far side is the lower bound for a bullish gap and the upper bound for a bearish one. A wick
// is enough: a low of 100.0 removes the bullish gap although the candle closes at 100.6, above it.
INSTANTIATE_TEST_SUITE_P(
    Cas, InvalidationDesEcarts,
    ::testing::Values(
        CasInvalidation{"haussier_touche_en_partie", {100.5, 100.0, 0, true}, bougie(60, 101, 101, 100.2, 100.6), true},
        CasInvalidation{"haussier_touche_sa_borne", {100.5, 100.0, 0, true}, bougie(60, 101, 101, 100.0, 100.6), false},
        CasInvalidation{"haussier_traverse", {100.5, 100.0, 0, true}, bougie(60, 101, 101, 99.0, 99.5), false},
        CasInvalidation{"baissier_touche_en_partie", {100.5, 100.0, 0, false}, bougie(60, 99, 100.3, 99, 99.5), true},
        CasInvalidation{"baissier_touche_sa_borne", {100.5, 100.0, 0, false}, bougie(60, 99, 100.5, 99, 99.5), false}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(CassureDeStructure, NeedsFiveCandlesAndAStrictClosePastTheFourBefore) {
    MarketStructure s;
    // The fourth candle closes at 105, well above the earlier highs of at most 101.5, so the
    // absence of a break can come only from the count of candles.
    const std::vector<Candle> quatre = {bougie(0, 100, 101, 99, 100), bougie(60, 100, 101.5, 99.5, 100),
                                        bougie(120, 100, 101, 98.5, 100), bougie(180, 100, 106, 99, 105)};
    for (const Candle& b : quatre) push_closed_candle(s, b);
    EXPECT_FALSE(s.last_break) << "four candles: no break is evaluated";

    push_closed_candle(s, bougie(240, 105, 106.5, 104, 106));  // equal to the highest high: no break
    EXPECT_FALSE(s.last_break);
    // The four candles before have moved on by one: the previous candle is now among them, and its
    // high of 106.5 replaces 106 as the level to pass.
    push_closed_candle(s, bougie(300, 106, 107, 105, 106.6));  // above 106.5
    EXPECT_EQ(s.last_break, BreakDirection::Bullish);
    push_closed_candle(s, bougie(360, 106, 106.5, 105.5, 106));  // inside: the break stays
    EXPECT_EQ(s.last_break, BreakDirection::Bullish);
    push_closed_candle(s, bougie(420, 104, 104.5, 98, 98.4));  // below 99, the lowest low of the four before
    EXPECT_EQ(s.last_break, BreakDirection::Bearish);
}

TEST(FenetreDeBougies, TheOldestGoesBeforeTheGapTest) {
    MarketStructure s;
    s.max_candles = 3;
    // The first three open a gap; the fourth pushes the first out, and the three left open none
    // (the newest low is not above the high of the first of them).
    push_closed_candle(s, bougie(0, 99, 100, 98, 99.5));
    push_closed_candle(s, bougie(60, 100, 103, 99.8, 102.8));
    push_closed_candle(s, bougie(120, 102.8, 104, 101, 103));
    ASSERT_EQ(s.gaps.size(), 1u);
    // The gap from 100 to 101 would survive the next candle, whose low is 102.5. Clearing it makes
    // the final check speak of the fourth push alone.
    s.gaps.clear();
    // Measured against the candle at 0, whose high is 100, this low of 102.5 would look like a
    // gap; against the one at 60, whose high is 103, it does not.
    push_closed_candle(s, bougie(180, 103.5, 104.5, 102.5, 103.2));
    EXPECT_EQ(s.candles.size(), 3u);
    EXPECT_EQ(s.candles.front().timestamp, 60);
    EXPECT_TRUE(s.gaps.empty());
}

}  // namespace
}  // namespace strategies::smc_blitz_scalper::core
