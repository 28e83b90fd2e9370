/*
 * Checks the scalper's indicator functions on short series whose results can be worked out by
 * hand. ATR is the stateful one: each update_atr call feeds one range into an AtrState, so the
 * calls of a test depend on their order, and some tests write the state directly to skip the seed.
 * The EMA, crossover, trend, RSI and support functions take a whole series, oldest value first,
 * and give nothing or a neutral answer when it is too short.
 */
#include "strategies/kavor_scalper/core/indicateurs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <numeric>
#include <vector>

#include "strategies/kavor_scalper/indicators/rsi.hpp"
#include "strategies/kavor_scalper/indicators/support_resistance.hpp"

namespace strategies::kavor_scalper::core {
namespace {

using indicators::rsi::rsi_scalper;
using indicators::support_resistance::support_resistance_levels;

// Arithmetic series, oldest first: suite(8, 1.0, 1.0) is 1 to 8, mean 4.5.
std::vector<double> suite(std::size_t n, double depart, double pas) {
    std::vector<double> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(depart + pas * static_cast<double>(i));
    return v;
}

TEST(Atr, SeedsOnItsFourteenthRangeThenSmoothesTheWilderWay) {
    AtrState etat;
    // Range 1 each time except the 14th (15): mean (13 + 15) / 14 = 2.
    for (int i = 0; i < 13; ++i) EXPECT_EQ(update_atr(etat, 100.0, 100.5, 99.5), std::nullopt);
    // The first argument is the previous close; 115 - 100 gives the range of 15. Half of the
    // resulting 2.0 would be a spacing of 1.0, raised to 5.0.
    const auto graine = update_atr(etat, 100.0, 115.0, 100.0);
    ASSERT_TRUE(graine);
    EXPECT_DOUBLE_EQ(graine->atr, 2.0);
    EXPECT_EQ(graine->atr_spacing, 5.0);

    // Writing atr stands in for a seed. The next range is 2, so the smoothing gives (4 * 13 + 2) /
    // 14 = 54 / 14.
    etat.atr = 4.0;
    const auto lisse = update_atr(etat, 100.0, 101.0, 99.0);
    EXPECT_DOUBLE_EQ(lisse->atr, 54.0 / 14.0);
}

TEST(Atr, TrueRangeTakesTheGapFromThePreviousCloseAndSkipsANaN) {
    AtrState etat;
    etat.atr = 0.0;
    etat.period = 1;  // the reading is the true range itself
    // From a close of 90 the high gives 101 - 90 = 11; from 110 the low gives 110 - 100 = 10. Both
    // beat the candle's own range of 1.
    EXPECT_DOUBLE_EQ(update_atr(etat, 90.0, 101.0, 100.0)->atr, 11.0);
    EXPECT_DOUBLE_EQ(update_atr(etat, 110.0, 101.0, 100.0)->atr, 10.0);
    // A NaN close drops both gap terms and leaves high - low = 1, so the smoothed value stays a
    // number.
    EXPECT_DOUBLE_EQ(update_atr(etat, std::numeric_limits<double>::quiet_NaN(), 101.0, 100.0)->atr, 1.0);
}

TEST(Atr, SpacingIsHalfTheAtrWithAFloorOf5) {
    for (auto [valeur, ecart] : {std::pair{8.0, 5.0}, {12.0, 6.0}, {2.0, 5.0}}) {
        AtrState etat;
        etat.atr = valeur;
        etat.period = 1;
        // A true range equal to the ATR leaves it unchanged.
        EXPECT_DOUBLE_EQ(update_atr(etat, 100.0, 100.0 + valeur, 100.0)->atr_spacing, ecart) << valeur;
    }
}

TEST(Ema, NeedsEightAndTwentyOneClosesAndSeedsOnTheirMean) {
    const auto sept = ema_8_21(suite(7, 1.0, 1.0));
    EXPECT_FALSE(sept.ema8 || sept.ema21);
    const auto huit = ema_8_21(suite(8, 1.0, 1.0));
    EXPECT_DOUBLE_EQ(*huit.ema8, 4.5);
    EXPECT_FALSE(huit.ema21);
    const auto vingt_et_un = ema_8_21(suite(21, 1.0, 1.0));
    EXPECT_DOUBLE_EQ(*vingt_et_un.ema21, 11.0);
    // After the seed: ema + 2/9 (c - ema).
    auto neuf = suite(8, 1.0, 1.0);
    // 13.5 is 9 above the seed of 4.5: a step of 2, so 6.5.
    neuf.push_back(13.5);
    EXPECT_DOUBLE_EQ(*ema_8_21(neuf).ema8, 4.5 + 2.0 / 9.0 * 9.0);
}

TEST(Croisement, DetectsTheLastBarOnly) {
    // Falling then a sharp jump on the last close.
    auto hausse = suite(30, 100.0, -0.1);
    EXPECT_EQ(ema_crossover(hausse), EmaCross::NoCross);
    hausse.push_back(110.0);
    EXPECT_EQ(ema_crossover(hausse), EmaCross::CrossUp);
    hausse.push_back(111.0);
    EXPECT_EQ(ema_crossover(hausse), EmaCross::NoCross);  // already above

    auto baisse = suite(30, 100.0, 0.1);
    baisse.push_back(90.0);
    EXPECT_EQ(ema_crossover(baisse), EmaCross::CrossDown);

    // Same fall and jump as the upward cross above, but on 22 closes the answer stays NoCross.
    auto court = suite(21, 100.0, -0.1);
    court.push_back(110.0);  // 22 closes
    EXPECT_EQ(ema_crossover(court), EmaCross::NoCross);
    EXPECT_EQ(ema_crossover(std::vector<double>(40, 5.0)), EmaCross::NoCross);
}

TEST(TendanceMacro, Cases) {
    const auto montee = suite(30, 100.0, 1.0);
    const auto descente = suite(30, 100.0, -1.0);
    EXPECT_EQ(macro_trend(montee, montee), TrendState::Bullish);
    EXPECT_EQ(macro_trend(descente, descente), TrendState::Bearish);
    EXPECT_EQ(macro_trend(montee, descente), TrendState::Mixed);
    // 20 closes are one short of an EMA 21: Mixed, although both series rise.
    EXPECT_EQ(macro_trend(montee, suite(20, 100.0, 1.0)), TrendState::Mixed);
    // Equal to its EMA counts as at or below.
    EXPECT_EQ(macro_trend(std::vector<double>(25, 7.0), descente), TrendState::Bearish);
    EXPECT_EQ(nom(TrendState::Bullish), "Bullish");
    EXPECT_EQ(nom(TrendState::Mixed), "Mixed");
}

TEST(Rsi, Cases) {
    // 14 changes need 15 closes, and a period of 0 gives no value.
    EXPECT_EQ(rsi_scalper(suite(14, 1.0, 1.0), 14), std::nullopt);
    EXPECT_EQ(rsi_scalper(suite(15, 1.0, 1.0), 0), std::nullopt);
    EXPECT_EQ(rsi_scalper(suite(15, 1.0, 1.0), 14), 100.0);
    // Without a loss the RSI is 100, even on a flat series that has no gain either.
    EXPECT_EQ(rsi_scalper(std::vector<double>(15, 3.0), 14), 100.0);
    EXPECT_DOUBLE_EQ(*rsi_scalper(suite(15, 20.0, -1.0), 14), 0.0);
    // Period 2: seed gain 1, loss 0.5 (deltas +2, -1); then delta -1: gain 0.5, loss 0.75.
    EXPECT_DOUBLE_EQ(*rsi_scalper(std::vector<double>{10, 12, 11, 10}, 2), 100.0 - 100.0 / (1.0 + 0.5 / 0.75));
}

::bridge::scalper::Candle bougie(double bas, double haut) { return {0, bas, haut, bas, bas, 0}; }

TEST(SupportResistance, WindowEndsBeforeTheNewestCandle) {
    // Two candles give no level, although one would remain before the newest.
    std::deque<::bridge::scalper::Candle> deux{bougie(1, 2), bougie(0, 9)};
    EXPECT_FALSE(support_resistance_levels(deux, 30).support);
    // The newest candle (0, 100) would set both levels if it counted. A window of 30 shrinks to
    // the two older candles; a window of 1 sees (4, 6) alone.
    std::deque<::bridge::scalper::Candle> trois{bougie(5, 7), bougie(4, 6), bougie(0, 100)};
    auto niveaux = support_resistance_levels(trois, 30);
    EXPECT_EQ(niveaux.support, 4.0);
    EXPECT_EQ(niveaux.resistance, 7.0);
    niveaux = support_resistance_levels(trois, 1);
    EXPECT_EQ(niveaux.support, 4.0);
    EXPECT_EQ(niveaux.resistance, 6.0);
    EXPECT_FALSE(support_resistance_levels(trois, 0).resistance);
}

}  // namespace
}  // namespace strategies::kavor_scalper::core
