/*
 * Checks compute_atr and compute_rsi against short series worked out by hand. Both need one value
 * more than the period, because they work on changes from one candle to the next, and both return
 * an empty result when the input is too short. A period of zero is different: it gives a result
 * that holds NaN.
 */
#include "data/indicators.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kavor_trading::data {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// True ranges after the first candle: 4, 1, 2.5, 5, 1.5 (worked out by hand).
const std::vector<double> hauts = {10, 13, 12, 11, 15, 14};
const std::vector<double> bas = {8, 10, 11, 9, 14, 13};
// The previous close can widen a range: candle 3 spans 2 from high to low, but 2.5 from the close
// of 11.5 down to its low of 9.
const std::vector<double> clotures = {9, 12, 11.5, 10, 14.5, 13};

TEST(ComputeAtr, WilderSmoothingOverAHandComputedSeries) {
  // Mean of 4, 1, 2.5 = 2.5; then (2.5*2 + 5)/3 = 10/3; then (10/3*2 + 1.5)/3 = 49/18.
  EXPECT_NEAR(*compute_atr(hauts, bas, clotures, 3), 49.0 / 18.0, 1e-12);
}

// Four candles give three true ranges, just enough for the starting mean, so no smoothing step
// follows.
TEST(ComputeAtr, WithExactlyPeriodPlusOneValuesGivesThePlainMean) {
  const std::span<const double> h(hauts.data(), 4), b(bas.data(), 4), c(clotures.data(), 4);
  EXPECT_DOUBLE_EQ(*compute_atr(h, b, c, 3), 2.5);
}

// Candle 0 has no previous close and serves only through its own close, so an absurd high and low
// must change nothing.
TEST(ComputeAtr, TheFirstCandlesOwnRangeNeverCounts) {
  auto h = hauts;
  auto b = bas;
  h[0] = 1000.0;
  b[0] = -1000.0;
  EXPECT_NEAR(*compute_atr(h, b, clotures, 3), 49.0 / 18.0, 1e-12);
}

TEST(ComputeAtr, ANotANumberTermLosesToTheOthers) {
  auto h = hauts;
  h[1] = nan;  // candle 1: only |low - previous close| = |10 - 9| = 1 remains
  const std::span<const double> hh(h.data(), 4), b(bas.data(), 4), c(clotures.data(), 4);
  EXPECT_DOUBLE_EQ(*compute_atr(hh, b, c, 3), (1.0 + 1.0 + 2.5) / 3.0);
}

// All three series must have the same length; three candles give only two ranges for a period of
// 3.
TEST(ComputeAtr, TooShortOrMismatchedInputGivesNothing) {
  const std::vector<double> court(hauts.begin(), hauts.end() - 1);
  EXPECT_FALSE(compute_atr(court, bas, clotures, 3));
  EXPECT_FALSE(compute_atr(hauts, court, clotures, 3));
  const std::span<const double> h(hauts.data(), 3), b(bas.data(), 3), c(clotures.data(), 3);
  EXPECT_FALSE(compute_atr(h, b, c, 3));
}

TEST(ComputeAtr, PeriodZeroIsNotANumber) { EXPECT_TRUE(std::isnan(*compute_atr(hauts, bas, clotures, 0))); }

// nom becomes the end of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct CasRsi {
  const char* nom;
  std::vector<double> clotures;
  std::size_t periode;
  double attendu;
};

class ComputeRsi : public ::testing::TestWithParam<CasRsi> {};

TEST_P(ComputeRsi, MatchesTheHandComputedValue) {
  const auto& cas = GetParam();
  const auto valeur = compute_rsi(cas.clotures, cas.periode);
  ASSERT_TRUE(valeur);
  EXPECT_NEAR(*valeur, cas.attendu, 1e-9);
}

// The values follow 100 - 100 / (1 + RS): RS 10/3 gives 100 - 300/13 = 1000/13, and RS 2 gives
// 200/3. Without any loss the result is 100, even for a flat series.
INSTANTIATE_TEST_SUITE_P(
    Series, ComputeRsi,
    ::testing::Values(
        // +2 -1 +3 -0.5: gains 5/4, losses 1.5/4, RS 10/3.
        CasRsi{"mixte", {10, 12, 11, 14, 13.5}, 4, 1000.0 / 13.0},
        // Only the last three changes count: -1 +3 -0.5, RS 2.
        CasRsi{"fenetre", {10, 12, 11, 14, 13.5}, 3, 200.0 / 3.0},
        CasRsi{"hausse", {1, 2, 3, 4}, 3, 100.0},
        CasRsi{"plat", {5, 5, 5, 5}, 3, 100.0},
        CasRsi{"baisse", {4, 3, 2, 1}, 3, 0.0}),
    [](const auto& cas) { return std::string(cas.param.nom); });

TEST(ComputeRsiLimites, TooFewClosesGiveNothingAndPeriodZeroIsNotANumber) {
  EXPECT_FALSE(compute_rsi(std::vector<double>{1, 2, 3}, 3));
  EXPECT_TRUE(std::isnan(*compute_rsi(std::vector<double>{1, 2, 3}, 0)));
}

// If the NaN changes were skipped, only the gain of 1 would remain and the result would be 100.
// Counted as losses, they make it NaN.
TEST(ComputeRsiLimites, AChangeThatIsNotANumberCountsAsALoss) {
  EXPECT_TRUE(std::isnan(*compute_rsi(std::vector<double>{1, 2, nan, 3}, 3)));
}

}  // namespace
}  // namespace kavor_trading::data
