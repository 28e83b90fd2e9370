// Reading the settings record and the strategy records from JSON text (the settings file's form):
// results and exact messages with line and column.

#include <gtest/gtest.h>


#include <string>
#include <vector>

#include "config/config.hpp"
#include "enregistrements_essai.hpp"

namespace {

// Reduces a reading to one string, "ok" or the error text, so that a single table can compare
// successes and failures by plain equality. It goes through from_json_texte, the strategy records'
// entry for raw text; their from_json takes an already parsed value.
template <class R>
std::string issue_texte(const char* texte) {
    auto lu = R::from_json_texte(texte);
    return lu ? std::string("ok") : lu.error();
}

// Same reduction for AppConfig, kept apart because its raw text entry is called from_json and so
// does not fit the template above.
std::string issue_app(const char* texte) {
    auto lu = AppConfig::from_json(texte);
    return lu ? std::string("ok") : lu.error();
}

// A refused text is reported with its message, then replaced by AppConfig{}: the calling test goes
// on and its own comparisons still run.
AppConfig app(const char* texte) {
    auto lu = AppConfig::from_json(texte);
    EXPECT_TRUE(lu.has_value()) << (lu ? "" : lu.error());
    return lu.value_or(AppConfig{});
}

// obtenu is filled while the table is being built, so every reading is done before the first
// comparison. attendu is compared with it as text, not as a pointer.
struct Cas {
    const char* nom;
    std::string obtenu;
    const char* attendu;
};

// A position is that of the last character read when the reader gives up, counted from 1. With
// active_strategy given twice, the second key fills columns 24 to 40 and the error is raised on
// its closing quote, before its value is read. An empty text has no character to point at, hence
// column 0.
TEST(LectureTexte, MessagesAvecLigneEtColonne) {
    // A wrong value is placed at its own end, a missing field or a short array at the closing
    // bracket of its record. A skipped key still has to hold well-formed JSON. A duplicate under
    // an older name is reported under the current one.
    const std::vector<Cas> cas = {
        {"texte vide", issue_app(""), "EOF while parsing a value at line 1 column 0"},
        {"chaîne pour AppConfig", issue_app(R"("x")"),
         "invalid type: string \"x\", expected struct AppConfig at line 1 column 3"},
        {"nombre pour AppConfig", issue_app("12"), "invalid type: integer `12`, expected struct AppConfig at line 1 column 2"},
        {"active_strategy deux fois", issue_app(R"({"active_strategy":"a","active_strategy":"a"})"),
         "duplicate field `active_strategy` at line 1 column 40"},
        {"active_strategy nombre", issue_app(R"({"active_strategy":5})"),
         "invalid type: integer `5`, expected a string at line 1 column 20"},
        {"gold_sniper null", issue_app(R"({"gold_sniper":null})"),
         "invalid type: null, expected struct GoldSniperConfig at line 1 column 19"},
        {"smart_grid vide", issue_app(R"({"smart_grid":{}})"), "missing field `lot_size` at line 1 column 16"},
        {"smart_grid tableau court sur deux lignes", issue_app("{\n  \"smart_grid\": [1, 2]\n}"),
         "invalid length 2, expected struct SmartGridConfig with 13 elements at line 2 column 22"},
        {"blitz chaîne", issue_app(R"({"smc_blitz_scalper":"x"})"),
         "invalid type: string \"x\", expected struct SmcBlitzConfig at line 1 column 24"},
        {"blitz presque null", issue_app(R"({"smc_blitz_scalper":nul})"), "expected ident at line 1 column 25"},
        {"step de mauvais type", issue_app(R"({"kavor_step":{"symbol":null}})"),
         "invalid type: null, expected a string at line 1 column 28"},
        {"après la valeur", issue_app("{} x"), "trailing characters at line 1 column 4"},
        {"clé ignorée mal formée", issue_app(R"({"x":[1,}])"), "expected value at line 1 column 9"},
        {"nombre qui déborde", issue_app(R"({"gold_sniper":{"lot_size":1e400}})"),
         "number out of range at line 1 column 32"},
        {"gold lot_size deux fois", issue_texte<GoldSniperConfig>(R"({"lot_size":0.05,"lot_size":0.05})"),
         "duplicate field `lot_size` at line 1 column 27"},
        {"gold max_trades 8.0", issue_texte<GoldSniperConfig>(R"({"max_trades":8.0})"),
         "invalid type: floating point `8.0`, expected usize at line 1 column 17"},
        {"gold max_trades -1", issue_texte<GoldSniperConfig>(R"({"max_trades":-1})"),
         "invalid value: integer `-1`, expected usize at line 1 column 16"},
        {"grille max_trades 2^32", issue_texte<SmartGridConfig>(R"([1,1,1,4294967296,1])"),
         "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
        {"blitz deux noms", issue_texte<SmcBlitzConfig>(R"({"min_profit_usd":1,"breakeven_trigger_usd":1})"),
         "duplicate field `min_profit_usd` at line 1 column 43"},
        {"scalper cooldown 2^63", issue_texte<KavorScalperConfig>(R"({"cooldown_seconds":9223372036854775808})"),
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 39"},
        {"step interrupteur 1", issue_texte<KavorStepConfig>(R"({"enable_h1_filter":1})"),
         "invalid type: integer `1`, expected a boolean at line 1 column 21"},
    };
    // The row's name is printed with a mismatch, and the remaining rows are still compared.
    for (const auto& c : cas) EXPECT_EQ(c.obtenu, c.attendu) << c.nom;
}

// Text is read element by element, so a surplus is met as a character that should not be there,
// not as a wrong length. AppConfig takes six elements here, and column 118 is the seventh, the 1
// before the closing bracket.
TEST(LectureTexte, TableauxTropLongs) {
    EXPECT_EQ(issue_app("[null,{},{\"lot_size\":1,\"target_profit_min\":1,\"target_profit_max\":1,\"max_trades\":1,"
                        "\"base_step_points\":1},{},null,null,1]"),
              "trailing characters at line 1 column 118");
    // Every value of the record, then one more.
    auto tableau = commun::json::ecrire(essai::tableau_de(essai::scalper_non_defaut()));
    // The insertion goes just before the closing bracket. For an array of L characters the new 0
    // lands in column L + 1, and the text is then L + 2 long, which gives the size() - 1 expected
    // below.
    tableau.insert(tableau.size() - 1, ",0");
    EXPECT_EQ(issue_texte<KavorScalperConfig>(tableau.c_str()),
              "trailing characters at line 1 column " + std::to_string(tableau.size() - 1));
}

TEST(LectureTexte, AppConfigObjetEtTableau) {
    auto vide = AppConfig::defaut();
    // A text without active_strategy leaves it unset, whereas defaut() names one; it is the only
    // member where the two differ.
    vide.active_strategy.reset();
    EXPECT_EQ(app("{}"), vide);
    EXPECT_EQ(app(" [ ] \r\n"), vide);
    EXPECT_NE(app("{}"), AppConfig::defaut());

    auto seule = vide;
    seule.active_strategy = "GoldSniper";
    EXPECT_EQ(app(R"({"active_strategy":"GoldSniper"})"), seule);
    // The gold sniper's own keys at the top level are not AppConfig's: skipped.
    EXPECT_EQ(app(R"({"symbol":"EURUSD","lot_size":"x","active_strategy":"GoldSniper","extra":{"a":[1,{}]}})"), seule);
    // These three keys accept null and treat it as a missing key. gold_sniper does not: its null
    // is refused in the message table above.
    EXPECT_EQ(app(R"({"active_strategy":null,"kavor_step":null,"smc_blitz_scalper":null})"), vide);
    // A missing grid is the default record (RSI 35.0).
    EXPECT_EQ(app("{}").smart_grid.rsi_entry_threshold, 35.0);

    // Elements go to members by position, the strategy name first and the gold sniper second. The
    // array may stop early, and the members not reached keep the values of a missing key.
    auto deux = app(R"(["GoldSniper",{"lot_size":0.5}])");
    auto attendu = seule;
    attendu.gold_sniper.lot_size = 0.5;
    EXPECT_EQ(deux, attendu);

    // Unlike null, an empty object or an empty array gives a whole record filled with its
    // defaults.
    auto blitz = app(R"({"smc_blitz_scalper":{}})");
    EXPECT_EQ(blitz.smc_blitz_scalper, SmcBlitzConfig::defaut());
    auto step = app(R"({"kavor_step":[]})");
    EXPECT_EQ(step.kavor_step, KavorStepConfig::defaut());
}

TEST(LectureTexte, AllerRetourAppConfig) {
    AppConfig c;
    // The accented letter checks that text outside ASCII survives being written and read again.
    c.active_strategy = "Step é";
    c.gold_sniper = essai::gold_non_defaut();
    c.smart_grid = essai::grille_non_defaut();
    c.kavor_scalper = essai::scalper_non_defaut();
    c.smc_blitz_scalper = essai::blitz_non_defaut();
    c.kavor_step = essai::step_non_defaut();
    // One record with its members set away from their defaults, the default one, and one fresh
    // from its constructor.
    for (const auto& r : {c, AppConfig::defaut(), AppConfig{}}) {
        auto lu = AppConfig::from_json(r.to_json());
        // Stops the test here on a refusal, since the next line dereferences the result.
        ASSERT_TRUE(lu.has_value()) << lu.error();
        EXPECT_EQ(*lu, r);
    }
}

}  // namespace
