/*
 * Reads and writes records through tables that bind JSON keys to struct members, and fixes the
 * exact error texts. The same tables serve three ways of reading: lire_texte from text and lire
 * from a Document node, which report line and column, and depuis_valeur from a run-time value,
 * which has no position to report. Writing goes either straight to text, in the table's order, or
 * through a Valeur, whose keys are sorted. The checking helpers at the top of the tests run lists
 * of faulty inputs through one of these readers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commun/json/json.hpp"

// Small records shaped like the system's: defaults everywhere (Sniper), required leading keys
// (Grille), older names (Blitz), required/optional/required positions and lists (Statut), nested
// and optional records (Global).

namespace {

namespace j = commun::json;

// The members start at zero, unlike the table's defaults (0.01 and 8), so a test that finds the
// latter knows that the table supplied them. An optional member without a default may be missing
// or null; both give nullopt.
struct Sniper {
  std::string symbol;
  double lot_size = 0;
  std::uint64_t max_trades = 0;
  bool burst_mode = false;
  std::optional<std::string> active_strategy;
  bool operator==(const Sniper&) const = default;
  static const j::Table<Sniper>& table_json() {
    // Built once, on first use, then shared by reference. The attendu call changes only the type
    // word in errors: max_trades is reported as usize, while the plain uint64_t elements of
    // Statut's tickets are reported as u64.
    static const j::Table<Sniper> t("Sniper", {
                                                  j::champ("symbol", &Sniper::symbol, "XAUUSD"),
                                                  j::champ("lot_size", &Sniper::lot_size, 0.01),
                                                  j::champ("max_trades", &Sniper::max_trades, 8).attendu("usize"),
                                                  j::champ("burst_mode", &Sniper::burst_mode, false),
                                                  j::champ("active_strategy", &Sniper::active_strategy),
                                              });
    return t;
  }
};

struct Grille {
  double lot_size = 0;
  std::uint32_t max_trades = 0;
  double rsi = 0;
  std::string trading_mode;
  bool operator==(const Grille&) const = default;
  static const j::Table<Grille>& table_json() {
    // A champ without a third argument is required unless its member is optional. The order of
    // this list matters beyond the errors: it is also the order of elements in the array form and
    // of keys in written text.
    static const j::Table<Grille> t("Grille", {
                                                  j::champ("lot_size", &Grille::lot_size),
                                                  j::champ("max_trades", &Grille::max_trades),
                                                  j::champ("rsi", &Grille::rsi, 30.0),
                                                  j::champ("trading_mode", &Grille::trading_mode, "mitraillette"),
                                              });
    return t;
  }
};

struct Blitz {
  double min_profit_usd = 0;
  bool step_trailing_enabled = false;
  std::int64_t cooldown = 0;
  bool operator==(const Blitz&) const = default;
  static const j::Table<Blitz>& table_json() {
    // An alias is accepted when reading but not used when writing. Both names fill the same
    // member, so giving both counts as a duplicate.
    static const j::Table<Blitz> t(
        "Blitz", {
                     j::champ("min_profit_usd", &Blitz::min_profit_usd, 0.1).alias("breakeven_trigger_usd"),
                     j::champ("step_trailing_enabled", &Blitz::step_trailing_enabled, true).alias("trailing_be_enabled"),
                     j::champ("cooldown", &Blitz::cooldown, 3),
                 });
    return t;
  }
};

struct Statut {
  std::string symbol;
  double bid = 0;
  std::optional<std::int32_t> positions_total;
  std::int64_t timestamp = 0;
  std::vector<std::uint64_t> tickets;
  // JSON keys are strings, so the integer keys travel in quotes, as in {"7":0.5}, and a key that
  // is not a number is refused.
  std::map<std::uint64_t, double> profits;
  bool operator==(const Statut&) const = default;
  static const j::Table<Statut>& table_json() {
    // The optional positions_total stands between required members, which matters for the array
    // form: its position can be absent while the one after it cannot.
    static const j::Table<Statut> t("Statut", {
                                                  j::champ("symbol", &Statut::symbol),
                                                  j::champ("bid", &Statut::bid),
                                                  j::champ("positions_total", &Statut::positions_total),
                                                  j::champ("timestamp", &Statut::timestamp),
                                                  j::champ("tickets", &Statut::tickets, std::vector<std::uint64_t>{}),
                                                  j::champ("profits", &Statut::profits, std::map<std::uint64_t, double>{}),
                                              });
    return t;
  }
};

struct Global {
  std::optional<std::string> active_strategy;
  Sniper gold;
  std::optional<Blitz> blitz;
  bool operator==(const Global&) const = default;
  static const j::Table<Global>& table_json() {
    // A missing "gold" gives the whole default Sniper, but null is refused because the member is
    // not optional. For "blitz", missing and null both give no record, while {} gives a Blitz
    // filled with its own defaults.
    static const j::Table<Global> t("Global", {
                                                  j::champ("active_strategy", &Global::active_strategy),
                                                  j::champ("gold", &Global::gold, Sniper{"XAUUSD", 0.01, 8, false, {}}),
                                                  j::champ("blitz", &Global::blitz),
                                              });
    return t;
  }
};

// ---- Faults: one table per record kind, read from text -------------------------------------

struct CasErreur {
  std::string texte;
  std::string erreur;
};

// Each text must fail with exactly its error, read by `lire` (from text, or through a Valeur).
template <class Lire>
void verifier(const std::vector<CasErreur>& cas, Lire&& lire) {
  // A wrongly accepted text is recorded without stopping, so the remaining cases still run. The
  // error is read only when there is no value.
  for (const auto& c : cas) {
    const auto r = lire(c.texte);
    if (r.has_value()) {
      ADD_FAILURE() << "accepted: " << c.texte;
    } else {
      EXPECT_EQ(r.error(), c.erreur) << c.texte;
    }
  }
}

template <class R>
void verifier_erreurs(const std::vector<CasErreur>& cas) {
  verifier(cas, [](const std::string& t) { return j::lire_texte<R>(t); });
}

TEST(EnregistrementTexte, TypesRefuses) {
  // "Invalid type" means another kind of value, "invalid value" an integer out of range. A number
  // with a fraction or exponent is a float even if whole, and so are -0 and 18446744073709551616
  // (2^64). Columns count from 1 and point at the last character consumed: 8.0 fills columns 15 to
  // 17, so 17 is reported. An array or object is refused before its bracket is consumed: {} starts
  // at column 13 and 12 is reported.
  verifier_erreurs<Sniper>({
      {R"({"max_trades":8.0})", "invalid type: floating point `8.0`, expected usize at line 1 column 17"},
      {R"({"max_trades":1e2})", "invalid type: floating point `100.0`, expected usize at line 1 column 17"},
      {R"({"max_trades":-1})", "invalid value: integer `-1`, expected usize at line 1 column 16"},
      {R"({"max_trades":-0})", "invalid type: floating point `-0.0`, expected usize at line 1 column 16"},
      {R"({"max_trades":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected usize at line 1 column 34"},
      {R"({"max_trades":"8"})", "invalid type: string \"8\", expected usize at line 1 column 17"},
      {R"({"burst_mode":1})", "invalid type: integer `1`, expected a boolean at line 1 column 15"},
      {R"({"burst_mode":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 20"},
      {R"({"symbol":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"symbol":true})", "invalid type: boolean `true`, expected a string at line 1 column 14"},
      {R"({"symbol":null})", "invalid type: null, expected a string at line 1 column 14"},
      {R"({"lot_size":"0.5"})", "invalid type: string \"0.5\", expected f64 at line 1 column 17"},
      {R"({"lot_size":"a\"b\n"})", "invalid type: string \"a\\\"b\\n\", expected f64 at line 1 column 20"},
      {R"({"lot_size":null})", "invalid type: null, expected f64 at line 1 column 16"},
      {R"({"lot_size": [1]})", "invalid type: sequence, expected f64 at line 1 column 13"},
      {R"({"lot_size":{}})", "invalid type: map, expected f64 at line 1 column 12"},
      {R"({"lot_size":nan})", "expected ident at line 1 column 14"},
      {R"({"active_strategy":3})", "invalid type: integer `3`, expected a string at line 1 column 20"},
      {R"({"active_strategy":nul})", "expected ident at line 1 column 23"},
      {R"("x")", "invalid type: string \"x\", expected struct Sniper at line 1 column 3"},
      {"5", "invalid type: integer `5`, expected struct Sniper at line 1 column 1"},
      {"null", "invalid type: null, expected struct Sniper at line 1 column 4"},
      {"false", "invalid type: boolean `false`, expected struct Sniper at line 1 column 5"},
      {"", "EOF while parsing a value at line 1 column 0"},
  });
  // 4294967296 is 2^32, one more than a u32 can hold. The required lot_size comes first so that
  // the only fault is in max_trades.
  verifier_erreurs<Grille>({
      {R"({"lot_size":1,"max_trades":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 37"},
      {R"({"lot_size":1,"max_trades":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 29"},
  });
  // 9223372036854775808 is 2^63, one more than the largest i64. The second row shows that a value
  // under an older name is held to the member's type as well.
  verifier_erreurs<Blitz>({
      {R"({"cooldown":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 31"},
      {R"({"trailing_be_enabled":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 28"},
  });
  // 3000000000 exceeds the i32 maximum, 2147483647. The optional member accepts null but otherwise
  // follows the rules of its inner type. Elements of tickets and profits are checked one by one,
  // and a bad map key is reported at its closing quote, before its value is read.
  verifier_erreurs<Statut>({
      {R"({"symbol":"X","bid":1,"timestamp":1,"positions_total":3000000000})",
       "invalid value: integer `3000000000`, expected i32 at line 1 column 64"},
      {R"({"symbol":"X","bid":1,"timestamp":1,"positions_total":2.0})",
       "invalid type: floating point `2.0`, expected i32 at line 1 column 57"},
      {R"({"symbol":"X","bid":1,"timestamp":1e3})", "invalid type: floating point `1000.0`, expected i64 at line 1 column 37"},
      {R"({"symbol":"X","bid":1,"timestamp":1,"tickets":null})",
       "invalid type: null, expected a sequence at line 1 column 50"},
      {R"({"symbol":"X","bid":1,"timestamp":1,"tickets":[1,-1]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 51"},
      {R"({"symbol":"X","bid":1,"timestamp":1,"tickets":[1.5]})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 50"},
      {R"({"symbol":"X","bid":1,"timestamp":1,"profits":{"12a":1}})",
       "invalid value: expected key to be a number in quotes at line 1 column 52"},
      {R"({"symbol":"X","bid":1,"timestamp":1,"profits":{"12":"1"}})",
       "invalid type: string \"1\", expected f64 at line 1 column 55"},
  });
}

TEST(EnregistrementTexte, ClesManquantesDoublesEtAnciennes) {
  // The first missing member in table order is the one named, at the closing brace, since only
  // there is it known to be missing. Keys are case-sensitive: "Lot_Size" is an unknown key and
  // does not fill lot_size. A repeat is refused even with the same value.
  verifier_erreurs<Grille>({
      {"{}", "missing field `lot_size` at line 1 column 2"},
      {R"({"lot_size":1})", "missing field `max_trades` at line 1 column 14"},
      {R"({"Lot_Size":1,"max_trades":2})", "missing field `lot_size` at line 1 column 29"},
      {R"({"lot_size":1,"max_trades":2,"lot_size":1})", "duplicate field `lot_size` at line 1 column 39"},
  });
  // The error gives the current name whichever of the two names came second. Column 45 is the
  // closing quote of the second key.
  verifier_erreurs<Blitz>({
      {R"({"min_profit_usd":0.2,"breakeven_trigger_usd":0.2})", "duplicate field `min_profit_usd` at line 1 column 45"},
      {R"({"breakeven_trigger_usd":0.2,"min_profit_usd":0.2})", "duplicate field `min_profit_usd` at line 1 column 45"},
      // The repeat is refused before its value is read.
      {R"({"trailing_be_enabled":true,"step_trailing_enabled":"x"})",
       "duplicate field `step_trailing_enabled` at line 1 column 51"},
  });
  // A null counts as a given value, so positions_total after a null is still a duplicate.
  verifier_erreurs<Statut>({
      {"{}", "missing field `symbol` at line 1 column 2"},
      {R"({"symbol":"X"})", "missing field `bid` at line 1 column 14"},
      {R"({"symbol":"X","positions_total":null,"positions_total":2,"bid":1,"timestamp":1})",
       "duplicate field `positions_total` at line 1 column 54"},
  });
}

TEST(EnregistrementTexte, FormeTableau) {
  // Elements fill the members in table order, and the length reported is the index of the first
  // required member left without an element. After the fourth member only a closing bracket may
  // follow: at column 12 a 5 is a trailing character, and a bracket after the comma is a trailing
  // comma.
  verifier_erreurs<Grille>({
      {"[]", "invalid length 0, expected struct Grille with 4 elements at line 1 column 2"},
      {"[0.5]", "invalid length 1, expected struct Grille with 4 elements at line 1 column 5"},
      {R"(["0.5"])", "invalid type: string \"0.5\", expected f64 at line 1 column 6"},
      {R"([1,2,3,"m",5])", "trailing characters at line 1 column 12"},
      {R"([1,2,3,"m",])", "trailing comma at line 1 column 12"},
  });
  // With two elements the error still says length 3: the optional positions_total at index 2 is
  // simply absent, and the lack is found at timestamp, index 3. Giving null for index 2 leads to
  // the same message.
  verifier_erreurs<Statut>({
      {R"(["X"])", "invalid length 1, expected struct Statut with 6 elements at line 1 column 5"},
      {R"(["X",1.5])", "invalid length 3, expected struct Statut with 6 elements at line 1 column 9"},
      {R"(["X",1.5,null])", "invalid length 3, expected struct Statut with 6 elements at line 1 column 14"},
  });
  // Five elements fill the five members, so the sixth, at column 20, is refused without being
  // interpreted.
  verifier_erreurs<Sniper>({
      {R"(["A",1,2,true,null,6])", "trailing characters at line 1 column 20"},
  });

  // The two required members are enough; rsi and trading_mode come from the table.
  const auto g = j::lire_texte<Grille>("[0.5, 4]");
  ASSERT_TRUE(g.has_value()) << g.error();
  EXPECT_EQ(*g, (Grille{0.5, 4, 30.0, "mitraillette"}));
  // The integer 7 is accepted for a double, and the two containers left out become empty.
  const auto s = j::lire_texte<Statut>(R"(["X", 7, null, 12])");
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_EQ(*s, (Statut{"X", 7.0, std::nullopt, 12, {}, {}}));
  const auto court = j::lire_texte<Sniper>(R"(["EURUSD", 0.5])");
  ASSERT_TRUE(court.has_value());
  EXPECT_EQ(*court, (Sniper{"EURUSD", 0.5, 8, false, std::nullopt}));
  // Every Sniper member has a default or is optional, so an empty array is as valid as an empty
  // object.
  EXPECT_EQ(*j::lire_texte<Sniper>("[]"), *j::lire_texte<Sniper>("{}"));
}

TEST(EnregistrementTexte, LecturesAcceptees) {
  const auto defaut = j::lire_texte<Sniper>("{}");
  ASSERT_TRUE(defaut.has_value());
  EXPECT_EQ(*defaut, (Sniper{"XAUUSD", 0.01, 8, false, std::nullopt}));

  // Integers for floats; unknown keys of any shape skipped, "Lot_Size" is not "lot_size".
  const auto r = j::lire_texte<Sniper>(
      R"( { "x": {"y": [1, {"z": null}], "w": 1e400}, "lot_size": 1, "Lot_Size": "a",
            "max_trades": 18446744073709551615, "active_strategy": null } )");
  // The value under "x" is skipped, not converted, so 1e400 is accepted there although it exceeds
  // the range of a double.
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->lot_size, 1.0);
  // 2^64 - 1 must arrive exactly; a passage through a double would round it.
  EXPECT_EQ(r->max_trades, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(r->active_strategy.has_value());

  const auto b = j::lire_texte<Blitz>(R"({"breakeven_trigger_usd":0.25,"trailing_be_enabled":false})");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*b, (Blitz{0.25, false, 3}));
  // The values read under the older names are written under the current ones, and the cooldown of
  // 3 filled in by default is written too.
  EXPECT_EQ(j::ecrire_texte(*b), R"({"min_profit_usd":0.25,"step_trailing_enabled":false,"cooldown":3})");
  EXPECT_EQ(j::lire_texte<Blitz>(R"({"cooldown":-9223372036854775808})")->cooldown,
            std::numeric_limits<std::int64_t>::min());

  // The list keeps its order and its repeated elements. In the map, a repeated key is not an error
  // as it is for a record: the last value wins, so "9" ends at 2.0.
  const auto s = j::lire_texte<Statut>(
      R"({"symbol":"X","bid":7,"timestamp":1,"tickets":[3,1,3],"profits":{"123456":12.5,"9":1,"9":2}})");
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_EQ(s->tickets, (std::vector<std::uint64_t>{3, 1, 3}));
  EXPECT_EQ(s->profits, (std::map<std::uint64_t, double>{{9, 2.0}, {123456, 12.5}}));
}

// A skipped value must still be valid JSON. The record's own brace counts as one level, so 127 of
// the 128 brackets fit and the last one, at column 5 + 128 = 133, exceeds the limit. After the
// record, only white space may follow.
TEST(EnregistrementTexte, DefautsEtErreursRestentDansUnSeulEnregistrement) {
  // Unknown keys are still held to the syntax, depth included.
  verifier_erreurs<Sniper>({
      {R"({"x":[1,}, "lot_size":1})", "expected value at line 1 column 9"},
      {"{\"x\":" + std::string(128, '[') + std::string(128, ']') + "}",
       "recursion limit exceeded at line 1 column 133"},
      {R"({"symbol":"A"} {})", "trailing characters at line 1 column 16"},
  });
}

TEST(EnregistrementTexte, EnregistrementsImbriques) {
  verifier_erreurs<Global>({
      {R"({"gold":null})", "invalid type: null, expected struct Sniper at line 1 column 12"},
      {R"({"gold":{"max_trades":-1}})", "invalid value: integer `-1`, expected usize at line 1 column 24"},
      {R"({"blitz":"s"})", "invalid type: string \"s\", expected struct Blitz at line 1 column 12"},
      {R"({"blitz":nul})", "expected ident at line 1 column 13"},
      {R"({"blitz":nulx})", "expected ident at line 1 column 13"},
      {R"({"active_strategy":"A","active_strategy":"A"})", "duplicate field `active_strategy` at line 1 column 40"},
      {"{\n  \"blitz\": {\n    \"cooldown\": 1.5\n  }\n}",
       "invalid type: floating point `1.5`, expected i64 at line 3 column 19"},
      {R"(["A", ["B"], {}, 1])", "trailing characters at line 1 column 18"},
  });
  const auto vide = j::lire_texte<Global>("{}");
  ASSERT_TRUE(vide.has_value());
  EXPECT_FALSE(vide->active_strategy.has_value());
  EXPECT_EQ(vide->gold, (Sniper{"XAUUSD", 0.01, 8, false, std::nullopt}));
  EXPECT_FALSE(vide->blitz.has_value());
  EXPECT_FALSE(j::lire_texte<Global>(R"({"blitz":null})")->blitz.has_value());
  // An empty object means a present record with the table's values (0.1, true, 3), not the zeros
  // of the struct.
  EXPECT_EQ(j::lire_texte<Global>(R"({"blitz":{}})")->blitz, (Blitz{0.1, true, 3}));
  // The inner array fills gold from its first member, so "B" is the symbol.
  const auto tab = j::lire_texte<Global>(R"(["A", ["B"]])");
  ASSERT_TRUE(tab.has_value()) << tab.error();
  EXPECT_EQ(tab->gold.symbol, "B");
}

TEST(EnregistrementDocument, LuDepuisUnNoeudAvecPositions) {
  const auto d = j::Document::analyser("{\"type\": \"X\",\n \"gold\": {\"max_trades\": 2.5}}");
  ASSERT_TRUE(d.has_value());
  // The node is dereferenced directly because the text above contains the key.
  const auto gold = j::lire<Sniper>(*d->racine().membre("gold"));
  ASSERT_FALSE(gold.has_value());
  // The position refers to the whole document, not to the node: 2.5 ends at column 27 of the
  // second line.
  EXPECT_EQ(gold.error(), "invalid type: floating point `2.5`, expected usize at line 2 column 27");
  const auto ok = j::Document::analyser(R"({"gold": ["EURUSD"]})");
  // A node holding an array is read by position, just as text is.
  EXPECT_EQ(j::lire<Sniper>(*ok->racine().membre("gold"))->symbol, "EURUSD");
}

// ---- Reading run-time values: keys in sorted order, no position, surplus by length ------------

template <class R>
void verifier_valeurs(const std::vector<CasErreur>& cas) {
  // The text is only a compact way to build the run-time value; the reader under test is
  // depuis_valeur.
  verifier(cas, [](const std::string& t) {
    const auto v = j::analyser_valeur(t);
    EXPECT_TRUE(v.has_value()) << v.error();
    // If the text does not parse, a null value is read instead, so the loop goes on and the
    // expectation above has already recorded the failure.
    return j::depuis_valeur<R>(v.value_or(nullptr));
  });
}

TEST(EnregistrementValeur, MessagesSansPosition) {
  // Surplus elements are found only after the members have been read: with 6 elements the length
  // is reported, but a wrong "x" at the second position is reported first. The length is the
  // array's full size, where reading from text stops at the first surplus element.
  verifier_valeurs<Sniper>({
      {R"({"max_trades":2.0})", "invalid type: floating point `2.0`, expected usize"},
      {R"({"max_trades":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"lot_size":null})", "invalid type: null, expected f64"},
      {R"({"active_strategy":3})", "invalid type: integer `3`, expected a string"},
      // Sorted keys: burst_mode is examined before symbol whatever the text order.
      {R"({"symbol":1,"burst_mode":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"(["A",1,2,true,null,6])", "invalid length 6, expected fewer elements in array"},
      {R"(["A","x",2,true,null,6])", "invalid type: string \"x\", expected f64"},
      {R"("x")", "invalid type: string \"x\", expected struct Sniper"},
      {"null", "invalid type: null, expected struct Sniper"},
      {"1.5", "invalid type: floating point `1.5`, expected struct Sniper"},
  });
  // The rules for required members and integer ranges are the same as from text; only the position
  // is gone.
  verifier_valeurs<Grille>({
      {"[]", "invalid length 0, expected struct Grille with 4 elements"},
      {R"([1,2,"3"])", "invalid type: string \"3\", expected f64"},
      {"[1,4294967296]", "invalid value: integer `4294967296`, expected u32"},
      {R"({"max_trades":1})", "missing field `lot_size`"},
  });
  // The two names are different keys, so a run-time object can hold both, and the table must still
  // notice that they fill one member.
  verifier_valeurs<Blitz>({
      {R"({"min_profit_usd":0.2,"breakeven_trigger_usd":0.2})", "duplicate field `min_profit_usd`"},
      {R"({"cooldown":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
  });

  // Keys outside the table are not examined at all.
  const auto v = j::analyser_valeur(R"({"Lot_Size":"a","extra":[1],"lot_size":1})");
  // "Lot_Size" holds a string and "extra" an array, yet neither causes an error, because only
  // names known to the table are looked at.
  const auto r = j::depuis_valeur<Sniper>(*v);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->lot_size, 1.0);
  EXPECT_EQ(*j::depuis_valeur<Grille>(*j::analyser_valeur("[1,2]")), (Grille{1.0, 2, 30.0, "mitraillette"}));
}

// ---- Writing ---------------------------------------------------------------------------------

TEST(EnregistrementEcriture, OrdreDeDeclarationOuTrie) {
  const Sniper s{"XAUUSD", 0.01, 8, false, std::nullopt};
  // An empty optional is written as null unless its champ asks for it to be omitted.
  EXPECT_EQ(j::ecrire_texte(s),
            R"({"symbol":"XAUUSD","lot_size":0.01,"max_trades":8,"burst_mode":false,"active_strategy":null})");
  // The same record through a Valeur comes out with its keys sorted, active_strategy first.
  EXPECT_EQ(j::ecrire(j::en_valeur(s)),
            R"({"active_strategy":null,"burst_mode":false,"lot_size":0.01,"max_trades":8,"symbol":"XAUUSD"})");
  Global g{"Étape", s, Blitz{0.2, true, -5}};
  // NaN has no JSON form, so it becomes null both in direct text and in the run-time value.
  g.gold.lot_size = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(j::ecrire_texte(g),
            R"({"active_strategy":"Étape","gold":{"symbol":"XAUUSD","lot_size":null,"max_trades":8,)"
            R"("burst_mode":false,"active_strategy":null},"blitz":{"min_profit_usd":0.2,)"
            R"("step_trailing_enabled":true,"cooldown":-5}})");
  EXPECT_TRUE(j::en_valeur(g)["gold"]["lot_size"].is_null());
}

TEST(EnregistrementEcriture, RelectureIdentique) {
  // The values strain the round trip: quotes and a line break to escape, a non-ASCII letter, a
  // very large negative number and 5e-324, the smallest positive double. They are all finite,
  // because NaN is written as null and a number member refuses null.
  const Global g{std::string("Mode \"x\"\n"), Sniper{"é", -1e300, 0, true, "KavorStep"}, Blitz{5e-324, false, 7}};
  const auto t = j::lire_texte<Global>(j::ecrire_texte(g));
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_EQ(*t, g);
  // The second trip goes through a run-time value, where the keys are sorted, and must still give
  // an equal record.
  const auto v = j::depuis_valeur<Global>(j::en_valeur(g));
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(*v, g);
  // The integer key 7 becomes the string "7" when written and must be an integer again after
  // reading.
  const Statut s{"X", 1.5, 2, -1, {1, 2}, {{7, 0.5}}};
  EXPECT_EQ(j::ecrire_texte(s), R"({"symbol":"X","bid":1.5,"positions_total":2,"timestamp":-1,"tickets":[1,2],)"
                                R"("profits":{"7":0.5}})");
  EXPECT_EQ(*j::lire_texte<Statut>(j::ecrire_texte(s)), s);
}

// Combines members that may be left out with one of free shape. With omis_si_vide, an empty
// optional or an empty list is not written at all; args lacks it and is written even when null.
struct Message {
  std::optional<std::string> setup;
  std::vector<std::string> turns;
  j::Valeur args;
  static const j::Table<Message>& table_json() {
    // The list needs its empty default as well: omis_si_vide drops the key when writing, so
    // reading that text back has to accept its absence.
    static const j::Table<Message> t("Message", {
                                                    j::champ("setup", &Message::setup).omis_si_vide(),
                                                    j::champ("turns", &Message::turns, std::vector<std::string>{}).omis_si_vide(),
                                                    j::champ("args", &Message::args, j::Valeur(nullptr)),
                                                });
    return t;
  }
};

TEST(EnregistrementEcriture, MembresOmisEtValeursLibres) {
  EXPECT_EQ(j::ecrire_texte(Message{}), R"({"args":null})");
  Message m{"s", {"a"}, j::Valeur::object()};
  m.args["z"] = 1;
  m.args["a"] = 2.0;
  // The record's keys follow the table, whereas those inside args are sorted: "a" comes before "z"
  // although it was added later.
  EXPECT_EQ(j::ecrire_texte(m), R"({"setup":"s","turns":["a"],"args":{"a":2.0,"z":1}})");
  const auto lu = j::lire_texte<Message>(R"({"args":{"b":[1,{"c":null}],"a":-0}})");
  ASSERT_TRUE(lu.has_value()) << lu.error();
  // In a free value -0 is kept as the float -0.0, since no integer can hold the sign.
  EXPECT_EQ(j::ecrire(lu->args), R"({"a":-0.0,"b":[1,{"c":null}]})");
  // Repeated keys are refused inside a free value, unlike in the profits map. The column is the
  // closing quote of the second "a".
  EXPECT_EQ(j::lire_texte<Message>(R"({"args":{"a":1,"a":2}})").error(), "duplicate field `a` at line 1 column 18");
}

}  // namespace
