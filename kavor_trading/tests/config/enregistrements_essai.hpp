/*
 * Supplies filled-in settings records, one for each of five strategies, and two helpers that take
 * a record's written text apart. The values are picked to strain writing and reading: integers at
 * the limits of their type, a float that needs all its digits, accents and quotes. The helpers
 * work from the text form because it keeps declaration order, which the value form with its sorted
 * keys does not. Every function here is inline, so several test sources can include the header.
 */
#pragma once
// Records in which every member differs from its default, shared by the config and settings tests.

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "commun/json/json.hpp"
#include "config/config.hpp"

namespace essai {

// Members of an object text, in the text's order: key and value.
inline std::vector<std::pair<std::string, commun::json::Valeur>> membres(const std::string& texte_objet) {
    // A vector of pairs, not a map, so that the order of the text survives.
    std::vector<std::pair<std::string, commun::json::Valeur>> m;
    auto doc = commun::json::Document::analyser(texte_objet);
    // A text that cannot be parsed gives an empty list and no error, so a caller that expects
    // members should check the size.
    if (!doc) return m;
    const auto racine = doc->racine();
    for (std::size_t i = 0; i < racine.taille(); ++i) m.emplace_back(racine.cle(i), racine.valeur(i).en_valeur());
    return m;
}

// The array form of a record: the values of its text form in declaration order.
template <class R>
commun::json::Valeur tableau_de(const R& r) {
    // Position replaces the key: for the gold record, index 0 is the symbol and index 1 the
    // trading mode. A record whose text cannot be parsed gives an empty array.
    auto t = commun::json::Valeur::array();
    for (auto& [cle, valeur] : membres(r.to_json_texte())) t.push_back(valeur);
    return t;
}

// The assignments follow the order of the keys in the text form, here and in the other builders,
// which makes a forgotten member easy to spot. A new member needs a line here with a value other
// than its default.
inline GoldSniperConfig gold_non_defaut() {
    GoldSniperConfig c;
    c.symbol = "XAUUSD.é";
    c.trading_mode = "Starter";
    // The sum is 0.30000000000000004, a different double from 0.3; written with 16 digits it would
    // read back as 0.3 and the round trip would fail.
    c.lot_size = 0.1 + 0.2;  // needs 17 digits to read back
    c.max_daily_loss_limit = -75.5;
    c.rsi_entry_threshold = 27.25;
    c.spike_drop_pct = 0.4;
    c.target_profit_max = 1.9;
    c.target_profit_min = 0.05;
    // 18446744073709551615 fits neither a signed 64-bit integer nor a double, which would round it
    // up to 2^64.
    c.max_trades = std::numeric_limits<std::uint64_t>::max();
    c.base_step_points = 12.5;
    c.max_drawdown_pct = 7.0;
    c.hard_stop_loss_usd = -3.25;
    c.use_atr_spacing = false;
    c.burst_mode = true;
    c.active_strategy = "GoldSniper";
    return c;
}

inline SmartGridConfig grille_non_defaut() {
    SmartGridConfig c;
    c.lot_size = 0.35;
    c.target_profit_min = 0.11;
    c.target_profit_max = 0.42;
    // 4294967295 is above the signed 32-bit maximum, so a reader going through a signed int would
    // not keep it.
    c.max_trades = std::numeric_limits<std::uint32_t>::max();
    c.base_step_points = 14.0;
    c.rsi_entry_threshold = 28.5;
    c.spike_drop_pct = 0.55;
    c.use_ta_filter = false;
    // The inner quotes must be escaped when written and restored when read, next to a letter
    // outside ASCII.
    c.trading_mode = "Éventail \"rapide\"";
    c.max_drawdown_pct = 6.5;
    c.use_atr_spacing = false;
    c.burst_mode = true;
    c.hard_stop_loss_usd = -9.75;
    return c;
}

// All the switches of this record are true by default, so each is turned off here.
inline KavorScalperConfig scalper_non_defaut() {
    KavorScalperConfig c;
    c.symbol = "EURUSD";
    c.trading_mode = "Sniper";
    c.lot_size = 0.07;
    c.max_basket_size = 5;
    c.duo_sniper_mode = false;
    c.trailing_profit_lock = false;
    c.anti_exhaustion_filter = false;
    c.dynamic_rsi_adaptive = false;
    c.wave_pause_enabled = false;
    c.max_wave_consecutive_trades = 6;
    c.sr_filter_enabled = false;
    c.smart_flip_enabled = false;
    c.market_regime_adaptive = false;
    c.structural_early_cut = false;
    c.smart_structural_cut = false;
    c.rebound_confirmation_required = false;
    c.session_profit_target = 40.5;
    c.target_profit_min = 0.9;
    c.basket_tp_amount = 2.25;
    c.basket_sl_amount = 4.75;
    c.trailing_stop_pips = 3.5;
    c.breakeven_pips = 2.5;
    c.daily_loss_limit = -22.0;
    c.daily_profit_target = 31.0;
    c.max_drawdown_limit = 12.5;
    // One above the largest signed 64-bit value, so the member has to be read as unsigned.
    c.magic_number = 9223372036854775808ULL;  // 2^63
    // Its magnitude, 2^63, does not fit a signed 64-bit integer, so the digits cannot be read as a
    // positive number and then negated.
    c.cooldown_seconds = std::numeric_limits<std::int64_t>::min();
    c.use_atr_dca = false;
    c.dca_fixed_spacing_pts = 27.5;
    c.max_spread_points = 18.0;
    return c;
}

// Must stay equal to the text that follows it: a value changed here has to change there too. In
// that text min_profit_usd (0.15) is named breakeven_trigger_usd, max_profit_usd (1.75) is
// micro_tp_usd, and step_trailing_enabled (false) is trailing_be_enabled.
inline SmcBlitzConfig blitz_non_defaut() {
    SmcBlitzConfig c;
    c.symbol = "Volatility 75 Index";
    c.trading_mode = "DCA prudent";
    c.lot_size = 0.45;
    c.min_profit_usd = 0.15;
    c.max_profit_usd = 1.75;
    c.max_risk_usd = 6.5;
    c.step_trailing_enabled = false;
    c.trend_filter_m1_enabled = false;
    c.rsi_filter_enabled = false;
    c.anti_exhaustion_enabled = false;
    // The one switch set to true, because it is the one that is false by default.
    c.structural_cut_enabled = true;
    c.dca_enabled = false;
    c.max_basket_size = 4;
    c.dca_spacing_atr_multiplier = 1.25;
    c.basket_tp_usd = 0.65;
    c.max_duration_secs = 120;
    c.magic_number = 55556;
    c.max_history_len = 750;
    return c;
}

// The same record as blitz_non_defaut(), written under the three older key names.
inline constexpr const char* blitz_non_defaut_anciens_noms =
    R"({"symbol":"Volatility 75 Index","trading_mode":"DCA prudent","lot_size":0.45,)"
    R"("breakeven_trigger_usd":0.15,"micro_tp_usd":1.75,"max_risk_usd":6.5,"trailing_be_enabled":false,)"
    R"("trend_filter_m1_enabled":false,"rsi_filter_enabled":false,"anti_exhaustion_enabled":false,)"
    R"("structural_cut_enabled":true,"dca_enabled":false,"max_basket_size":4,)"
    R"("dca_spacing_atr_multiplier":1.25,"basket_tp_usd":0.65,"max_duration_secs":120,)"
    R"("magic_number":55556,"max_history_len":750})";

inline KavorStepConfig step_non_defaut() {
    KavorStepConfig c;
    c.symbol = "Step Index 200";
    c.lot_size = 0.2;
    c.magic_number = 77778;
    c.step_distance_points = 1.1;
    c.duo_recovery_distance = 0.65;
    c.max_basket_size = 4;
    c.duo_sniper_mode = false;
    c.duo_dynamic_mode = false;
    c.duo_approach = "TENDANCE";
    c.duo_exit_mode = "CONSERVATEUR";
    c.target_profit_min = 0.3;
    c.basket_tp_amount = 0.45;
    c.single_pos_sl_amount = 5.5;
    c.basket_sl_amount = 7.0;
    // A negative duration checks that the sign is kept, as the default is 45.
    c.anti_stagnation_seconds = -45;
    c.anti_piege_seconds = 90;
    c.cluster_mode = false;
    c.cluster_size = 5;
    c.trailing_profit_lock = false;
    c.trailing_stop_points = 0.9;
    c.breakeven_points = 0.5;
    c.session_profit_target = 12.0;
    c.daily_loss_limit = -18.0;
    c.cooldown_seconds = 2;
    c.enable_anti_peak_valley = false;
    c.anti_peak_mode = "STRICT";
    c.anti_peak_buffer_points = 0.6;
    c.enable_h1_filter = false;
    c.post_close_cooldown_seconds = 9;
    c.hedge_verrou_seconds = 61;
    c.hedge_verrou_loss_threshold = 6.5;
    return c;
}

}  // namespace essai
