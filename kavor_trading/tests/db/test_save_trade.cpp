/*
 * Checks how a closed trade is recorded: what save_trade stores, when it takes a trade for a
 * repeat and returns the existing row's id instead, and what save_trade_job logs when recording
 * fails. SaveTrade starts from an empty table with a clock moved by hand, so the gap between two
 * saves is exact to the nanosecond. Two parameterised suites explore the repeat rule, one varying
 * the time gap and the other the trade's fields. The remaining tests cover parallel writers, a job
 * run on a thread pool, and which SQLite error texts count as passing trouble.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "commun/execution/pool.hpp"

#include "outils_db.hpp"

namespace kavor_trading::db::test {
namespace {

using namespace std::chrono_literals;

class SaveTrade : public BaseTest {
 protected:
  void SetUp() override { initialiser(); }
  commun::temps::HorlogeManuelle horloge_{instant("2025-03-07T14:05:09.042123400Z")};
};

TEST_F(SaveTrade, StoresEveryFieldWithTheClockInTheStoredForm) {
  // Entry, exit, lot and profit are all different, so two columns swapped on writing or reading
  // would show.
  ClosedTrade t{.symbol = "EURUSD", .strategy = "KavorStep", .direction = "SELL", .nb_positions = 3,
                .lot_size = 0.02, .avg_entry = 1.0845, .avg_exit = 1.0831, .total_profit = -12.75,
                .duration_secs = 3600, .is_emergency = true};
  CaptureJournal journal;
  const auto id = save_trade(base(), t, horloge_);
  ASSERT_TRUE(id) << id.error();
  EXPECT_TRUE(journal.contient(info + "💾 Trade sauvegardé en DB | ID: " + std::to_string(*id) +
                             " | Profit: $-12.75 | Positions: 3"));

  const auto lignes = get_recent_trades(base(), 10);
  ASSERT_TRUE(lignes) << lignes.error();
  ASSERT_EQ(lignes->size(), 1u);
  const auto& r = lignes->front();
  EXPECT_EQ(r.id, *id);
  // The time is stored with a +00:00 offset instead of Z and keeps its nanoseconds; a whole
  // second, as in the last check of this test, gets no decimals.
  EXPECT_EQ(r.closed_at, "2025-03-07T14:05:09.042123400+00:00");
  EXPECT_EQ(r.symbol, "EURUSD");
  EXPECT_EQ(r.strategy, "KavorStep");
  EXPECT_EQ(r.direction, "SELL");
  EXPECT_EQ(r.nb_positions, 3);
  EXPECT_EQ(r.lot_size, 0.02);
  EXPECT_EQ(r.avg_entry, 1.0845);
  EXPECT_EQ(r.avg_exit, 1.0831);
  EXPECT_EQ(r.total_profit, -12.75);
  EXPECT_EQ(r.duration_secs, 3600);
  EXPECT_TRUE(r.is_emergency);

  horloge_.regler_utc(instant("2025-03-07T14:06:00Z"));
  ASSERT_TRUE(save_trade(base(), trade(1.0), horloge_));
  EXPECT_EQ(get_recent_trades(base(), 1)->front().closed_at, "2025-03-07T14:06:00+00:00");
}

struct CasEcart {
  const char* nom;
  std::chrono::nanoseconds ecart;  // second call's clock minus the first's
  bool doublon;
};

class SondeAntiDoublon : public SaveTrade, public ::testing::WithParamInterface<CasEcart> {};

TEST_P(SondeAntiDoublon, AtItsBoundaries) {
  const auto premier = save_trade(base(), trade(25.5), horloge_);
  ASSERT_TRUE(premier) << premier.error();
  // Read back from the row because the log line quotes the stored time of the first trade, not the
  // time of the second attempt.
  const std::string closed_at = get_recent_trades(base(), 1)->front().closed_at;
  // The gap may be negative, which imitates a system clock set back between the two saves.
  horloge_.regler_utc(horloge_.maintenant_utc() + GetParam().ecart);

  CaptureJournal journal;
  const auto second = save_trade(base(), trade(25.5), horloge_);
  ASSERT_TRUE(second) << second.error();
  if (GetParam().doublon) {
    // A repeat is reported as a success carrying the first row's id, so a caller cannot tell it
    // from a new row without comparing ids.
    EXPECT_EQ(*second, *premier);
    EXPECT_EQ(entier("SELECT COUNT(*) FROM trade_history"), 1);
    EXPECT_TRUE(journal.contient(warn + "🛡️ [SQLITE ANTI-DOUBLON] Doublon intercepté et ignoré pour XAUUSD (+25.50$) à " +
                               closed_at + " (Existant: ID #" + std::to_string(*premier) + ")"));
  } else {
    EXPECT_GT(*second, *premier);
    EXPECT_EQ(entier("SELECT COUNT(*) FROM trade_history"), 2);
    EXPECT_FALSE(journal.contient("ANTI-DOUBLON"));
  }
}

// The rule is a gap strictly under 4 s in either direction: 4 s less one nanosecond is a repeat,
// exactly 4 s is a new trade, and the same holds when the clock went back.
INSTANTIATE_TEST_SUITE_P(
    Ecarts, SondeAntiDoublon,
    ::testing::Values(CasEcart{"meme_instant", 0ns, true}, CasEcart{"deux_secondes", 2s, true},
                      CasEcart{"juste_avant_quatre", 4s - 1ns, true}, CasEcart{"quatre", 4s, false},
                      CasEcart{"cinq", 5s, false},
                      CasEcart{"horloge_reculee_juste_avant_quatre", -(4s - 1ns), true},
                      CasEcart{"horloge_reculee_quatre", -4s, false}),
    [](const auto& cas) { return std::string(cas.param.nom); });

// modifier changes a copy of the first trade before it is saved; a plain function pointer is
// enough because the lambdas below capture nothing.
struct CasVariante {
  const char* nom;
  void (*modifier)(ClosedTrade&);
  bool doublon;
};

class SondeChamps : public SaveTrade, public ::testing::WithParamInterface<CasVariante> {};

TEST_P(SondeChamps, ComparesSymbolDirectionProfitAndEntryOnly) {
  ASSERT_TRUE(save_trade(base(), trade(25.5), horloge_));
  // Three seconds lie inside the 4 s window, so the changed fields alone decide the outcome.
  horloge_.avancer(3s);
  ClosedTrade second = trade(25.5);
  GetParam().modifier(second);
  ASSERT_TRUE(save_trade(base(), second, horloge_));
  EXPECT_EQ(entier("SELECT COUNT(*) FROM trade_history"), GetParam().doublon ? 1 : 2);
}

// Profit and entry are compared with a tolerance: a profit off by 0.0009 still matches and one off
// by 0.002 does not, an entry off by 0.005 matches and one off by 0.02 does not. Symbol and
// direction must be equal. Strategy, lot size, exit and number of positions play no part, so
// changing all four still gives a repeat.
INSTANTIATE_TEST_SUITE_P(
    Champs, SondeChamps,
    ::testing::Values(
        CasVariante{"profit_et_entree_proches", [](ClosedTrade& t) { t.total_profit += 0.0005; t.avg_entry += 0.005; }, true},
        CasVariante{"profit_proche_par_dessous", [](ClosedTrade& t) { t.total_profit -= 0.0009; }, true},
        CasVariante{"autres_champs", [](ClosedTrade& t) { t.strategy = "Autre"; t.lot_size = 1; t.avg_exit = 0; t.nb_positions = 9; }, true},
        CasVariante{"profit_ecarte", [](ClosedTrade& t) { t.total_profit += 0.002; }, false},
        CasVariante{"entree_ecartee", [](ClosedTrade& t) { t.avg_entry += 0.02; }, false},
        CasVariante{"autre_sens", [](ClosedTrade& t) { t.direction = "SELL"; }, false},
        CasVariante{"autre_symbole", [](ClosedTrade& t) { t.symbol = "XAGUSD"; }, false}),
    [](const auto& cas) { return std::string(cas.param.nom); });

TEST_F(SaveTrade, TheNewestMatchingRowIsTheOneCompared) {
  ASSERT_TRUE(save_trade(base(), trade(7.0), horloge_));
  horloge_.avancer(10s);
  const auto deuxieme = save_trade(base(), trade(7.0), horloge_);
  ASSERT_TRUE(deuxieme);
  // The third save is 2 s after the second row but 12 s after the first. Compared with the first
  // it would be inserted; the expected id shows that the second was used.
  horloge_.avancer(2s);
  EXPECT_EQ(save_trade(base(), trade(7.0), horloge_), *deuxieme);
}

TEST_F(SaveTrade, AStoredTimeThatIsNotRfc3339NeverBlocksTheInsert) {
  // This row equals trade(25.5) in the four compared fields, so only its time can keep it from
  // being a match. A time that cannot be parsed gives no gap to measure, and the new trade must
  // then be stored, not lost.
  executer("INSERT INTO trade_history (closed_at, symbol, direction, avg_entry, total_profit) "
           "VALUES ('07/03/2025 14:05', 'XAUUSD', 'BUY', 2650.5, 25.5)");
  ASSERT_TRUE(save_trade(base(), trade(25.5), horloge_));
  EXPECT_EQ(entier("SELECT COUNT(*) FROM trade_history"), 2);
}

TEST_F(SaveTrade, EightThreadsRecordInParallelWithoutBusyErrors) {
  constexpr int fils = 8;
  constexpr int par_fil = 40;
  // Sized before the threads start, so each thread appends to its own inner vector and no lock is
  // needed.
  std::vector<std::vector<std::expected<std::int64_t, std::string>>> resultats(fils);
  {
    // The inner block makes the jthread destructors join before the results are read.
    std::vector<std::jthread> travailleurs;
    for (int f = 0; f < fils; ++f) {
      travailleurs.emplace_back([&, f] {
        for (int i = 0; i < par_fil; ++i) {
          // The profits run from 0 to 39, 1000 to 1039 and so on up to 7039, so no two trades can
          // be taken for repeats. Results are kept and checked later on the main thread.
          resultats[f].push_back(save_trade(base(), trade(f * 1000.0 + i)));
        }
      });
    }
  }
  std::set<std::int64_t> ids;
  for (const auto& lot : resultats) {
    for (const auto& r : lot) {
      ASSERT_TRUE(r) << r.error();
      ids.insert(*r);
    }
  }
  // 8 threads with 40 trades each must give 320 different ids: a lower number would mean that a
  // trade was merged with another.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(fils * par_fil));
  EXPECT_EQ(entier("SELECT COUNT(*) FROM trade_history"), fils * par_fil);
}

TEST_F(SaveTrade, AFailedSaveIsReturnedAndTheJobLogsTheTradesSummary) {
  // NOT NULL refuses a profit that is not a number (SQLite stores NaN as NULL).
  ClosedTrade t = trade(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(save_trade(base(), t, horloge_));

  CaptureJournal journal;
  // A folder at the database path makes the opening fail.
  std::filesystem::create_directory(dossier_.racine() / "dossier.db");
  // The job returns nothing, so the log is the only place where the failure shows. Its line must
  // carry the trade's figures, with the profit rounded from -3.456 to -3.46.
  save_trade_job(dossier_.racine() / "dossier.db", trade(-3.456, "GBPJPY"), horloge_);
  const auto ligne = ligne_contenant(journal, error + "❌ Trade NON sauvegardé en DB");
  EXPECT_NE(ligne.find("ouverture"), std::string::npos) << ligne;
  EXPECT_NE(ligne.find("GBPJPY BUY | Stratégie: KavorScalper | Positions: 2 | Lot: 0.05 | Entrée: 2650.5 | "
                       "Sortie: 2651.25 | Profit: -3.46$ | Durée: 125s | Urgence: non"),
            std::string::npos)
      << ligne;
}

TEST_F(SaveTrade, TheJobPostedOnTheBlockingPoolRecordsTheTradeQuietly) {
  CaptureJournal journal;
  boost::asio::thread_pool pool(2);
  const auto chemin = base();
  // Path and trade are captured by value, so the job on the other thread does not depend on this
  // test's variables.
  commun::execution::poster_sur_pool(pool, [chemin, t = trade(4.0)] { save_trade_job(chemin, t); });
  // The job runs at its own pace: this waits for its log line, for at most 30 seconds, and the
  // join below lets it finish before the rows are counted.
  EXPECT_TRUE(journal.attendre(info + "💾 Trade sauvegardé en DB", std::chrono::seconds(30)));
  pool.join();
  EXPECT_EQ(entier("SELECT COUNT(*) FROM trade_history"), 1);
  EXPECT_FALSE(journal.contient("ERROR"));
}

}  // namespace
}  // namespace kavor_trading::db::test

namespace kavor_trading::db::test {
namespace {

// Only a database another connection holds is worth a later try; the others fail for good.
TEST(BaseOccupee, OnlyTheBusyAndLockedCodesArePassingTroubles) {
  // The decision rests on the number in the error text, so that "(code N)" form must be kept.
  // SQLite puts the primary code in the low byte of an extended one: 517 is 2 * 256 + 5, hence
  // busy like 5. A text without a number counts as a lasting failure.
  const struct {
    const char* erreur;
    bool occupee;
  } cas[] = {
      {"Erreur SQLite (exécution de « BEGIN IMMEDIATE; ») : database is locked (code 5)", true},
      {"Erreur SQLite (pas) : database is locked (code 517)", true},  // SQLITE_BUSY_SNAPSHOT
      {"Erreur SQLite (pas) : database table is locked (code 6)", true},
      {"Erreur SQLite (préparation) : no such table: trade_history (code 1)", false},
      {"Erreur SQLite (ouverture) : unable to open database file (code 14)", false},
      {"Chemin de base de données invalide (UTF-8 sans NUL attendu) : x", false},
      {"(code )", false},
  };
  for (const auto& c : cas) EXPECT_EQ(sqlite::base_occupee(c.erreur), c.occupee) << c.erreur;
}

}  // namespace
}  // namespace kavor_trading::db::test
