/*
 * Pins down the market memory the engine reads and the debug text of its orders. load_histories
 * fills three bounded candle rings, after which push_status stores the latest status and also
 * folds its mid price into the M1 ring, minute by minute. closes, highs and lows then turn a ring
 * into plain series for the indicators. Generated candles are numbered by their prices, so a front
 * or back value tells which ones were kept.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strategies/kavor_scalper/core/market_buffers.hpp"
#include "strategies/kavor_scalper/core/scalper_order.hpp"

namespace strategies::kavor_scalper::core {
namespace {

// Candle i opens and closes at i, one minute after the candle before it.
std::vector<Candle> bougies(std::size_t n, std::int64_t depart = 0) {
    std::vector<Candle> v;
    for (std::size_t i = 0; i < n; ++i) {
        const double p = static_cast<double>(i);
        v.push_back({depart + static_cast<std::int64_t>(i) * 60, p, p + 1, p - 1, p, 5});
    }
    return v;
}

ScalperStatus statut(std::int64_t horodatage, double bid, double ask) {
    ScalperStatus s;
    s.timestamp = horodatage;
    s.bid = bid;
    s.ask = ask;
    return s;
}

// The texts are compared in full: a whole volume keeps its decimal, 1.0 and not 1.
TEST(ScalperOrderTexte, DebugForms) {
    EXPECT_EQ(ScalperOrder(ScalperOrder::Buy{0.02, 42}).texte_debug(), "Buy { volume: 0.02, req_id: 42 }");
    EXPECT_EQ(ScalperOrder(ScalperOrder::Sell{1.0, 7}).texte_debug(), "Sell { volume: 1.0, req_id: 7 }");
    EXPECT_EQ(ScalperOrder(ScalperOrder::CloseAll{}).texte_debug(), "CloseAll");
    EXPECT_EQ(ScalperOrder(ScalperOrder::CloseTicket{123456789}).texte_debug(), "CloseTicket { ticket: 123456789 }");
    EXPECT_EQ(ScalperOrder(ScalperOrder::ExportHistory{}).texte_debug(), "ExportHistory");
}

// A list longer than its ring keeps its newest candles: indicators must describe the market of now.
TEST(MarketBuffersChargement, LongListsKeepTheirNewestCandles) {
    MarketBuffers marche;
    // 300 candles in a ring of 250 lose numbers 0 to 49, and 1500 in a ring of 1440 lose 0 to 59,
    // hence the fronts of 50 and 60.
    marche.load_histories(bougies(300), {}, bougies(1500));
    ASSERT_EQ(marche.m15.size(), 250u);
    EXPECT_EQ(marche.m15.front().open, 50.0);
    EXPECT_EQ(marche.m15.back().open, 299.0);
    EXPECT_TRUE(marche.m5.empty());
    ASSERT_EQ(marche.m1.size(), 1440u);
    EXPECT_EQ(marche.m1.front().open, 60.0);
    EXPECT_EQ(marche.m1.back().open, 1499.0);
    EXPECT_TRUE(marche.loaded);

    // A second load replaces the histories; the last status stays.
    marche.push_status(statut(1'000'000, 1.0, 1.0));
    // The status above had added an M1 candle; the size of 10 below shows that it goes with the
    // old history.
    marche.load_histories(bougies(3), bougies(150), bougies(10));
    EXPECT_EQ(marche.m15.size(), 3u);
    ASSERT_EQ(marche.m5.size(), 100u);
    EXPECT_EQ(marche.m5.front().open, 50.0);
    EXPECT_EQ(marche.m1.size(), 10u);
    EXPECT_TRUE(marche.last_status.has_value());
}

TEST(MarketBuffersStatut, BeforeAnyLoadNoCandleIsBuilt) {
    MarketBuffers marche;
    marche.push_status(statut(43200, 2000.0, 2000.4));
    EXPECT_TRUE(marche.m1.empty());
    ASSERT_TRUE(marche.last_status);
    EXPECT_EQ(marche.last_status->bid, 2000.0);
    EXPECT_FALSE(marche.loaded);
}

TEST(MarketBuffersStatut, MidPriceFoldsIntoTheCandleOfItsMinute) {
    const std::int64_t midi = 1'741'348'800;  // 12:00:00
    MarketBuffers marche;
    marche.load_histories({}, {}, {Candle{midi, 2000.0, 2000.1, 1999.9, 2000.0, 3}});

    marche.push_status(statut(midi + 59, 2000.0, 2000.4));  // 12:00:59, mid 2000.2
    ASSERT_EQ(marche.m1.size(), 1u);
    EXPECT_DOUBLE_EQ(marche.m1.back().close, 2000.2);
    EXPECT_DOUBLE_EQ(marche.m1.back().high, 2000.2);
    // Mid 2000.5, second status of the minute: the volume goes from 3 to 5, one per status. 2000.5
    // and 1999.25 are exact in binary, so whole candles can be compared with ==.
    marche.push_status(statut(midi + 59, 2000.0, 2001.0));
    EXPECT_EQ(marche.m1.back(), (Candle{midi, 2000.0, 2000.5, 1999.9, 2000.5, 5}));
    // Mid 1999.25 moves the low and the close; the open and the high stay.
    marche.push_status(statut(midi + 59, 1999.0, 1999.5));
    EXPECT_EQ(marche.m1.back(), (Candle{midi, 2000.0, 2000.5, 1999.25, 1999.25, 6}));

    marche.push_status(statut(midi + 60, 2001.0, 2001.0));  // 12:01:00 opens a candle
    ASSERT_EQ(marche.m1.size(), 2u);
    EXPECT_EQ(marche.m1.back(), (Candle{midi + 60, 2001.0, 2001.0, 2001.0, 2001.0, 1}));

    // A late status still becomes last_status, but it must not touch candles of later minutes.
    marche.push_status(statut(midi - 30, 1500.0, 1500.0));  // 11:59:30: candles unchanged
    EXPECT_EQ(marche.m1.size(), 2u);
    EXPECT_EQ(marche.m1.back().close, 2001.0);
    EXPECT_EQ(marche.last_status->bid, 1500.0);

    // 12:10:10 goes to the candle of 12:10:00; the minutes 12:02 to 12:09 get none.
    marche.push_status(statut(midi + 600 + 10, 2002.0, 2002.0));  // a gap opens one candle only
    ASSERT_EQ(marche.m1.size(), 3u);
    EXPECT_EQ(marche.m1.back().time, midi + 600);
}

TEST(MarketBuffersStatut, FullRingDropsItsOldestCandle) {
    MarketBuffers marche;
    marche.load_histories({}, {}, bougies(1440));
    // One minute after the last candle, which is at 1439 * 60: the ring is full, so candle 0
    // leaves.
    marche.push_status(statut(1440 * 60, 5.0, 5.0));
    ASSERT_EQ(marche.m1.size(), 1440u);
    EXPECT_EQ(marche.m1.front().open, 1.0);
    EXPECT_EQ(marche.m1.back().time, 1440 * 60);
}

TEST(MarketBuffersSeries, ClosesHighsLowsOldestFirst) {
    MarketBuffers marche;
    marche.load_histories({}, {}, bougies(3));
    EXPECT_EQ(closes(marche.m1), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(highs(marche.m1), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(lows(marche.m1), (std::vector<double>{-1, 0, 1}));
}

}  // namespace
}  // namespace strategies::kavor_scalper::core
