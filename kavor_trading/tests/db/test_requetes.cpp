/*
 * Checks how stored trades are listed, summed up and deleted, and how a deletion filter is decoded
 * from a JSON request. Requetes gives each test an initialised, empty table and a clock set by
 * hand, from which the period deletions count back. Rows come from save_trade, or from raw SQL
 * when a test needs values save_trade would not write or a great many rows. Two parameterised
 * suites run one body over a table of cases: Suppression goes from a filter to the ids that
 * survive, FiltreDepuisRequete from request text to a filter or an exact error. No filter at all
 * means delete everything, while a filter given without a scope is refused.
 */
#include <gtest/gtest.h>

#include <limits>

#include "outils_db.hpp"

namespace kavor_trading::db::test {
namespace {

using namespace std::chrono_literals;

class Requetes : public BaseTest {
 protected:
  void SetUp() override { initialiser(); }

  // Trades of profit 10, 0 and -5 (ids 1 to 3), then the clock stands at `maintenant`.
  void trois_trades() {
    // A separate clock, so that horloge_ stays at maintenant while the rows are dated into the
    // past.
    commun::temps::HorlogeManuelle h(maintenant - 3h);
    // Differing profits and the one-minute step keep save_trade from taking a row for a repeat.
    // Only the losing trade is on EURUSD, so filters by symbol and by profit can be told apart.
    for (double p : {10.0, 0.0, -5.0}) {
      ASSERT_TRUE(save_trade(base(), trade(p, p < 0 ? "EURUSD" : "XAUUSD"), h));
      h.avancer(1min);
    }
  }

