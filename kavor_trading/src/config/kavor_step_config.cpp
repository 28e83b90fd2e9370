/*
 * Ties the settings of the step record to their JSON keys in one table, from which the library's
 * generic functions read and write. The conversions add no logic of their own: from_json and
 * from_json_texte hand back the library's result, error text included, and the two writers work
 * from the current record without changing it.
 */
#include "config/kavor_step_config.hpp"

#include "commun/json/enregistrement.hpp"
#include "config/champ_defaut.hpp"

namespace j = commun::json;
using config::detail::champ_defaut;

// A setting takes part in JSON only if it is listed here, so a new member needs an entry in this
// table as well as its initialiser in the struct.
const j::Table<KavorStepConfig>& KavorStepConfig::table_json() {
    using C = KavorStepConfig;
    // Built on the first call and shared afterwards; C++ runs the initialisation of a local static
    // once even when several threads arrive together. The keys are the stored format: after a
    // rename, records written earlier no longer match.
    static const j::Table<C> table("KavorStepConfig", {
        champ_defaut("symbol", &C::symbol),
        champ_defaut("lot_size", &C::lot_size),
        champ_defaut("magic_number", &C::magic_number),
        champ_defaut("step_distance_points", &C::step_distance_points),
        champ_defaut("duo_recovery_distance", &C::duo_recovery_distance),
        champ_defaut("max_basket_size", &C::max_basket_size).attendu("usize"),
        champ_defaut("duo_sniper_mode", &C::duo_sniper_mode),
        champ_defaut("duo_dynamic_mode", &C::duo_dynamic_mode),
        champ_defaut("duo_approach", &C::duo_approach),
        champ_defaut("duo_exit_mode", &C::duo_exit_mode),
        champ_defaut("target_profit_min", &C::target_profit_min),
        champ_defaut("basket_tp_amount", &C::basket_tp_amount),
        champ_defaut("single_pos_sl_amount", &C::single_pos_sl_amount),
        champ_defaut("basket_sl_amount", &C::basket_sl_amount),
        champ_defaut("anti_stagnation_seconds", &C::anti_stagnation_seconds),
        champ_defaut("anti_piege_seconds", &C::anti_piege_seconds),
        champ_defaut("cluster_mode", &C::cluster_mode),
        champ_defaut("cluster_size", &C::cluster_size).attendu("usize"),
        champ_defaut("trailing_profit_lock", &C::trailing_profit_lock),
        champ_defaut("trailing_stop_points", &C::trailing_stop_points),
        champ_defaut("breakeven_points", &C::breakeven_points),
        champ_defaut("session_profit_target", &C::session_profit_target),
        champ_defaut("daily_loss_limit", &C::daily_loss_limit),
        champ_defaut("cooldown_seconds", &C::cooldown_seconds),
        champ_defaut("enable_anti_peak_valley", &C::enable_anti_peak_valley),
        champ_defaut("anti_peak_mode", &C::anti_peak_mode),
        champ_defaut("anti_peak_buffer_points", &C::anti_peak_buffer_points),
        champ_defaut("enable_h1_filter", &C::enable_h1_filter),
        champ_defaut("post_close_cooldown_seconds", &C::post_close_cooldown_seconds),
        champ_defaut("hedge_verrou_seconds", &C::hedge_verrou_seconds),
        champ_defaut("hedge_verrou_loss_threshold", &C::hedge_verrou_loss_threshold),
    });
    return table;
}

// The member initialisers in the struct decide every value, so a default is changed there and not
// here.
KavorStepConfig KavorStepConfig::defaut() { return KavorStepConfig{}; }

// Takes JSON that is already parsed; raw text goes through from_json_texte.
std::expected<KavorStepConfig, std::string> KavorStepConfig::from_json(const nlohmann::json& valeur) { return j::depuis_valeur<KavorStepConfig>(valeur); }

std::expected<KavorStepConfig, std::string> KavorStepConfig::from_json_texte(std::string_view texte) { return j::lire_texte<KavorStepConfig>(texte); }

nlohmann::json KavorStepConfig::to_json() const { return j::en_valeur(*this); }

std::string KavorStepConfig::to_json_texte() const { return j::ecrire_texte(*this); }
