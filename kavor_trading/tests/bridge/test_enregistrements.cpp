/*
 * Turns JSON text into the bridge's record types and checks both the values and the exact error
 * texts. A record can come as an object with named fields or as an array in field order, and the
 * fixture tests read both forms and require equal results. The fault tests hand a table of bad
 * texts to one shared helper, which compares message, line and column. The records differ in how
 * they treat an absent, null, repeated or surplus value, so a rule seen for one type must not be
 * carried over to another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bridge/enregistrements_blitz.hpp"
#include "bridge/enregistrements_indice_sniper.hpp"
#include "bridge/enregistrements_scalper.hpp"
#include "bridge/lecture_fichier.hpp"

namespace {

using bridge::CandleData;
using bridge::HistoryFile;
using bridge::Mt5Tick;
using bridge::RawCandle;
using bridge::StartupPayload;
using bridge::blitz::BlitzHistoryPayload;
using bridge::blitz::BlitzStatusPayload;
using bridge::scalper::ScalperStartupPayload;
using bridge::scalper::ScalperStatus;

// Builds the path from the source directory set at build time, so the tests do not depend on the
// working directory. A missing fixture throws with its name, which keeps it from looking like a
// parse fault.
std::string fixture(const char* nom) {
    const auto texte = bridge::lire_fichier_entier(std::filesystem::path(KAVOR_SOURCE_DIR) /
                                                   "kavor_trading/tests/bridge/fixtures" / nom);
    if (!texte) throw std::runtime_error(std::string("fixture absente : ") + nom);
    return *texte;
}

// Both pointers refer to string literals in the tables below, so nothing is owned or freed.
struct Faute {
    const char* texte;
    const char* message;
};

// Every fault is refused with its exact message and place; no partial record comes back.
template <class R>
void verifier_fautes(std::initializer_list<Faute> fautes) {
    // A text that parses when it should not ends this helper at once, since ASSERT returns from
    // the function it stands in. The rest of that table is then not checked, but the calling test
    // goes on. A wrong message is recorded and the loop continues.
    for (const Faute& f : fautes) {
        const auto r = R::from_json(f.texte);
        ASSERT_FALSE(r.has_value()) << f.texte;
        EXPECT_EQ(r.error(), f.message) << f.texte;
    }
}

// Object and array forms of one fixture give the same record.
template <class R>
R lire_deux_formes(const char* objet, const char* tableau) {
    // EXPECT is used because GoogleTest's fatal assertions need a function returning void. If
    // either form fails, the failure is recorded and a default record is returned, so the caller's
    // own checks will probably fail as well; look at the first message.
    const auto a = R::from_json(fixture(objet));
    const auto b = R::from_json(fixture(tableau));
    EXPECT_TRUE(a.has_value()) << (a ? "" : a.error());
    EXPECT_TRUE(b.has_value()) << (b ? "" : b.error());
    if (!a || !b) return R{};
    EXPECT_EQ(*a, *b);
    return *a;
}

// imbrique(3) gives "[[[]]]". The count must not be negative, as the cast would turn it into a
// huge size.
std::string imbrique(int niveaux) { return std::string(static_cast<std::size_t>(niveaux), '[') + std::string(static_cast<std::size_t>(niveaux), ']'); }

// The numbers are compared exactly, so the parser must produce the same double as the compiler
// does for the same decimal. A comparison with an optional field such as buy_count also proves
// that it is present, because an empty optional equals no value.
TEST(ScalperStatus, FixturesObjetEtTableau) {
    const ScalperStatus s = lire_deux_formes<ScalperStatus>("Kavor_scalper_status.json", "Kavor_scalper_status_tableau.json");
    EXPECT_EQ(s.symbol, "XAUUSD");
    EXPECT_EQ(s.bid, 2034.52);
    EXPECT_EQ(s.spread, 19.0);
    EXPECT_EQ(s.positions_total, 2);
    EXPECT_EQ(s.buy_count, 2);
    EXPECT_EQ(s.h1_trend, "DOWN");
    EXPECT_EQ(s.m1_low_30, 2029.85);
    EXPECT_EQ(s.timestamp, 1741356309);
}

TEST(ScalperStatus, ClesRequisesSeulesEtValeursNulles) {
    // These are the ten required keys. The remaining eight fields are optional, which makes the 18
    // elements of the array form. The integer 7 is accepted for the floating-point bid.
    const char* requis = R"({"symbol":"X","bid":7,"ask":1,"spread":1,"balance":1,"equity":1,"free_margin":1,"positions_total":2,"profit":1,"timestamp":5})";
    const auto s = ScalperStatus::from_json(requis);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->bid, 7.0);
    // This tests presence and not value: a field holding zero would count as present and fail
    // here.
    EXPECT_FALSE(s->buy_count || s->sell_count || s->buy_profit || s->sell_profit || s->m1_trend || s->h1_trend ||
                 s->m1_high_30 || s->m1_low_30);
    // A null leaves an optional field empty, an unknown key is skipped with all its nested
    // content, and blank lines after the object are accepted.
    const auto n = ScalperStatus::from_json(R"({"buy_count":null,"symbol":"X","bid":7,"ask":1,"spread":1,"balance":1,"equity":1,"free_margin":1,"positions_total":2,"profit":1,"timestamp":5,"magic":[{"a":[1,{"b":null}]}]}

)");
    ASSERT_TRUE(n) << n.error();
    EXPECT_FALSE(n->buy_count);
    // The array follows the record's field order: symbol, six prices and amounts, positions_total,
    // profit, the eight optional fields, then timestamp. The tenth element, 3, is therefore
    // buy_count, and the last one, 5, is the timestamp.
    const auto tableau = ScalperStatus::from_json(R"(["X",1,1,1,1,1,1,2,1,3,null,null,null,null,null,null,null,5])");
    ASSERT_TRUE(tableau) << tableau.error();
    EXPECT_EQ(tableau->buy_count, 3);
}

// Of several missing fields the first in record order is named: the second text lacks both bid and
// timestamp and reports bid. Integers are strict, so 2.0 and 5e0 are refused for integer fields
// and 3000000000 does not fit an i32. A key given as null still counts as seen, so repeating it is
// a duplicate.
TEST(ScalperStatus, Fautes) {
    // The length in an array fault is the index of the first required element not found, not the
    // number of elements given. The text with 12 elements says 17, because indexes 9 to 16 are
    // optional and pass as absent, and index 17 is the timestamp.
    verifier_fautes<ScalperStatus>({
        {R"({})", "missing field `symbol` at line 1 column 2"},
        {R"({"symbol":"X","ask":1,"spread":1,"balance":1,"equity":1,"free_margin":1,"positions_total":1,"profit":1})", "missing field `bid` at line 1 column 103"},
        {R"({"symbol":"X","bid":1,"ask":1,"spread":1,"balance":1,"equity":1,"free_margin":1,"positions_total":2.0,"profit":1,"timestamp":5})", "invalid type: floating point `2.0`, expected i32 at line 1 column 101"},
        {R"({"symbol":"X","bid":1,"ask":1,"spread":1,"balance":1,"equity":1,"free_margin":1,"positions_total":3000000000,"profit":1,"timestamp":5})", "invalid value: integer `3000000000`, expected i32 at line 1 column 108"},
        {R"({"symbol":"X","bid":1,"ask":1,"spread":1,"balance":1,"equity":1,"free_margin":1,"positions_total":2,"profit":1,"timestamp":5e0})", "invalid type: floating point `5.0`, expected i64 at line 1 column 126"},
        {R"({"symbol":"X","symbol":"X"})", "duplicate field `symbol` at line 1 column 22"},
        {R"({"buy_count":null,"buy_count":2})", "duplicate field `buy_count` at line 1 column 29"},
        {R"({"symbol":"X","bid":"7"})", "invalid type: string \"7\", expected f64 at line 1 column 23"},
        {R"({"m1_trend":5})", "invalid type: integer `5`, expected a string at line 1 column 13"},
        {R"(["X",1,1,1,1,1,1,2,1,null,null,null])", "invalid length 17, expected struct ScalperStatus with 18 elements at line 1 column 36"},
        {R"(["X",1,1,1,1,1,1])", "invalid length 7, expected struct ScalperStatus with 18 elements at line 1 column 17"},
        {R"(["X",1,1,1,1,1,1,2,1,null,null,null,null,null,null,null,null,5,6])", "trailing characters at line 1 column 64"},
        {R"(["X",1,1,1,1,1,1,2,1,null,null,null,null,null,null,null,null,5,])", "trailing comma at line 1 column 64"},
        {R"({"symbol":"X","bid":1,"ask":1,"spread":1,"balance":1,"equity":1,"free_margin":1,"positions_total":2,"profit":1,"timestamp":5} {})", "trailing characters at line 1 column 127"},
        {R"("X")", "invalid type: string \"X\", expected struct ScalperStatus at line 1 column 3"},
        {"{\n  \"symbol\": \"X\",\n  \"bid\": \"7\"\n}", "invalid type: string \"7\", expected f64 at line 3 column 12"},
    });
    // A UTF-8 byte-order mark left in the text by the strict decoding is not white space.
    EXPECT_FALSE(ScalperStatus::from_json("\xEF\xBB\xBF{}").has_value());
    // The 200 nested arrays sit under an unknown key, so the depth limit holds for skipped values
    // too. Only the start of the message is compared, which leaves the exact column open.
    const auto profond = ScalperStatus::from_json(R"({"x":)" + imbrique(200) + "}");
    ASSERT_FALSE(profond);
    EXPECT_TRUE(profond.error().starts_with("recursion limit exceeded at line 1 column ")) << profond.error();
}

TEST(ScalperStartupPayload, FixturesObjetEtTableau) {
    const auto p = lire_deux_formes<ScalperStartupPayload>("Kavorscalper_startup.json", "Kavorscalper_startup_tableau.json");
    EXPECT_EQ(p.symbol, "XAUUSD");
    ASSERT_EQ(p.m5_history.size(), 2u);
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ(p.m5_history[1], (bridge::scalper::Candle{1741356300, 2034.4, 2034.8, 2034.0, 2034.5, 41}));
    EXPECT_TRUE(p.m1_history.empty());
}

// A fault inside a candle is placed at that candle and not at the end of the text: column 91 is
// the closing brace of the incomplete one. A history list may be empty but not null, and a candle
// in array form needs all six elements.
TEST(ScalperStartupPayload, Fautes) {
    verifier_fautes<ScalperStartupPayload>({
        {R"({"symbol":"X","m15_history":[],"m5_history":[{"time":1,"open":1,"high":1,"low":1,"close":1}],"m1_history":[]})", "missing field `tick_volume` at line 1 column 91"},
        {R"({"symbol":"X","m15_history":null})", "invalid type: null, expected a sequence at line 1 column 32"},
        {R"({"symbol":"X","m15_history":[5]})", "invalid type: integer `5`, expected struct Candle at line 1 column 30"},
        {R"(["X",[],[[1,1,1,1,1]],[]])", "invalid length 5, expected struct Candle with 6 elements at line 1 column 20"},
    });
    // Unknown keys are ignored inside a candle as well as at the top level; here it is the spread.
    const auto extra = ScalperStartupPayload::from_json(R"({"symbol":"X","m15_history":[{"time":1,"open":1,"high":1,"low":1,"close":1,"tick_volume":1,"spread":3}],"m5_history":[],"m1_history":[]})");
    ASSERT_TRUE(extra) << extra.error();
    EXPECT_EQ(extra->m15_history.size(), 1u);
}

// The tickets are compared as a list, so their order in the file matters.
TEST(BlitzStatusPayload, FixturesObjetEtTableau) {
    const auto s = lire_deux_formes<BlitzStatusPayload>("smc_blitz_status.json", "smc_blitz_status_tableau.json");
    EXPECT_EQ(s.symbol, "Volatility 75 (1s) Index");
    EXPECT_EQ(s.positions_total, 2);
    EXPECT_EQ(s.position_type, "BUY");
    EXPECT_EQ(s.tickets, (std::vector<std::uint64_t>{900001, 900002}));
}

TEST(BlitzStatusPayload, OptionnelsEtListeDeTickets) {
    // Left without its closing brace so that each case below can add one more key before closing
    // it.
    const std::string requis = R"({"symbol":"X","bid":7,"ask":1,"spread":1,"balance":1,"profit":1,"timestamp":5)";
    const auto s = BlitzStatusPayload::from_json(requis + "}");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->bid, 7.0);
    EXPECT_FALSE(s->equity || s->free_margin || s->positions_total || s->position_type || s->open_price);
    EXPECT_TRUE(s->tickets.empty());
    EXPECT_FALSE(BlitzStatusPayload::from_json(requis + R"(,"positions_total":null})")->positions_total);
    EXPECT_TRUE(BlitzStatusPayload::from_json(requis + R"(,"tickets":[]})")->tickets.empty());
    // Tickets are kept as they come: no sorting and no removal of the repeated 3.
    EXPECT_EQ(BlitzStatusPayload::from_json(requis + R"(,"tickets":[3,3,1]})")->tickets, (std::vector<std::uint64_t>{3, 3, 1}));
    // Twelve of the thirteen elements: the ticket list comes last and may be left out, which gives
    // an empty list.
    const auto douze = BlitzStatusPayload::from_json(R"(["X",1,1,1,1,null,null,null,null,null,1,5])");
    ASSERT_TRUE(douze) << douze.error();
    EXPECT_TRUE(douze->tickets.empty());
}

// Faults come in reading order. A repeated key is refused as soon as its name is read, so the
// second bid reports a duplicate although its value is a string as well. Missing fields come to
// light only at the end of the object, so {"bid":"7"} reports the type and not the missing symbol.
// An absent ticket list is fine, but null is not.
TEST(BlitzStatusPayload, Fautes) {
    // The array lengths are indexes here too: with 8 elements given, the five optional ones at 5
    // to 9 pass as absent, and profit at index 10 is the first that fails.
    verifier_fautes<BlitzStatusPayload>({
        {R"({"symbol":"X","bid":1,"ask":1,"spread":1,"balance":1,"profit":1,"timestamp":5,"tickets":null})", "invalid type: null, expected a sequence at line 1 column 92"},
        {R"({"symbol":"X","bid":1,"ask":1,"spread":1,"balance":1,"profit":1,"timestamp":5,"tickets":[-1]})", "invalid value: integer `-1`, expected u64 at line 1 column 91"},
        {R"({"symbol":"X","bid":1,"ask":1,"spread":1,"balance":1,"profit":1,"timestamp":5,"tickets":[1.5]})", "invalid type: floating point `1.5`, expected u64 at line 1 column 92"},
        {R"({"symbol":"X","bid":1,"ask":1,"spread":1,"balance":1,"profit":1,"timestamp":5,"positions_total":2.0})", "invalid type: floating point `2.0`, expected i32 at line 1 column 99"},
        {R"({"symbol":"X","bid":1,"ask":1,"spread":1,"balance":1,"profit":1,"timestamp":5,"bid":"7"})", "duplicate field `bid` at line 1 column 83"},
        {R"({"bid":"7"})", "invalid type: string \"7\", expected f64 at line 1 column 10"},
        {R"({"tickets":[],"tickets":[1]})", "duplicate field `tickets` at line 1 column 23"},
        {R"({})", "missing field `symbol` at line 1 column 2"},
        {R"({"symbol":"X","bid":1,"ask":1,"spread":1,"balance":1})", "missing field `profit` at line 1 column 53"},
        {R"(["X",1,1,1,1,null,null,null])", "invalid length 10, expected struct BlitzStatusPayload with 13 elements at line 1 column 28"},
        {R"(["X",1,1,1,1,null,null,null,null,null,1])", "invalid length 11, expected struct BlitzStatusPayload with 13 elements at line 1 column 40"},
        {R"(["X",1,1,1])", "invalid length 4, expected struct BlitzStatusPayload with 13 elements at line 1 column 11"},
        {R"(["X",1,1,1,1,null,null,null,null,null,1,5,[],7])", "trailing characters at line 1 column 46"},
        {R"([])", "invalid length 0, expected struct BlitzStatusPayload with 13 elements at line 1 column 2"},
        {R"(true)", "invalid type: boolean `true`, expected struct BlitzStatusPayload at line 1 column 4"},
    });
}

// The fixture mixes several candle shapes in one list, so the shape is settled per candle and not
// once for the file. The volume is optional here, unlike in the scalper's candles.
TEST(BlitzHistoryPayload, FixturesObjetEtTableau) {
    const auto h = lire_deux_formes<BlitzHistoryPayload>("smc_blitz_history.json", "smc_blitz_history_tableau.json");
    ASSERT_EQ(h.m1_history.size(), 3u);
    EXPECT_EQ(h.m1_history[0].tick_volume, 60);
    EXPECT_EQ(h.m1_history[1].timestamp, 1741356300);  // keyed `timestamp`
    EXPECT_FALSE(h.m1_history[1].tick_volume);
    EXPECT_EQ(h.m1_history[2].timestamp, 1741356360);  // array of five
    EXPECT_TRUE(BlitzHistoryPayload::from_json(R"({"symbol":"X","m1_history":[]})").has_value());
}

// The keys time and timestamp fill the same field, so having both is a duplicate in either order,
// and the message always says timestamp. Four elements are too few for a candle array, while the
// fixture shows that five will do.
TEST(BlitzHistoryPayload, Fautes) {
    verifier_fautes<BlitzHistoryPayload>({
        {R"({"symbol":"X"})", "missing field `m1_history` at line 1 column 14"},
        {R"({"symbol":"X","m1_history":[{"time":1,"timestamp":1}]})", "duplicate field `timestamp` at line 1 column 49"},
        {R"({"symbol":"X","m1_history":[{"timestamp":1,"time":1}]})", "duplicate field `timestamp` at line 1 column 49"},
        {R"({"symbol":"X","m1_history":[{"open":1,"high":1,"low":1,"close":1}]})", "missing field `timestamp` at line 1 column 65"},
        {R"({"symbol":"X","m1_history":[[1,1,1,1]]})", "invalid length 4, expected struct Candle with 6 elements at line 1 column 37"},
        {R"({"symbol":"X","m1_history":[null]})", "invalid type: null, expected struct Candle at line 1 column 32"},
        {R"(["X",[],1])", "trailing characters at line 1 column 9"},
    });
}

// The JSON keys of the ticket table are quoted numbers; they become integer keys of the map.
TEST(Mt5Tick, FixturesObjetEtTableau) {
    const auto t = lire_deux_formes<Mt5Tick>("kavorstatus.json", "kavorstatus_tableau.json");
    EXPECT_EQ(t.positions, 2u);
    EXPECT_FALSE(t.last_closed_profit);
    EXPECT_EQ(t.last_closed_time, 1741356000);
    EXPECT_TRUE(t.connected);
    EXPECT_EQ(t.tickets, (std::map<std::uint64_t, double>{{123456, 1.25}, {123457, 2.5}}));
}

// This record requires no field: an empty object equals a default one, and a short array leaves
// the remaining fields at their defaults. The same shortness is a fault in the status records of
// the other kinds.
TEST(Mt5Tick, ValeursParDefaut) {
    const auto vide = Mt5Tick::from_json("{}");
    ASSERT_TRUE(vide) << vide.error();
    EXPECT_EQ(*vide, Mt5Tick{});
    const auto court = Mt5Tick::from_json(R"(["EURUSD",1.5])");
    ASSERT_TRUE(court) << court.error();
    EXPECT_EQ(court->symbol, "EURUSD");
    EXPECT_EQ(court->ask, 0.0);
    // A ticket repeated inside the table is not a fault, whereas a repeated field of the record is
    // refused.
    const auto t = Mt5Tick::from_json(R"({"bid":1,"magic":77777,"tickets":{"123456":12.5,"123456":13}})");
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->bid, 1.0);
    EXPECT_EQ(t->tickets, (std::map<std::uint64_t, double>{{123456, 13.0}}));  // the later value wins
}

// Defaults stand in for an absent key only: a null bid is still a type fault. Ticket keys must
// hold a number, and a second object after the first is refused at its opening brace, column 4.
TEST(Mt5Tick, Fautes) {
    verifier_fautes<Mt5Tick>({
        {R"({"positions":2.0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 16"},
        {R"({"positions":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 15"},
        {R"({"bid":null})", "invalid type: null, expected f64 at line 1 column 11"},
        {R"({"connected":1})", "invalid type: integer `1`, expected a boolean at line 1 column 14"},
        {R"({"tickets":{"abc":1.0}})", "invalid value: expected key to be a number in quotes at line 1 column 17"},
        {R"({"tickets":{"1":"x"}})", "invalid type: string \"x\", expected f64 at line 1 column 19"},
        {R"({"symbol":"A","symbol":"B"})", "duplicate field `symbol` at line 1 column 22"},
        {R"({} {})", "trailing characters at line 1 column 4"},
        {R"(5)", "invalid type: integer `5`, expected struct Mt5Tick at line 1 column 1"},
    });
}

// An empty candle list with a count of 0 is accepted as well.
TEST(HistoryFile, FixturesObjetEtTableau) {
    const auto h = lire_deux_formes<HistoryFile>("kavorhistory.json", "kavorhistory_tableau.json");
    EXPECT_EQ(h.count, 3u);  // announced, not checked against the list
    ASSERT_EQ(h.candles.size(), 2u);
    EXPECT_EQ(h.candles[0], (RawCandle{1741356180, 1500.0, 1501.0, 1499.5, 1500.5, 33.0}));
    EXPECT_TRUE(HistoryFile::from_json(R"({"symbol":"X","period":"M1","count":0,"candles":[]})").has_value());
}

// Key names are case sensitive: "T" is skipped as unknown, and then `t` is reported missing at the
// end of the candle. A candle array of five is refused here, unlike in the blitz history.
TEST(HistoryFile, Fautes) {
    verifier_fautes<HistoryFile>({
        {R"({"symbol":"X","period":"M1","candles":[]})", "missing field `count` at line 1 column 41"},
        {R"({"symbol":"X","period":"M1","count":1,"candles":[{"T":1,"o":1,"h":1,"l":1,"c":1,"v":1}]})", "missing field `t` at line 1 column 86"},
        {R"({"symbol":"X","period":"M1","count":-3,"candles":[]})", "invalid value: integer `-3`, expected u64 at line 1 column 38"},
        {R"(["X","M1",1])", "invalid length 3, expected struct HistoryFile with 4 elements at line 1 column 12"},
        {R"(["X","M1",1,[[1,1,1,1,1]]])", "invalid length 5, expected struct RawCandle with 6 elements at line 1 column 24"},
    });
}

// Two of the lists are looked at, one filled and one empty, so an empty history beside a filled
// one is normal input.
TEST(StartupPayload, FixturesObjetEtTableau) {
    const auto p = lire_deux_formes<StartupPayload>("Kavorsniper_startup.json", "Kavorsniper_startup_tableau.json");
    ASSERT_EQ(p.m1_history.size(), 1u);
    EXPECT_EQ(p.m1_history[0], (CandleData{1741356240, 2034.1, 2034.6, 2033.9, 2034.5, 18}));
    EXPECT_TRUE(p.m5_history.empty());
}

// The volume is an unsigned integer, so -1 is refused by value and not by type. In [5] the first
// element already has the wrong type, and that is reported before the short length is noticed.
TEST(StartupPayload, Fautes) {
    verifier_fautes<StartupPayload>({
        {R"({"symbol":"X","m15_history":[],"m5_history":[],"m1_history":[{"time":1,"open":1,"high":1,"low":1,"close":1}]})", "missing field `tick_volume` at line 1 column 107"},
        {R"({"symbol":"X","m15_history":[],"m5_history":[],"m1_history":[{"time":1,"open":1,"high":1,"low":1,"close":1,"tick_volume":-1}]})", "invalid value: integer `-1`, expected u64 at line 1 column 123"},
        {R"(["X",[],[]])", "invalid length 3, expected struct StartupPayload with 4 elements at line 1 column 11"},
        {R"([5])", "invalid type: integer `5`, expected a string at line 1 column 2"},
    });
}

}  // namespace
