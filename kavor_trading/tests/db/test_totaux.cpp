/*
 * Holds the statistics returned by get_history_stats against figures computed afresh by one
 * aggregate query over trade_history. The tests change the database through save_trade,
 * clear_history or raw SQL, then call comparer, which reads both sides and checks them field by
 * field. The manual clock moves when a test advances it, so the spacing between saved trades is
 * known.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "outils_db.hpp"

namespace kavor_trading::db::test {
namespace {

using namespace std::chrono_literals;

// The statistics read from the running totals against the same figures from one query over every
// row, as the table holds them now.
class Totaux : public BaseTest {
 protected:
  void SetUp() override { initialiser(); }

  HistoryStats par_les_lignes() const {
    auto connexion = sqlite::Connexion::ouvrir(base(), 5000);
    // On an empty table COUNT gives 0 but SUM, MAX and MIN give NULL, hence the COALESCE. A profit
    // of 0 counts as losing.
    auto requete = connexion->preparer(
        "SELECT COUNT(*), COALESCE(SUM(CASE WHEN total_profit > 0 THEN 1 ELSE 0 END), 0),"
        " COALESCE(SUM(CASE WHEN total_profit <= 0 THEN 1 ELSE 0 END), 0), COALESCE(SUM(total_profit), 0.0),"
        " COALESCE(MAX(total_profit), 0.0), COALESCE(MIN(total_profit), 0.0) FROM trade_history");
    EXPECT_TRUE(requete && requete->avancer());
    return {.total_trades = requete->entier(0), .winning_trades = requete->entier(1),
            .losing_trades = requete->entier(2), .total_profit = requete->reel(3),
            .best_trade = requete->reel(4), .worst_trade = requete->reel(5)};
  }

  void comparer(const char* etape) const {
    SCOPED_TRACE(etape);
    const auto lues = get_history_stats(base());
    ASSERT_TRUE(lues) << lues.error();
    const auto attendues = par_les_lignes();
    EXPECT_EQ(lues->total_trades, attendues.total_trades);
    EXPECT_EQ(lues->winning_trades, attendues.winning_trades);
    EXPECT_EQ(lues->losing_trades, attendues.losing_trades);
    EXPECT_EQ(lues->best_trade, attendues.best_trade);
    EXPECT_EQ(lues->worst_trade, attendues.worst_trade);
    // Sums built up in a different order round differently, so a small gap is allowed: about 1e-6
    // for a total of 1000. Infinity needs plain equality, because infinity minus infinity is NaN,
    // which no tolerance accepts.
    if (std::isfinite(attendues.total_profit)) {
      EXPECT_NEAR(lues->total_profit, attendues.total_profit, 1e-9 * (1.0 + std::fabs(attendues.total_profit)));
    } else {
      EXPECT_EQ(lues->total_profit, attendues.total_profit);
    }
  }

  commun::temps::HorlogeManuelle horloge_{instant("2025-03-07T10:00:00Z")};
};

TEST_F(Totaux, FollowEveryInsertAndEveryKindOfDeletion) {
  std::mt19937 alea(42);
  std::uniform_int_distribution<int> centimes(-50000, 50000);
  const char* symboles[] = {"XAUUSD", "EURUSD", "US30"};
  for (int i = 0; i < 120; ++i) {
    const double profit = i % 10 == 0 ? 0.0 : centimes(alea) / 100.0 + 0.001 * (i % 7);
    ASSERT_TRUE(save_trade(base(), trade(profit, symboles[i % 3]), horloge_));
    // 120 steps of 10 s span 20 minutes, so the 15m period used below covers part of the history.
    horloge_.avancer(10s);
  }
  comparer("apres les insertions");
  for (std::int64_t id : {3, 50, 119}) ASSERT_TRUE(clear_history(base(), {.scope = "single", .trade_id = id}, horloge_));
  comparer("single");
  ASSERT_TRUE(clear_history(base(), {.scope = "symbol", .symbol = "US30"}, horloge_));
  comparer("symbol");
  ASSERT_TRUE(clear_history(base(), {.scope = "period", .period = "15m"}, horloge_));
  comparer("period");
  ASSERT_TRUE(clear_history(base(), {.scope = "losing"}, horloge_));
  comparer("losing");
  // Goes round save_trade and clear_history: a profit of 12.5 turned into -12.5 has to move from
  // the winning to the losing count.
  executer("UPDATE trade_history SET total_profit = -total_profit WHERE id % 4 = 0");
  comparer("modification des profits par un autre programme");
  ASSERT_TRUE(clear_history(base(), {.scope = "winning"}, horloge_));
  comparer("winning");
  ASSERT_TRUE(save_trade(base(), trade(0.1), horloge_));
  ASSERT_TRUE(save_trade(base(), trade(0.2), horloge_));
  // 0.1 + 0.2 is 0.30000000000000004 in doubles, so subtracting deleted profits could leave a
  // remainder; the emptied history must equal a default HistoryStats exactly.
  ASSERT_TRUE(clear_history(base(), {}, horloge_));
  const auto vides = get_history_stats(base());
  ASSERT_TRUE(vides);
  EXPECT_EQ(commun::json::ecrire(vides->to_json()), commun::json::ecrire(HistoryStats{}.to_json()));
}

TEST_F(Totaux, AProfitThatIsNotFiniteFallsBackToTheRows) {
  ASSERT_TRUE(save_trade(base(), trade(12.5), horloge_));
  const auto infini = save_trade(base(), trade(std::numeric_limits<double>::infinity()), horloge_);
  ASSERT_TRUE(infini) << infini.error();
  comparer("avec l'infini");
  // Infinity cannot be subtracted out of a sum again, so 12.5 can come back only from the
  // remaining row.
  ASSERT_TRUE(clear_history(base(), {.scope = "single", .trade_id = *infini}, horloge_));
  comparer("sans l'infini");
  EXPECT_EQ(get_history_stats(base())->total_profit, 12.5);
}

TEST_F(Totaux, EachStartRecomputesThemFromTheRows) {
  for (double p : {4.0, -1.0, 0.0}) {
    ASSERT_TRUE(save_trade(base(), trade(p), horloge_));
    horloge_.avancer(10s);
  }
  // The rows still hold 3 trades summing to 3.0, which initialiser has to restore over the false
  // 99 and 1e9.
  executer("UPDATE trade_history_totals SET total_trades = 99, profit_sum = 1e9");
  initialiser();
  comparer("apres init_db");
  executer("DROP TABLE trade_history_totals");
  comparer("sans la table des totaux");
}

}  // namespace
}  // namespace kavor_trading::db::test
