/*
 * Describes the blitz settings for JSON once, in a table, and leaves reading and writing to the
 * library's generic functions. The default record comes from the struct's initialisers instead.
 */
#include "config/smc_blitz_config.hpp"

#include "commun/json/enregistrement.hpp"
#include "config/champ_defaut.hpp"

namespace j = commun::json;
using config::detail::champ_defaut;

const j::Table<SmcBlitzConfig>& SmcBlitzConfig::table_json() {
    using C = SmcBlitzConfig;
    // An alias ties a second key to the same member: an object with only micro_tp_usd = 2.0 sets
    // max_profit_usd to 2.0, and one with neither key leaves it at 1.2. Without the alias, such a
    // record would no longer fill the member from its saved value.
    static const j::Table<C> table("SmcBlitzConfig", {
        champ_defaut("symbol", &C::symbol),
        champ_defaut("trading_mode", &C::trading_mode),
        champ_defaut("lot_size", &C::lot_size),
        champ_defaut("min_profit_usd", &C::min_profit_usd).alias("breakeven_trigger_usd"),
        champ_defaut("max_profit_usd", &C::max_profit_usd).alias("micro_tp_usd"),
        champ_defaut("max_risk_usd", &C::max_risk_usd),
        champ_defaut("step_trailing_enabled", &C::step_trailing_enabled).alias("trailing_be_enabled"),
        champ_defaut("trend_filter_m1_enabled", &C::trend_filter_m1_enabled),
        champ_defaut("rsi_filter_enabled", &C::rsi_filter_enabled),
        champ_defaut("anti_exhaustion_enabled", &C::anti_exhaustion_enabled),
        champ_defaut("structural_cut_enabled", &C::structural_cut_enabled),
        champ_defaut("dca_enabled", &C::dca_enabled),
        champ_defaut("max_basket_size", &C::max_basket_size).attendu("usize"),
        champ_defaut("dca_spacing_atr_multiplier", &C::dca_spacing_atr_multiplier),
        champ_defaut("basket_tp_usd", &C::basket_tp_usd),
        champ_defaut("max_duration_secs", &C::max_duration_secs),
        champ_defaut("magic_number", &C::magic_number),
        champ_defaut("max_history_len", &C::max_history_len).attendu("usize"),
    });
    return table;
}

// Matches what an empty object reads as because each table entry uses champ_defaut; a required
// entry, or one with its own fallback, would break that.
SmcBlitzConfig SmcBlitzConfig::defaut() { return SmcBlitzConfig{}; }

std::expected<SmcBlitzConfig, std::string> SmcBlitzConfig::from_json(const nlohmann::json& valeur) { return j::depuis_valeur<SmcBlitzConfig>(valeur); }

std::expected<SmcBlitzConfig, std::string> SmcBlitzConfig::from_json_texte(std::string_view texte) { return j::lire_texte<SmcBlitzConfig>(texte); }

nlohmann::json SmcBlitzConfig::to_json() const { return j::en_valeur(*this); }

std::string SmcBlitzConfig::to_json_texte() const { return j::ecrire_texte(*this); }
