/*
 * Drives a CandleBuffer through its two entries, a bulk seed of past one-minute candles and single
 * prices given to on_tick, then reads the result back by index, by iteration and from the log. The
 * buffer keeps at most 500 candles, oldest first, and only the last one is still forming. on_tick
 * returns true when the price opens a candle and false when it changes the last one. Log captures
 * are created before the call whose message they check, and all times are offsets from one noon.
 */
#include "data/candles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commun/journal/capture_journal.hpp"
#include "commun/journal/journal.hpp"

namespace kavor_trading::data {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// 2025-03-07 12:00:00 UTC
const InstantUtc midi = InstantUtc(sys_days(2025y / March / 7) + 12h);

// The open price equals the candle's rank, so a price read later tells which candle it is. None is
// marked as forming: seed has to do that itself.
std::vector<M1Candle> bougies(std::size_t nombre) {
  std::vector<M1Candle> liste;
  for (std::size_t i = 0; i < nombre; ++i) {
    const double p = static_cast<double>(i);
    liste.push_back({.open = p, .high = p + 1, .low = p - 1, .close = p, .volume = 7.0,
                     .time = midi + minutes(i), .forming = false});
  }
  return liste;
}

TEST(CandleBuffer, SeedKeepsTheNewest500AndMarksTheLastForming) {
  commun::journal::CaptureJournal journal;
  CandleBuffer tampon;
  tampon.seed(bougies(800));
  EXPECT_TRUE(journal.contient(" INFO kavor_trading::data::candles: ✅ CandleBuffer initialisé : 500 bougies M1 chargées"));
  ASSERT_EQ(tampon.size(), 500u);
  // 800 candles are numbered 0 to 799; dropping the first 300 leaves 300 to 799.
  EXPECT_EQ(tampon[0].open, 300.0);
  EXPECT_EQ(tampon.back().open, 799.0);
  EXPECT_TRUE(tampon.back().forming);
  EXPECT_FALSE(tampon[498].forming);
  EXPECT_EQ(tampon.back().volume, 7.0);

  // The count is needed as well, since an iteration that stopped early would pass the price
  // checks.
  std::size_t vues = 0;
  double attendu = 300.0;
  for (const auto& bougie : tampon) {
    EXPECT_EQ(bougie.open, attendu++);
    ++vues;
  }
  EXPECT_EQ(vues, 500u);
}

TEST(CandleBuffer, SeedingWithNothingEmptiesTheBuffer) {
  CandleBuffer tampon;
  // Puts a candle in first, so that there is something to empty.
  tampon.on_tick(1.0, midi);
  commun::journal::CaptureJournal journal;
  tampon.seed({});
  EXPECT_TRUE(tampon.empty());
  EXPECT_TRUE(journal.contient("✅ CandleBuffer initialisé : 0 bougies M1 chargées"));
}

TEST(CandleBuffer, FirstPriceOpensACandleCutToItsMinute) {
  CandleBuffer tampon;
  EXPECT_TRUE(tampon.on_tick(1.5, midi + 17s + 250ms));
  ASSERT_EQ(tampon.size(), 1u);
  const auto& b = tampon.back();
  EXPECT_EQ(b.open, 1.5);
  EXPECT_EQ(b.high, 1.5);
  EXPECT_EQ(b.low, 1.5);
  EXPECT_EQ(b.close, 1.5);
  // A price carries no volume, so a candle opened by one starts at zero.
  EXPECT_EQ(b.volume, 0.0);
  EXPECT_EQ(b.time, midi);
  EXPECT_TRUE(b.forming);
}

TEST(CandleBuffer, PricesWithinTheMinuteMoveHighLowAndCloseOnly) {
  CandleBuffer tampon;
  tampon.seed(bougies(1));  // open 0, high 1, low -1, volume 7, at noon
  EXPECT_FALSE(tampon.on_tick(3.0, midi + 10s));
  EXPECT_FALSE(tampon.on_tick(-2.0, midi + 20s));
  // The last millisecond of the minute still belongs to the noon candle.
  EXPECT_FALSE(tampon.on_tick(0.5, midi + 59s + 999ms));
  const auto& b = tampon.back();
  EXPECT_EQ(b.open, 0.0);
  EXPECT_EQ(b.high, 3.0);
  EXPECT_EQ(b.low, -2.0);
  EXPECT_EQ(b.close, 0.5);
  EXPECT_EQ(b.volume, 7.0);
  EXPECT_EQ(b.time, midi);
  EXPECT_TRUE(b.forming);
}

TEST(CandleBuffer, OneMillisecondBeforeTheMinuteAndTheMinuteItselfAreTwoCandles) {
  CandleBuffer tampon;
  tampon.on_tick(1.0, midi + 1min - 1ms);
  EXPECT_TRUE(tampon.on_tick(2.0, midi + 1min));
  ASSERT_EQ(tampon.size(), 2u);
  EXPECT_EQ(tampon[0].time, midi);
  EXPECT_FALSE(tampon[0].forming);
  EXPECT_EQ(tampon[1].time, midi + 1min);
  EXPECT_TRUE(tampon[1].forming);
}

// Comparisons with a NaN are false, so it can neither raise the high nor lower the low; the close
// simply takes the latest price.
TEST(CandleBuffer, NotANumberPriceLeavesHighAndLowAndBecomesTheClose) {
  CandleBuffer tampon;
  tampon.on_tick(1.0, midi);
  tampon.on_tick(std::numeric_limits<double>::quiet_NaN(), midi + 5s);
  EXPECT_EQ(tampon.back().high, 1.0);
  EXPECT_EQ(tampon.back().low, 1.0);
  EXPECT_TRUE(std::isnan(tampon.back().close));
}

TEST(CandleBuffer, AFullBufferDropsItsOldestForANewMinute) {
  // The message checked below is logged at debug level, so the console is set to let that level
  // through.
  commun::journal::installer_console({.niveau_min = commun::journal::Niveau::debug, .couleurs = false});
  CandleBuffer tampon;
  tampon.seed(bougies(500));
  commun::journal::CaptureJournal journal;
  // The seeded candles end at noon plus 499 minutes, so this price opens a new one and pushes out
  // the candle with open 0.
  EXPECT_TRUE(tampon.on_tick(42.0, midi + 600min));
  EXPECT_TRUE(journal.contient("DEBUG kavor_trading::data::candles: 🕐 Nouvelle bougie M1 créée | Buffer : 500 / 500"));
  ASSERT_EQ(tampon.size(), 500u);
  EXPECT_EQ(tampon[0].open, 1.0);
  EXPECT_FALSE(tampon[498].forming);
  EXPECT_EQ(tampon.back().open, 42.0);
  // Keep going round the ring: order stays oldest first.
  for (int i = 1; i <= 750; ++i) tampon.on_tick(1000.0 + i, midi + 600min + minutes(i));
  ASSERT_EQ(tampon.size(), 500u);
  // The 750 further prices end at 1750, and the 500 kept start at 1750 - 499 = 1251.
  EXPECT_EQ(tampon[0].open, 1251.0);
  EXPECT_EQ(tampon.back().open, 1750.0);
}

// Any minute other than the newest candle's opens a candle. Skipped minutes are not filled in, and
// an earlier time is neither sorted nor refused.
TEST(CandleBuffer, APauseOpensOneCandleAndAnEarlierMinuteGoesAfterTheNewest) {
  CandleBuffer tampon;
  tampon.on_tick(1.0, midi);
  EXPECT_TRUE(tampon.on_tick(2.0, midi + 5min + 3s));
  EXPECT_EQ(tampon.size(), 2u);
  EXPECT_TRUE(tampon.on_tick(3.0, midi - 10min));
  ASSERT_EQ(tampon.size(), 3u);
  EXPECT_EQ(tampon.back().time, midi - 10min);
  EXPECT_FALSE(tampon[1].forming);
}

}  // namespace
}  // namespace kavor_trading::data
