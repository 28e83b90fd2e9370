// Reading the five strategy records from JSON values (the pipe's form): results and exact messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commun/json/json.hpp"
#include "config/config.hpp"
#include "enregistrements_essai.hpp"

namespace {

// Outcome of reading one record from a parsed value, "ok" or the message. The literal itself has
// to be well-formed JSON: only a refusal by the record is turned into text. A parsed value no
// longer knows where it stood, so these messages carry no line or column.
template <class R>
std::string issue(const char* json) {
    auto lu = R::from_json(commun::json::analyser_valeur(json).value());
    return lu ? std::string("ok") : lu.error();
}

// Reads a record that is expected to be accepted. A refusal is reported with its message and R{}
// is returned, so the caller's comparisons still run, and will usually fail as well.
template <class R>
R lu(const commun::json::Valeur& valeur) {
    auto r = R::from_json(valeur);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : R{};
}

// Overload for literals: it parses, then hands over to the version above. A string literal picks
// this one, a Valeur the other.
template <class R>
R lu(const char* json) {
    return lu<R>(commun::json::analyser_valeur(json).value());
}

// The first n values of the record's array form, then zeros.
template <class R>
commun::json::Valeur tableau(const R& r, std::size_t n) {
    const auto v = essai::tableau_de(r);
    // Starting from an explicit array keeps n = 0 an empty array. Past the record's own length the
    // filler is the integer 0, so n = 16 for a 15-member record gives its 15 values and one
    // surplus element.
    commun::json::Valeur t = commun::json::Valeur::array();
    for (std::size_t i = 0; i < n; ++i) t.push_back(i < v.size() ? v[i] : commun::json::Valeur(0));
    return t;
}

// A row keeps the finished outcome and not the input, which lets one table mix different record
// types.
struct Cas {
    const char* nom;
    std::string obtenu;
    const char* attendu;
};

// Compares every row even after a mismatch; the row's name tells which one failed.
void verifier(const std::vector<Cas>& cas) {
    for (const auto& c : cas) EXPECT_EQ(c.obtenu, c.attendu) << c.nom;
}

// Two refusals are kept apart. A number written with a fraction or an exponent is an "invalid
// type" even when it is whole: 1e2 is seen as `100.0`. A true integer outside the member's range
// is an "invalid value": -1 for an unsigned member, 4294967296 for a u32, 9223372036854775808 for
// an i64.
TEST(LectureValeur, EntiersRefusesOuAcceptesSelonLeurType) {
    // Each limit is tried from both sides where it matters: 4294967295 is accepted for the grid
    // and the next integer refused. The grid rows spell out its five required keys, without which
    // the accepted value would end in a missing field. The same 2^63 passes for magic_number, a
    // u64, and fails for cooldown_seconds, an i64.
    verifier({
        {"gold max_trades 8.0", issue<GoldSniperConfig>(R"({"max_trades":8.0})"),
         "invalid type: floating point `8.0`, expected usize"},
        {"gold max_trades -1", issue<GoldSniperConfig>(R"({"max_trades":-1})"),
         "invalid value: integer `-1`, expected usize"},
        {"gold max_trades 2^64-1", issue<GoldSniperConfig>(R"({"max_trades":18446744073709551615})"), "ok"},
        {"gold max_trades 1e2", issue<GoldSniperConfig>(R"({"max_trades":1e2})"),
         "invalid type: floating point `100.0`, expected usize"},
        {"grille max_trades 2^32", issue<SmartGridConfig>(
             R"({"lot_size":1,"target_profit_min":1,"target_profit_max":1,"max_trades":4294967296,"base_step_points":1})"),
         "invalid value: integer `4294967296`, expected u32"},
        {"grille max_trades 2^32-1", issue<SmartGridConfig>(
             R"({"lot_size":1,"target_profit_min":1,"target_profit_max":1,"max_trades":4294967295,"base_step_points":1})"),
         "ok"},
        {"grille max_trades 8.0", issue<SmartGridConfig>(
             R"({"lot_size":1,"target_profit_min":1,"target_profit_max":1,"max_trades":8.0,"base_step_points":1})"),
         "invalid type: floating point `8.0`, expected u32"},
        {"grille max_trades -1", issue<SmartGridConfig>(
             R"({"lot_size":1,"target_profit_min":1,"target_profit_max":1,"max_trades":-1,"base_step_points":1})"),
         "invalid value: integer `-1`, expected u32"},
        {"scalper cooldown 2^63", issue<KavorScalperConfig>(R"({"cooldown_seconds":9223372036854775808})"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"scalper cooldown -2^63", issue<KavorScalperConfig>(R"({"cooldown_seconds":-9223372036854775808})"), "ok"},
        {"scalper magic 2^63", issue<KavorScalperConfig>(R"({"magic_number":9223372036854775808})"), "ok"},
        {"scalper magic -1", issue<KavorScalperConfig>(R"({"magic_number":-1})"),
         "invalid value: integer `-1`, expected u64"},
        {"scalper max_basket_size 3.0", issue<KavorScalperConfig>(R"({"max_basket_size":3.0})"),
         "invalid type: floating point `3.0`, expected usize"},
        {"scalper max_wave 2^32", issue<KavorScalperConfig>(R"({"max_wave_consecutive_trades":4294967296})"), "ok"},
        {"blitz max_duration_secs -1", issue<SmcBlitzConfig>(R"({"max_duration_secs":-1})"),
         "invalid value: integer `-1`, expected u64"},
        {"blitz max_duration_secs 90.5", issue<SmcBlitzConfig>(R"({"max_duration_secs":90.5})"),
         "invalid type: floating point `90.5`, expected u64"},
        {"blitz max_history_len -1", issue<SmcBlitzConfig>(R"({"max_history_len":-1})"),
         "invalid value: integer `-1`, expected usize"},
        {"blitz max_basket_size 8.0", issue<SmcBlitzConfig>(R"({"max_basket_size":8.0})"),
         "invalid type: floating point `8.0`, expected usize"},
        {"step magic -1", issue<KavorStepConfig>(R"({"magic_number":-1})"),
         "invalid value: integer `-1`, expected u64"},
        {"step cluster_size 3.0", issue<KavorStepConfig>(R"({"cluster_size":3.0})"),
         "invalid type: floating point `3.0`, expected usize"},
        {"step anti_piege 2^63", issue<KavorStepConfig>(R"({"anti_piege_seconds":9223372036854775808})"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"step hedge_verrou 2^64-1", issue<KavorStepConfig>(R"({"hedge_verrou_seconds":18446744073709551615})"),
         "invalid value: integer `18446744073709551615`, expected i64"},
    });
}

// Being accepted is not enough: these checks look at the stored number, to catch a limit that is
// let through but changed on the way.
TEST(LectureValeur, EntiersLimitesLusTels) {
    auto scalper = lu<KavorScalperConfig>(R"({"cooldown_seconds":-5,"magic_number":9223372036854775808})");
    EXPECT_EQ(scalper.cooldown_seconds, -5);
    // 2^63 is one above the largest i64, so a detour through a signed type would not keep it.
    EXPECT_EQ(scalper.magic_number, 9223372036854775808ULL);
    EXPECT_EQ(lu<GoldSniperConfig>(R"({"max_trades":18446744073709551615})").max_trades, 18446744073709551615ULL);
    EXPECT_EQ(lu<KavorStepConfig>(R"({"anti_piege_seconds":-10})").anti_piege_seconds, -10);
    // An integer for a float key is converted.
    EXPECT_EQ(lu<GoldSniperConfig>(R"({"lot_size":1})").lot_size, 1.0);
    // A double cannot hold 2^64 - 1 exactly. The value read and the literal on the right both
    // round to 2^64, so the equality holds.
    EXPECT_EQ(lu<SmcBlitzConfig>(R"({"max_risk_usd":18446744073709551615})").max_risk_usd, 18446744073709551615.0);
}

// Nothing is converted between kinds: 0 and 1 are not booleans, digits in quotes are not numbers,
// and null does not stand for the default of a plain member. The one conversion, integer to float,
// is checked in the test before.
TEST(LectureValeur, MauvaisTypesDeToutesSortes) {
    // The message names the kind found, with its value for scalars, and the type expected, but
    // never the key. Arrays and objects appear only as "sequence" and "map". Strings are shown in
    // quotes and escaped again: the four characters a"b\c come out as "a\"b\\c". A key under an
    // older name gives the same message as under its current one.
    verifier({
        {"null pour un float", issue<GoldSniperConfig>(R"({"lot_size":null})"), "invalid type: null, expected f64"},
        {"null pour un texte", issue<KavorStepConfig>(R"({"symbol":null})"), "invalid type: null, expected a string"},
        {"null pour un interrupteur", issue<SmartGridConfig>(R"({"use_ta_filter":null})"),
         "invalid type: null, expected a boolean"},
        {"null pour un entier", issue<KavorScalperConfig>(R"({"cooldown_seconds":null})"),
         "invalid type: null, expected i64"},
        {"0 pour un interrupteur", issue<KavorScalperConfig>(R"({"duo_sniper_mode":0})"),
         "invalid type: integer `0`, expected a boolean"},
        {"1 pour un interrupteur", issue<KavorStepConfig>(R"({"enable_h1_filter":1})"),
         "invalid type: integer `1`, expected a boolean"},
        {"texte pour un interrupteur", issue<GoldSniperConfig>(R"({"burst_mode":"yes"})"),
         "invalid type: string \"yes\", expected a boolean"},
        {"texte de chiffres pour un float", issue<KavorScalperConfig>(R"({"lot_size":"0.5"})"),
         "invalid type: string \"0.5\", expected f64"},
        {"texte échappé", issue<KavorStepConfig>(R"({"lot_size":"a\"b\\c"})"),
         "invalid type: string \"a\\\"b\\\\c\", expected f64"},
        {"booléen pour un texte", issue<SmcBlitzConfig>(R"({"symbol":true})"),
         "invalid type: boolean `true`, expected a string"},
        {"booléen pour un entier", issue<KavorStepConfig>(R"({"max_basket_size":false})"),
         "invalid type: boolean `false`, expected usize"},
        {"entier pour un texte facultatif", issue<GoldSniperConfig>(R"({"active_strategy":3})"),
         "invalid type: integer `3`, expected a string"},
        {"entier négatif pour un texte", issue<SmartGridConfig>(R"({"trading_mode":-2})"),
         "invalid type: integer `-2`, expected a string"},
        {"fraction pour un interrupteur", issue<SmcBlitzConfig>(R"({"dca_enabled":1.5})"),
         "invalid type: floating point `1.5`, expected a boolean"},
        {"tableau pour un float", issue<KavorStepConfig>(R"({"lot_size":[1]})"), "invalid type: sequence, expected f64"},
        {"objet pour un entier", issue<GoldSniperConfig>(R"({"max_trades":{}})"), "invalid type: map, expected usize"},
        {"texte sous un ancien nom", issue<SmcBlitzConfig>(R"({"trailing_be_enabled":"yes"})"),
         "invalid type: string \"yes\", expected a boolean"},
        {"float sous un ancien nom", issue<SmcBlitzConfig>(R"({"micro_tp_usd":"2"})"),
         "invalid type: string \"2\", expected f64"},
        // The record itself.
        {"texte pour le gold", issue<GoldSniperConfig>(R"("x")"),
         "invalid type: string \"x\", expected struct GoldSniperConfig"},
        {"nombre pour la grille", issue<SmartGridConfig>("5"), "invalid type: integer `5`, expected struct SmartGridConfig"},
        {"booléen pour le scalper", issue<KavorScalperConfig>("true"),
         "invalid type: boolean `true`, expected struct KavorScalperConfig"},
        {"null pour le blitz", issue<SmcBlitzConfig>("null"), "invalid type: null, expected struct SmcBlitzConfig"},
        {"fraction pour le step", issue<KavorStepConfig>("2.5"),
         "invalid type: floating point `2.5`, expected struct KavorStepConfig"},
    });
}

// With several wrong keys only one is reported, and it is chosen by key order, not by place in the
// text. Here symbol is written first and is wrong too, yet the message is about burst_mode.
TEST(LectureValeur, PremiereCleFautiveDansLOrdreDesCles) {
    // The value keeps its keys sorted: burst_mode comes before symbol.
    EXPECT_EQ(issue<GoldSniperConfig>(R"({"symbol":1,"burst_mode":"x"})"),
              "invalid type: string \"x\", expected a boolean");
    // The keys present are read before the required ones are looked for. This object also lacks
    // lot_size, but the wrong type is what gets reported.
    EXPECT_EQ(issue<SmartGridConfig>(R"({"trading_mode":5})"), "invalid type: integer `5`, expected a string");
}

// Key names are case-sensitive. "Lot_Size" is therefore an unknown key, and its string value,
// which lot_size would refuse, does no harm.
TEST(LectureValeur, ClesInconnuesIgnoreesSansExamen) {
    EXPECT_EQ(lu<GoldSniperConfig>(R"({"Lot_Size":"x","extra":[1,{"a":null}],"n":null})"), GoldSniperConfig::defaut());
    // Only the top level is searched: a lot_size inside an unknown object is skipped along with
    // it.
    EXPECT_EQ(lu<KavorScalperConfig>(R"({"LOT_SIZE":0.5,"autre":{"lot_size":"x"}})"), KavorScalperConfig::defaut());
    // active_strategy is optional in this record: null is accepted and leaves it as in the default
    // record, so lot_size is the only difference expected.
    auto gold = lu<GoldSniperConfig>(R"({"active_strategy":null,"lot_size":0.05})");
    auto attendu = GoldSniperConfig::defaut();
    attendu.lot_size = 0.05;
    EXPECT_EQ(gold, attendu);
    EXPECT_EQ(lu<GoldSniperConfig>(R"({"active_strategy":"GoldSniper"})").active_strategy, "GoldSniper");
    EXPECT_EQ(lu<KavorStepConfig>(R"({"duo_approach":"hedging"})").duo_approach, "hedging");
}

// The grid is not in this list because it has required keys and refuses both empty forms.
TEST(LectureValeur, ObjetEtTableauVidesDonnentLesValeursParDefaut) {
    EXPECT_EQ(lu<GoldSniperConfig>("{}"), GoldSniperConfig::defaut());
    EXPECT_EQ(lu<GoldSniperConfig>("[]"), GoldSniperConfig::defaut());
    EXPECT_EQ(lu<KavorScalperConfig>("{}"), KavorScalperConfig::defaut());
    EXPECT_EQ(lu<KavorScalperConfig>("[]"), KavorScalperConfig::defaut());
    EXPECT_EQ(lu<KavorStepConfig>("{}"), KavorStepConfig::defaut());
    EXPECT_EQ(lu<KavorStepConfig>("[]"), KavorStepConfig::defaut());
    EXPECT_EQ(lu<SmcBlitzConfig>("{}"), SmcBlitzConfig::defaut());
    EXPECT_EQ(lu<SmcBlitzConfig>("[]"), SmcBlitzConfig::defaut());
    // The comparisons above would still pass if defaut() and the values for missing keys changed
    // together. These literals pin some of them down.
    auto blitz = lu<SmcBlitzConfig>("{}");
    EXPECT_EQ(blitz.symbol, "Volatility 100 (1s) Index");
    EXPECT_FALSE(blitz.structural_cut_enabled);
    EXPECT_TRUE(blitz.dca_enabled);
}

TEST(LectureValeur, GrilleClesRequisesEtValeursEnLabsence) {
    // The field reported missing is the first in the record's order, not in alphabetical order:
    // without target_profit_max and max_trades, it is target_profit_max that is named. A misspelt
    // required key counts as unknown, so the complaint is about the correct name. A wrong type
    // among the keys present comes before any missing field.
    verifier({
        {"objet vide", issue<SmartGridConfig>("{}"), "missing field `lot_size`"},
        {"sans base_step_points", issue<SmartGridConfig>(
             R"({"lot_size":1,"target_profit_min":1,"target_profit_max":1,"max_trades":1})"),
         "missing field `base_step_points`"},
        {"sans target_profit_max ni max_trades", issue<SmartGridConfig>(
             R"({"lot_size":1,"target_profit_min":1,"base_step_points":1})"),
         "missing field `target_profit_max`"},
        {"taille mal écrite", issue<SmartGridConfig>(
             R"({"Lot_size":1,"target_profit_min":1,"target_profit_max":1,"max_trades":1,"base_step_points":1})"),
         "missing field `lot_size`"},
        {"mauvais type avant le manque", issue<SmartGridConfig>(R"({"use_ta_filter":0})"),
         "invalid type: integer `0`, expected a boolean"},
    });
    // The five required keys alone: the other keys take their values when missing (RSI 30.0, not 35.0).
    auto grille = lu<SmartGridConfig>(
        R"({"lot_size":1,"target_profit_min":0.5,"target_profit_max":0.75,"max_trades":4,"base_step_points":2.5})");
    // The constructor gives the members that the text leaves out. The RSI threshold is then set by
    // hand, because its value for a missing key is not the one in defaut().
    SmartGridConfig attendu;
    attendu.lot_size = 1.0;
    attendu.target_profit_min = 0.5;
    attendu.target_profit_max = 0.75;
    attendu.max_trades = 4;
    attendu.base_step_points = 2.5;
    attendu.rsi_entry_threshold = 30.0;
    EXPECT_EQ(grille, attendu);
    // Keeps the two RSI values distinct: 35.0 when the whole grid is missing, 30.0 when a grid is
    // given without this key.
    EXPECT_EQ(SmartGridConfig::defaut().rsi_entry_threshold, 35.0);
}

// An older name and its current name fill the same member, so giving both is a duplicate even when
// the values agree.
TEST(LectureValeur, AnciensNomsDuBlitz) {
    // The error always carries the current name, whichever of the two was met second. For
    // micro_tp_usd and max_profit_usd, key order puts max_profit_usd first; micro_tp_usd is then
    // the duplicate, and the message still says max_profit_usd.
    verifier({
        {"min_profit_usd deux fois", issue<SmcBlitzConfig>(R"({"min_profit_usd":0.2,"breakeven_trigger_usd":0.2})"),
         "duplicate field `min_profit_usd`"},
        {"max_profit_usd deux fois", issue<SmcBlitzConfig>(R"({"micro_tp_usd":1,"max_profit_usd":1})"),
         "duplicate field `max_profit_usd`"},
        {"step_trailing_enabled deux fois", issue<SmcBlitzConfig>(
             R"({"trailing_be_enabled":true,"step_trailing_enabled":false})"),
         "duplicate field `step_trailing_enabled`"},
        // The second name in key order fails whatever its value; a bad value under the first fails first.
        {"second nom de valeur fausse", issue<SmcBlitzConfig>(R"({"breakeven_trigger_usd":0.2,"min_profit_usd":"x"})"),
         "duplicate field `min_profit_usd`"},
        {"premier nom de valeur fausse", issue<SmcBlitzConfig>(R"({"breakeven_trigger_usd":"x","min_profit_usd":0.2})"),
         "invalid type: string \"x\", expected f64"},
    });
    // Older names alone are accepted without complaint. The integer 2 also goes through the
    // conversion to float, and the members not mentioned stay at their defaults.
    auto blitz = lu<SmcBlitzConfig>(R"({"breakeven_trigger_usd":0.25,"micro_tp_usd":2,"trailing_be_enabled":false})");
    auto attendu = SmcBlitzConfig::defaut();
    attendu.min_profit_usd = 0.25;
    attendu.max_profit_usd = 2.0;
    attendu.step_trailing_enabled = false;
    EXPECT_EQ(blitz, attendu);
    // Written back under the current names only.
    auto ecrit = blitz.to_json();
    // Reading a record with older names and writing it again therefore moves it to the current
    // names.
    EXPECT_EQ(ecrit.at("min_profit_usd"), 0.25);
    EXPECT_FALSE(ecrit.contains("breakeven_trigger_usd"));
    EXPECT_FALSE(ecrit.contains("micro_tp_usd"));
    EXPECT_FALSE(ecrit.contains("trailing_be_enabled"));
    // The whole non-default record under its older names.
    EXPECT_EQ(lu<SmcBlitzConfig>(essai::blitz_non_defaut_anciens_noms), essai::blitz_non_defaut());
}

// Per record: one short of its length keeps the last member at its value when missing, the exact length
// sets every member, one more fails once the others were read.
template <class R>
void verifier_longueurs(const R& non_defaut, const R& sans_dernier) {
    // The length comes from the record's own array form, so the three cases follow along when a
    // member is added. non_defaut must end in a value other than the one used when it is missing,
    // or the first two comparisons could not be told apart.
    const auto n = essai::tableau_de(non_defaut).size();
    EXPECT_EQ(lu<R>(tableau(non_defaut, n - 1)), sans_dernier);
    EXPECT_EQ(lu<R>(tableau(non_defaut, n)), non_defaut);
    // The surplus element is a plain 0 after values that are all valid, so the length is the only
    // thing left to refuse. The message gives the full count received: 16 for the gold sniper's 15
    // members.
    auto long_ = R::from_json(tableau(non_defaut, n + 1));
    // Guards the error() call below. It leaves this helper only; the calling test carries on with
    // the next record.
    ASSERT_FALSE(long_.has_value());
    EXPECT_EQ(long_.error(), "invalid length " + std::to_string(n + 1) + ", expected fewer elements in array");
}

// Each block copies the non-default record and puts back only its last member, to the value it
// takes when the array ends one element early. That makes the order of members part of the format:
// adding or moving one at the end means changing the matching block.
TEST(LectureValeur, FormeTableau) {
    {
        auto r = essai::gold_non_defaut();
        auto attendu = r;
        // The gold sniper's last member is the optional strategy name, so a short array leaves it
        // unset.
        attendu.active_strategy.reset();
        verifier_longueurs(r, attendu);
        // The literal count catches a member added or removed, which the helper would not notice
        // since it works out the length itself.
        EXPECT_EQ(essai::tableau_de(r).size(), 15u);
    }
    {
        auto r = essai::grille_non_defaut();
        auto attendu = r;
        // No count is fixed here; the grid's 13 elements appear in the messages of the test for
        // short arrays.
        attendu.hard_stop_loss_usd = -5.0;
        verifier_longueurs(r, attendu);
    }
    {
        auto r = essai::scalper_non_defaut();
        auto attendu = r;
        attendu.max_spread_points = 22.0;
        verifier_longueurs(r, attendu);
        EXPECT_EQ(essai::tableau_de(r).size(), 30u);
    }
    {
        auto r = essai::blitz_non_defaut();
        auto attendu = r;
        attendu.max_history_len = 500;
        verifier_longueurs(r, attendu);
        EXPECT_EQ(essai::tableau_de(r).size(), 18u);
    }
    {
        auto r = essai::step_non_defaut();
        auto attendu = r;
        attendu.hedge_verrou_loss_threshold = 6.0;
        verifier_longueurs(r, attendu);
        EXPECT_EQ(essai::tableau_de(r).size(), 31u);
    }
}

// Five elements are the least a grid array may hold, as its required members come first. The
// message nevertheless speaks of the full 13.
TEST(LectureValeur, GrilleTableauTropCourt) {
    const auto r = essai::grille_non_defaut();
    // The elements present are checked before the length: ["1"] is both too short and of the wrong
    // type, and the type is what gets reported.
    verifier({
        {"vide", issue<SmartGridConfig>("[]"), "invalid length 0, expected struct SmartGridConfig with 13 elements"},
        {"trois", issue<SmartGridConfig>("[1,2,3]"),
         "invalid length 3, expected struct SmartGridConfig with 13 elements"},
        {"quatre", SmartGridConfig::from_json(tableau(r, 4)).error(),
         "invalid length 4, expected struct SmartGridConfig with 13 elements"},
        {"texte de chiffres d'abord", issue<SmartGridConfig>(R"(["1"])"), "invalid type: string \"1\", expected f64"},
    });
    // With exactly five elements, the later members take the same values as in the object form
    // with only the required keys, RSI 30.0 included.
    auto cinq = lu<SmartGridConfig>(tableau(r, 5));
    SmartGridConfig attendu;
    // These five follow the order of the array, which is also the order in which missing fields
    // are reported.
    attendu.lot_size = r.lot_size;
    attendu.target_profit_min = r.target_profit_min;
    attendu.target_profit_max = r.target_profit_max;
    attendu.max_trades = r.max_trades;
    attendu.base_step_points = r.base_step_points;
    attendu.rsi_entry_threshold = 30.0;
    EXPECT_EQ(cinq, attendu);
}

TEST(LectureValeur, TableauUnElementFautifAvantLaLongueur) {
    // One element more than the gold sniper's 15, so this array breaks two rules at once: its
    // length and the type of its third element.
    auto t = tableau(essai::gold_non_defaut(), 16);
    t[2] = "x";
    // The wrong element wins, which shows that the surplus is looked at only once the members have
    // been read.
    EXPECT_EQ(GoldSniperConfig::from_json(t).error(), "invalid type: string \"x\", expected f64");
    // Position 3 of the blitz array is min_profit_usd.
    auto blitz = lu<SmcBlitzConfig>(R"(["s","m",0.3,0.2])");
    // Positions count from 0, so 0.2 is the fourth element. The array stops there and is still
    // accepted, as no blitz member is required.
    EXPECT_EQ(blitz.min_profit_usd, 0.2);
    EXPECT_EQ(blitz.symbol, "s");
}

}  // namespace
