/*
 * Maps the grid settings to JSON keys with two kinds of entries: those a read must find, and those
 * with a fallback value. Reading and writing rest on this table, while defaut bypasses it and
 * takes the member initialisers.
 */
#include "config/smart_grid_config.hpp"

#include "commun/json/enregistrement.hpp"
#include "config/champ_defaut.hpp"

namespace j = commun::json;
using config::detail::champ_defaut;

// The first five keys are required; a read that misses the RSI threshold takes 30.0, not the 35.0 of
// the default record.
const j::Table<SmartGridConfig>& SmartGridConfig::table_json() {
    using C = SmartGridConfig;
    // An object that holds only the five required keys reads with an RSI threshold of 30.0, while
    // defaut() gives 35.0, so the two records compare unequal even when those five values match.
    // An empty object is therefore an error, not a default record.
    static const j::Table<C> table("SmartGridConfig", {
        j::champ("lot_size", &C::lot_size),
        j::champ("target_profit_min", &C::target_profit_min),
        j::champ("target_profit_max", &C::target_profit_max),
        j::champ("max_trades", &C::max_trades),
        j::champ("base_step_points", &C::base_step_points),
        j::champ("rsi_entry_threshold", &C::rsi_entry_threshold, 30.0),
        champ_defaut("spike_drop_pct", &C::spike_drop_pct),
        champ_defaut("use_ta_filter", &C::use_ta_filter),
        champ_defaut("trading_mode", &C::trading_mode),
        champ_defaut("max_drawdown_pct", &C::max_drawdown_pct),
        champ_defaut("use_atr_spacing", &C::use_atr_spacing),
        champ_defaut("burst_mode", &C::burst_mode),
        champ_defaut("hard_stop_loss_usd", &C::hard_stop_loss_usd),
    });
    return table;
}

SmartGridConfig SmartGridConfig::defaut() { return SmartGridConfig{}; }

std::expected<SmartGridConfig, std::string> SmartGridConfig::from_json(const nlohmann::json& valeur) { return j::depuis_valeur<SmartGridConfig>(valeur); }

std::expected<SmartGridConfig, std::string> SmartGridConfig::from_json_texte(std::string_view texte) { return j::lire_texte<SmartGridConfig>(texte); }

nlohmann::json SmartGridConfig::to_json() const { return j::en_valeur(*this); }

std::string SmartGridConfig::to_json_texte() const { return j::ecrire_texte(*this); }
