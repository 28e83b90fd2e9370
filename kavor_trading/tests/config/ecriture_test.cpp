// Written forms: the text form (declaration order, the settings file) and the value form (sorted keys,
// the pipe's replies).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "commun/json/json.hpp"
#include "config/config.hpp"
#include "enregistrements_essai.hpp"

namespace {

// Adjacent literals are joined with nothing between them, so the text holds no space outside its
// strings. Floats with a whole value keep their ".0" (10.0) while integers have none (max_trades
// is 8), and an unset active_strategy is written as null, not left out.
constexpr const char* gold_defaut_texte =
    R"j({"symbol":"XAUUSD","trading_mode":"SoloTurbo","lot_size":0.01,"max_daily_loss_limit":-200.0,)j"
    R"j("rsi_entry_threshold":30.0,"spike_drop_pct":0.15,"target_profit_max":0.7,"target_profit_min":0.02,)j"
    R"j("max_trades":8,"base_step_points":10.0,"max_drawdown_pct":5.0,"hard_stop_loss_usd":-2.5,)j"
    R"j("use_atr_spacing":true,"burst_mode":false,"active_strategy":null})j";

// The order differs from the gold record's: lot_size comes first, and trading_mode sits after
// use_ta_filter. Adding or moving a member of the record means changing this text at the same
// place.
constexpr const char* grille_defaut_texte =
    R"j({"lot_size":0.2,"target_profit_min":0.08,"target_profit_max":0.08,"max_trades":8,"base_step_points":10.0,)j"
    R"j("rsi_entry_threshold":35.0,"spike_drop_pct":0.3,"use_ta_filter":true,"trading_mode":"mitraillette",)j"
    R"j("max_drawdown_pct":5.0,"use_atr_spacing":true,"burst_mode":false,"hard_stop_loss_usd":-5.0})j";

// Holds 30 members, the count checked again on the value form below.
constexpr const char* scalper_defaut_texte =
    R"j({"symbol":"XAUUSD","trading_mode":"Mitraillette","lot_size":0.02,"max_basket_size":2,"duo_sniper_mode":true,)j"
    R"j("trailing_profit_lock":true,"anti_exhaustion_filter":true,"dynamic_rsi_adaptive":true,"wave_pause_enabled":true,)j"
    R"j("max_wave_consecutive_trades":3,"sr_filter_enabled":true,"smart_flip_enabled":true,)j"
    R"j("market_regime_adaptive":true,"structural_early_cut":true,"smart_structural_cut":true,)j"
    R"j("rebound_confirmation_required":true,"session_profit_target":25.0,"target_profit_min":0.6,)j"
    R"j("basket_tp_amount":1.5,"basket_sl_amount":3.5,"trailing_stop_pips":3.0,"breakeven_pips":2.0,)j"
    R"j("daily_loss_limit":-15.0,"daily_profit_target":25.0,"max_drawdown_limit":10.0,"magic_number":88888,)j"
    R"j("cooldown_seconds":3,"use_atr_dca":true,"dca_fixed_spacing_pts":25.0,"max_spread_points":22.0})j";

// The j delimiter is needed here: the mode ends in a parenthesis followed by a quote, which would
// close a plain raw string in the middle of the text.
constexpr const char* blitz_defaut_texte =
    R"j({"symbol":"Volatility 100 (1s) Index","trading_mode":"DCA 100% Dynamique (Max 8 Ordres)","lot_size":0.3,)j"
    R"j("min_profit_usd":0.1,"max_profit_usd":1.2,"max_risk_usd":5.0,"step_trailing_enabled":true,)j"
    R"j("trend_filter_m1_enabled":true,"rsi_filter_enabled":true,"anti_exhaustion_enabled":true,)j"
    R"j("structural_cut_enabled":false,"dca_enabled":true,"max_basket_size":8,"dca_spacing_atr_multiplier":0.8,)j"
    R"j("basket_tp_usd":0.4,"max_duration_secs":90,"magic_number":55555,"max_history_len":500})j";

// Holds 31 members, the last being hedge_verrou_loss_threshold.
constexpr const char* step_defaut_texte =
    R"j({"symbol":"Step Index","lot_size":0.1,"magic_number":77777,"step_distance_points":0.8,)j"
    R"j("duo_recovery_distance":0.5,"max_basket_size":3,"duo_sniper_mode":true,"duo_dynamic_mode":true,)j"
    R"j("duo_approach":"HEDGING","duo_exit_mode":"AGRESSIF","target_profit_min":0.25,"basket_tp_amount":0.35,)j"
    R"j("single_pos_sl_amount":4.5,"basket_sl_amount":6.0,"anti_stagnation_seconds":45,"anti_piege_seconds":75,)j"
    R"j("cluster_mode":true,"cluster_size":3,"trailing_profit_lock":true,"trailing_stop_points":0.8,)j"
    R"j("breakeven_points":0.4,"session_profit_target":10.0,"daily_loss_limit":-15.0,"cooldown_seconds":1,)j"
    R"j("enable_anti_peak_valley":true,"anti_peak_mode":"DYNAMIQUE","anti_peak_buffer_points":0.4,)j"
    R"j("enable_h1_filter":true,"post_close_cooldown_seconds":8,"hedge_verrou_seconds":60,)j"
    R"j("hedge_verrou_loss_threshold":6.0})j";

// Compares character by character, so a changed default, a renamed key, a different order or
// another number format each make it fail.
TEST(Ecriture, FormeTexteDesEnregistrementsParDefaut) {
    EXPECT_EQ(GoldSniperConfig::defaut().to_json_texte(), gold_defaut_texte);
    EXPECT_EQ(SmartGridConfig::defaut().to_json_texte(), grille_defaut_texte);
    EXPECT_EQ(KavorScalperConfig::defaut().to_json_texte(), scalper_defaut_texte);
    EXPECT_EQ(SmcBlitzConfig::defaut().to_json_texte(), blitz_defaut_texte);
    EXPECT_EQ(KavorStepConfig::defaut().to_json_texte(), step_defaut_texte);
}

TEST(Ecriture, AppConfigParDefaut) {
    // The first operand must be a std::string, since two character pointers cannot be added. Three
    // records are embedded in full by default, while smc_blitz_scalper and kavor_step are written
    // as null. Unlike the records' to_json(), which gives a value, the one of AppConfig gives this
    // text directly.
    const std::string attendu = std::string(R"j({"active_strategy":"KavorScalper","gold_sniper":)j") + gold_defaut_texte +
                                R"j(,"smart_grid":)j" + grille_defaut_texte + R"j(,"kavor_scalper":)j" +
                                scalper_defaut_texte + R"j(,"smc_blitz_scalper":null,"kavor_step":null})j";
    EXPECT_EQ(AppConfig::defaut().to_json(), attendu);
}

// The same members as in the text form, but ordered by key. In the gold record active_strategy
// moves from last place to first, and symbol from first to between spike_drop_pct and
// target_profit_max.
TEST(Ecriture, FormeValeurClesTriees) {
    EXPECT_EQ(commun::json::ecrire(SmcBlitzConfig::defaut().to_json()),
              R"j({"anti_exhaustion_enabled":true,"basket_tp_usd":0.4,"dca_enabled":true,)j"
              R"j("dca_spacing_atr_multiplier":0.8,"lot_size":0.3,"magic_number":55555,"max_basket_size":8,)j"
              R"j("max_duration_secs":90,"max_history_len":500,"max_profit_usd":1.2,"max_risk_usd":5.0,)j"
              R"j("min_profit_usd":0.1,"rsi_filter_enabled":true,"step_trailing_enabled":true,)j"
              R"j("structural_cut_enabled":false,"symbol":"Volatility 100 (1s) Index",)j"
              R"j("trading_mode":"DCA 100% Dynamique (Max 8 Ordres)","trend_filter_m1_enabled":true})j");
    EXPECT_EQ(commun::json::ecrire(GoldSniperConfig::defaut().to_json()),
              R"j({"active_strategy":null,"base_step_points":10.0,"burst_mode":false,"hard_stop_loss_usd":-2.5,)j"
              R"j("lot_size":0.01,"max_daily_loss_limit":-200.0,"max_drawdown_pct":5.0,"max_trades":8,)j"
              R"j("rsi_entry_threshold":30.0,"spike_drop_pct":0.15,"symbol":"XAUUSD","target_profit_max":0.7,)j"
              R"j("target_profit_min":0.02,"trading_mode":"SoloTurbo","use_atr_spacing":true})j");
    // Integers stay integers of their sign; the others follow the same rules.
    auto scalper = essai::scalper_non_defaut().to_json();
    // The type is checked as well as the number, because a double can hold this minimum, -2^63,
    // exactly: comparing values alone could miss an integer turned into a float.
    EXPECT_TRUE(scalper.at("cooldown_seconds").is_number_integer());
    EXPECT_EQ(scalper.at("cooldown_seconds").get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    // The value is 2^63, one more than a signed 64-bit integer can hold, so it has to be kept as
    // unsigned.
    EXPECT_TRUE(scalper.at("magic_number").is_number_unsigned());
    // The counts catch a member that was added or dropped without the key comparisons above
    // noticing, as those cover the blitz and gold records.
    EXPECT_EQ(scalper.size(), 30u);
    EXPECT_EQ(essai::step_non_defaut().to_json().size(), 31u);
    EXPECT_EQ(essai::grille_non_defaut().to_json().size(), 13u);
}

// JSON has no infinity or NaN, so both become null, in the value form and in the text form alike.
TEST(Ecriture, FlottantNonFiniEcritNull) {
    auto grille = SmartGridConfig::defaut();
    grille.lot_size = std::numeric_limits<double>::infinity();
    grille.hard_stop_loss_usd = std::nan("");
    EXPECT_TRUE(grille.to_json().at("lot_size").is_null());
    EXPECT_TRUE(grille.to_json().at("hard_stop_loss_usd").is_null());
    const auto texte = grille.to_json_texte();
    // Searching backwards from position 0 can match there and nowhere else, so this tests a
    // prefix: lot_size is the first member written.
    EXPECT_EQ(texte.rfind(R"j({"lot_size":null,)j", 0), 0u) << texte;
    // The closing brace is part of the searched text, which pins hard_stop_loss_usd as the last
    // member.
    EXPECT_NE(texte.find(R"j("hard_stop_loss_usd":null})j"), std::string::npos) << texte;
    // Such a record does not read back: null is refused for a float.
    EXPECT_EQ(SmartGridConfig::from_json(grille.to_json()).error(), "invalid type: null, expected f64");
}

// Writes and reads a record back through both forms, each compared with the original on its own. R
// needs to_json, to_json_texte, their two static readers and an equality. A failed ASSERT returns
// from this helper only, so the calls after it in the test still run.
template <class R>
void verifier_aller_retour(const R& r) {
    auto par_valeur = R::from_json(r.to_json());
    // Stops before the result is dereferenced, and prints the reader's message.
    ASSERT_TRUE(par_valeur.has_value()) << par_valeur.error();
    EXPECT_EQ(*par_valeur, r);
    auto par_texte = R::from_json_texte(r.to_json_texte());
    ASSERT_TRUE(par_texte.has_value()) << par_texte.error();
    EXPECT_EQ(*par_texte, r);
}

// A record away from its defaults shows a member that is skipped on reading, since it would come
// back with another value. The default gold record adds the null active_strategy, which the other
// gold record fills with a text.
TEST(Ecriture, AllerRetourDesEnregistrements) {
    verifier_aller_retour(essai::gold_non_defaut());
    verifier_aller_retour(GoldSniperConfig::defaut());
    verifier_aller_retour(essai::grille_non_defaut());
    verifier_aller_retour(SmartGridConfig::defaut());
    verifier_aller_retour(essai::scalper_non_defaut());
    verifier_aller_retour(essai::blitz_non_defaut());
    verifier_aller_retour(essai::step_non_defaut());
    // Texts outside ASCII are written as UTF-8, not escaped.
    EXPECT_NE(essai::gold_non_defaut().to_json_texte().find("\"XAUUSD.é\""), std::string::npos);
}

}  // namespace
