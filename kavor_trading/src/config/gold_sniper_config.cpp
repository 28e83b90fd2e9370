/*
 * Describes the gold sniper settings once, in a table that serves both the parsed-value form and
 * the text form. Defaults live in the header's member initialisers, which `champ_defaut` and
 * `defaut()` both use, so changing one there changes both.
 */
#include "config/gold_sniper_config.hpp"

#include "commun/json/enregistrement.hpp"
#include "config/champ_defaut.hpp"

namespace j = commun::json;
using config::detail::champ_defaut;

const j::Table<GoldSniperConfig>& GoldSniperConfig::table_json() {
    using C = GoldSniperConfig;
    // A missing key takes the member's initialiser: `{"lot_size": 0.05}` still gives `max_trades`
    // 8. `active_strategy` uses plain `champ` because it is optional and has no default text.
    static const j::Table<C> table("GoldSniperConfig", {
        champ_defaut("symbol", &C::symbol),
        champ_defaut("trading_mode", &C::trading_mode),
        champ_defaut("lot_size", &C::lot_size),
        champ_defaut("max_daily_loss_limit", &C::max_daily_loss_limit),
        champ_defaut("rsi_entry_threshold", &C::rsi_entry_threshold),
        champ_defaut("spike_drop_pct", &C::spike_drop_pct),
        champ_defaut("target_profit_max", &C::target_profit_max),
        champ_defaut("target_profit_min", &C::target_profit_min),
        champ_defaut("max_trades", &C::max_trades).attendu("usize"),
        champ_defaut("base_step_points", &C::base_step_points),
        champ_defaut("max_drawdown_pct", &C::max_drawdown_pct),
        champ_defaut("hard_stop_loss_usd", &C::hard_stop_loss_usd),
        champ_defaut("use_atr_spacing", &C::use_atr_spacing),
        champ_defaut("burst_mode", &C::burst_mode),
        j::champ("active_strategy", &C::active_strategy),
    });
    return table;
}

GoldSniperConfig GoldSniperConfig::defaut() { return GoldSniperConfig{}; }

// The value is already parsed, so its place in the source text is gone and errors cannot give a
// line or column.
std::expected<GoldSniperConfig, std::string> GoldSniperConfig::from_json(const nlohmann::json& valeur) { return j::depuis_valeur<GoldSniperConfig>(valeur); }

std::expected<GoldSniperConfig, std::string> GoldSniperConfig::from_json_texte(std::string_view texte) { return j::lire_texte<GoldSniperConfig>(texte); }

nlohmann::json GoldSniperConfig::to_json() const { return j::en_valeur(*this); }

std::string GoldSniperConfig::to_json_texte() const { return j::ecrire_texte(*this); }