  // Has to be declared before horloge_: members are initialised in declaration order and the clock
  // starts from this value.
  const commun::temps::InstantUtc maintenant = instant("2025-03-07T14:00:00Z");
  commun::temps::HorlogeManuelle horloge_{maintenant};
};

TEST_F(Requetes, ListingGivesTheNewestFirstUpToTheLimit) {
  // These rows are stored moments apart on the real clock; their different profits keep them from
  // being merged as repeats.
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(save_trade(base(), trade(i)));
  const auto deux = get_recent_trades(base(), 2);
  ASSERT_TRUE(deux) << deux.error();
  ASSERT_EQ(deux->size(), 2u);
  EXPECT_EQ((*deux)[0].id, 5);
  EXPECT_EQ((*deux)[1].id, 4);
  // A negative limit means no limit, as in SQLite's own LIMIT, while 0 gives an empty list and not
  // an error.
  EXPECT_EQ(get_recent_trades(base(), -1)->size(), 5u);
  EXPECT_TRUE(get_recent_trades(base(), 0)->empty());
}

TEST_F(Requetes, ListingSkipsARowWhoseValuesDoNotConvert) {
  ASSERT_TRUE(save_trade(base(), trade(1.0)));
  // SQLite keeps 1.5 as a real even in an integer column, so this row, id 2, cannot be read as a
  // trade. The listing must drop it and still return ids 3 and 1.
  executer("INSERT INTO trade_history (closed_at, nb_positions) VALUES ('2025-01-01T00:00:00+00:00', 1.5)");
  ASSERT_TRUE(save_trade(base(), trade(2.0)));
  const auto lignes = get_recent_trades(base(), 10);
  ASSERT_TRUE(lignes) << lignes.error();
  ASSERT_EQ(lignes->size(), 2u);
  EXPECT_EQ((*lignes)[0].id, 3);
  EXPECT_EQ((*lignes)[1].id, 1);
}

// In SQL a sum or maximum over no rows is NULL, and the win rate would be 0 divided by 0; callers
// must get plain zeros instead.
TEST_F(Requetes, StatisticsOverAnEmptyTableAreZerosAsASuccess) {
  const auto stats = get_history_stats(base());
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(commun::json::ecrire(stats->to_json()),
            R"({"best_trade":0.0,"losing_trades":0,"total_profit":0.0,"total_trades":0,"win_rate_pct":0.0,)"
            R"("winning_trades":0,"worst_trade":0.0})");
}

// Of the profits 10, 0 and -5 only the 10 counts as won, so there are 2 losses and a win rate of
// one third.
TEST_F(Requetes, StatisticsCountAZeroProfitAsALoss) {
  trois_trades();
  const auto stats = get_history_stats(base());
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->total_trades, 3);
  EXPECT_EQ(stats->winning_trades, 1);
  EXPECT_EQ(stats->losing_trades, 2);
  EXPECT_EQ(stats->total_profit, 5.0);
  EXPECT_EQ(stats->best_trade, 10.0);
  EXPECT_EQ(stats->worst_trade, -5.0);
  // The comparison is exact, so the order of operations matters: 100.0 / 3.0 may differ from this
  // value in the last bit.
  EXPECT_EQ(stats->win_rate_pct, 1.0 / 3.0 * 100.0);
}

// Two kinds of failure, a missing table and a path that cannot be opened. Both must come back as
// errors, since an empty list or zero statistics would look like a history without trades.
TEST_F(Requetes, ListingAndStatisticsReturnTheirFailures) {
  executer("DROP TABLE trade_history");
  const auto lignes = get_recent_trades(base(), 10);
  ASSERT_FALSE(lignes);
  EXPECT_NE(lignes.error().find("no such table"), std::string::npos) << lignes.error();
  const auto stats = get_history_stats(base());
  ASSERT_FALSE(stats);
  EXPECT_NE(stats.error().find("no such table"), std::string::npos) << stats.error();

  const auto dossier = dossier_.racine() / "dossier.db";
  std::filesystem::create_directory(dossier);
  EXPECT_FALSE(get_recent_trades(dossier, 10));
  EXPECT_FALSE(get_history_stats(dossier));
  EXPECT_FALSE(clear_history(dossier, {}, horloge_));
}

// JSON has no infinity, so avg_exit becomes null while its key stays. closed_at passes through as
// stored, with its nine decimals.
TEST_F(Requetes, RowJsonFormHasSortedKeysAndNullForNonFiniteFloats) {
  TradeHistoryRow ligne{.id = 7, .closed_at = "2025-03-07T14:05:09.042123400+00:00", .symbol = "XAUUSD",
                        .strategy = "KavorStep", .direction = "BUY", .nb_positions = 2, .lot_size = 0.1,
                        .avg_entry = 2650.0, .avg_exit = std::numeric_limits<double>::infinity(),
                        .total_profit = -1.5, .duration_secs = 90, .is_emergency = true};
  EXPECT_EQ(commun::json::ecrire(ligne.to_json()),
            R"({"avg_entry":2650.0,"avg_exit":null,"closed_at":"2025-03-07T14:05:09.042123400+00:00",)"
            R"("direction":"BUY","duration_secs":90,"id":7,"is_emergency":true,"lot_size":0.1,"nb_positions":2,)"
            R"("strategy":"KavorStep","symbol":"XAUUSD","total_profit":-1.5})");
}

// The surviving ids are listed newest first, the order in which get_recent_trades returns them.
struct CasSuppression {
  const char* nom;
  ClearHistoryFilter filtre;
  std::uint64_t supprimes;
  std::vector<std::int64_t> restants;
};

// Deriving from Requetes gives each case a new database, so a deletion in one cannot affect the
// next.
class Suppression : public Requetes, public ::testing::WithParamInterface<CasSuppression> {};

TEST_P(Suppression, DeletesWhatTheScopeSelects) {
  trois_trades();  // 10 at now-3h (XAUUSD), 0 at now-2h59 (XAUUSD), -5 at now-2h58 (EURUSD)
  CaptureJournal journal;
  const auto nombre = clear_history(base(), GetParam().filtre, horloge_);
  ASSERT_TRUE(nombre) << nombre.error();
  EXPECT_EQ(*nombre, GetParam().supprimes);
  std::vector<std::int64_t> restants;
  // The limit of -1 makes the listing return all the survivors, however many there are.
  const auto lignes = get_recent_trades(base(), -1);
  ASSERT_TRUE(lignes) << lignes.error();
  for (const auto& r : *lignes) restants.push_back(r.id);
  EXPECT_EQ(restants, GetParam().restants);
  // The line is logged even when nothing matched, with a count of 0, and a filter without a scope
  // appears as "all".
  EXPECT_TRUE(journal.contient(info + "🗑️ Suppression sélective (" + GetParam().filtre.scope.value_or("all") +
                             ") exécutée : " + std::to_string(GetParam().supprimes) + " trade(s) supprimé(s)."));
}

// The three rows are ids 1 (10), 2 (0) and 3 (-5). Here a zero profit goes with the winning side:
// "winning" removes 1 and 2, "losing" only 3, whereas the statistics count it as a loss. A symbol
// or single scope without its value matches nothing and is no error. The rows are nearly three
// hours old, so a window of 1h removes none, and the default 24h window removes all three.
INSTANTIATE_TEST_SUITE_P(
    Portees, Suppression,
    ::testing::Values(
        CasSuppression{"absente", {}, 3, {}},
        CasSuppression{"all", {.scope = "all"}, 3, {}},
        CasSuppression{"winning", {.scope = "winning"}, 2, {3}},
        CasSuppression{"losing", {.scope = "losing"}, 1, {2, 1}},
        CasSuppression{"symbol", {.scope = "symbol", .symbol = "XAUUSD"}, 2, {3}},
        CasSuppression{"symbol_sans_symbole", {.scope = "symbol"}, 0, {3, 2, 1}},
        CasSuppression{"single", {.scope = "single", .trade_id = 2}, 1, {3, 1}},
        CasSuppression{"single_sans_id", {.scope = "single"}, 0, {3, 2, 1}},
        CasSuppression{"period_fenetre", {.scope = "period", .period = "1h"}, 0, {3, 2, 1}},
        CasSuppression{"period_24h_par_defaut", {.scope = "period"}, 3, {}},
        CasSuppression{"period_7d", {.scope = "period", .period = "7d"}, 3, {}}),
    [](const auto& cas) { return std::string(cas.param.nom); });

TEST_F(Requetes, PeriodScopeRemovesTheTradesOfTheLastWindowOnly) {
  commun::temps::HorlogeManuelle h(maintenant - 2h);
  for (double p : {1.0, 2.0, 3.0}) {
    ASSERT_TRUE(save_trade(base(), trade(p), h));
    // Steps of 59 minutes place one row just inside the one-hour window and one just outside it.
    h.avancer(1h - 1min);
  }
  // Written at now-2h, now-1h01, now-2min.
  const auto nombre = clear_history(base(), {.scope = "period", .period = "1h"}, horloge_);
  ASSERT_TRUE(nombre) << nombre.error();
  // The cut-off is now-1h: the row at now-2min goes, the one at now-1h01 is a minute too old and
  // stays.
  EXPECT_EQ(*nombre, 1u);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM trade_history"), 2);
  horloge_.regler_utc(maintenant - 1min);  // cut-off now-1h01: the row written exactly then goes
  EXPECT_EQ(clear_history(base(), {.scope = "period", .period = "1h"}, horloge_), 1u);
}

// Scope names are matched exactly, so "ALL" is not "all". An unknown value must stop the deletion;
// falling back to a default could erase the whole history.
TEST_F(Requetes, AnUnknownScopeOrPeriodDeletesNothingAndIsAnError) {
  trois_trades();
  const std::vector<std::pair<ClearHistoryFilter, std::string>> cas = {
      {{.scope = "ALL"}, "Portée de suppression inconnue : \"ALL\""},
      {{.scope = ""}, "Portée de suppression inconnue : \"\""},
      {{.scope = "period", .period = "2h"}, "Période de suppression inconnue : \"2h\""},
  };
  for (const auto& [filtre, attendu] : cas) {
    const auto nombre = clear_history(base(), filtre, horloge_);
    ASSERT_FALSE(nombre) << attendu;
    EXPECT_NE(nombre.error().find(attendu), std::string::npos) << nombre.error();
  }
  EXPECT_EQ(entier("SELECT COUNT(*) FROM trade_history"), 3);
}

TEST_F(Requetes, AFullClearCompactsTheFile) {
  // 2000 rows with 200 random hex characters each come to about 400 kB, enough pages for the
  // shrinking to show clearly.
  executer("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
           "INSERT INTO trade_history (closed_at, strategy) SELECT 'x', hex(randomblob(100)) FROM n");
  // Moves the pages still in the write-ahead log into the database file before they are counted.
  executer("PRAGMA wal_checkpoint(TRUNCATE)");
  const auto avant = entier("PRAGMA page_count");
  ASSERT_EQ(clear_history(base(), {}, horloge_), 2000u);
  // By default a DELETE only marks pages as free and page_count stays the same, so a fall below a
  // tenth shows that the file was rebuilt.
  EXPECT_LT(entier("PRAGMA page_count"), avant / 10);
}

// When attendu is set the decoding must succeed and erreur is not looked at; otherwise erreur must
// equal the returned text exactly.
struct CasFiltre {
  const char* nom;
  const char* texte;  // nullptr: the request has no "filter" key
  std::optional<ClearHistoryFilter> attendu;
  const char* erreur = "";
};

class FiltreDepuisRequete : public ::testing::TestWithParam<CasFiltre> {};

TEST_P(FiltreDepuisRequete, DecodesOrRefuses) {
  const auto& cas = GetParam();
  // Stays empty when the request has no filter key, which reaches from_request as a null pointer.
  // The JSON text null is different: it is a value, and it is refused.
  std::optional<commun::json::Valeur> valeur;
  if (cas.texte != nullptr) {
    auto lue = commun::json::analyser_valeur(cas.texte);
    ASSERT_TRUE(lue) << lue.error();
    valeur = std::move(*lue);
  }
  const auto filtre = ClearHistoryFilter::from_request(valeur ? &*valeur : nullptr);
  if (cas.attendu) {
    ASSERT_TRUE(filtre) << filtre.error();
    EXPECT_EQ(filtre->scope, cas.attendu->scope);
    EXPECT_EQ(filtre->symbol, cas.attendu->symbol);
    EXPECT_EQ(filtre->period, cas.attendu->period);
    EXPECT_EQ(filtre->trade_id, cas.attendu->trade_id);
  } else {
    ASSERT_FALSE(filtre);
    EXPECT_EQ(filtre.error(), cas.erreur);
  }
}

// An object may hold unknown keys, and null counts as not given except for the scope, which is
// required. An array lists scope, symbol, period and trade_id in that order and needs exactly four
// elements, so three or five are refused. 9223372036854775808 is 2^63, one more than a signed
// 64-bit integer can hold. A fraction or a quoted number is not converted to an id.
INSTANTIATE_TEST_SUITE_P(
    Formes, FiltreDepuisRequete,
    ::testing::Values(
        CasFiltre{"absent", nullptr, ClearHistoryFilter{}},
        CasFiltre{"objet", R"({"scope":"symbol","symbol":"EURUSD","period":null,"trade_id":12,"autre":[1]})",
                  ClearHistoryFilter{.scope = "symbol", .symbol = "EURUSD", .trade_id = 12}},
        CasFiltre{"tableau", R"(["period",null,"7d",null])", ClearHistoryFilter{.scope = "period", .period = "7d"}},
        CasFiltre{"objet_vide", "{}", std::nullopt, "Filtre de suppression sans « scope » : rien n'a été supprimé"},
        CasFiltre{"sans_scope", R"({"symbol":"EURUSD"})", std::nullopt,
                  "Filtre de suppression sans « scope » : rien n'a été supprimé"},
        CasFiltre{"scope_null", R"([null,null,null,3])", std::nullopt,
                  "Filtre de suppression sans « scope » : rien n'a été supprimé"},
        CasFiltre{"scope_nombre", R"({"scope":7})", std::nullopt, "invalid type: integer `7`, expected a string"},
        CasFiltre{"id_texte", R"({"scope":"single","trade_id":"5"})", std::nullopt,
                  "invalid type: string \"5\", expected i64"},
        CasFiltre{"id_fraction", R"({"scope":"single","trade_id":1.5})", std::nullopt,
                  "invalid type: floating point `1.5`, expected i64"},
        CasFiltre{"id_trop_grand", R"({"scope":"single","trade_id":9223372036854775808})", std::nullopt,
                  "invalid value: integer `9223372036854775808`, expected i64"},
        CasFiltre{"tableau_court", R"(["all",null,null])", std::nullopt,
                  "invalid length 3, expected struct ClearHistoryFilter with 4 elements"},
        CasFiltre{"tableau_long", R"(["all",null,null,null,null])", std::nullopt,
                  "invalid length 5, expected fewer elements in array"},
        CasFiltre{"texte", R"("all")", std::nullopt, "invalid type: string \"all\", expected struct ClearHistoryFilter"},
        CasFiltre{"null", "null", std::nullopt, "invalid type: null, expected struct ClearHistoryFilter"}),
    [](const auto& cas) { return std::string(cas.param.nom); });

}  // namespace
}  // namespace kavor_trading::db::test
