/*
 * Describes the scalper settings and converts them between record, parsed JSON value and text. All
 * four conversions rely on the same table, so a member left out of it would be neither read nor
 * written. Reading does not apply the ranges of `verifier_bornes`; a caller that wants them must
 * run that check on the returned record.
 */
#include "config/kavor_scalper_config.hpp"

#include "commun/json/enregistrement.hpp"
#include "config/champ_defaut.hpp"

namespace j = commun::json;
using config::detail::champ_defaut;

const j::Table<KavorScalperConfig>& KavorScalperConfig::table_json() {
    using C = KavorScalperConfig;
    // Every entry takes its fallback from the record's initialiser, so `{}` reads as the same
    // record as `defaut()`. Entry order is part of the format: inserting an entry in the middle
    // shifts the later values of the array form.
    static const j::Table<C> table("KavorScalperConfig", {
        champ_defaut("symbol", &C::symbol),
        champ_defaut("trading_mode", &C::trading_mode),
        champ_defaut("lot_size", &C::lot_size),
        champ_defaut("max_basket_size", &C::max_basket_size).attendu("usize"),
        champ_defaut("duo_sniper_mode", &C::duo_sniper_mode),
        champ_defaut("trailing_profit_lock", &C::trailing_profit_lock),
        champ_defaut("anti_exhaustion_filter", &C::anti_exhaustion_filter),
        champ_defaut("dynamic_rsi_adaptive", &C::dynamic_rsi_adaptive),
        champ_defaut("wave_pause_enabled", &C::wave_pause_enabled),
        champ_defaut("max_wave_consecutive_trades", &C::max_wave_consecutive_trades).attendu("usize"),
        champ_defaut("sr_filter_enabled", &C::sr_filter_enabled),
        champ_defaut("smart_flip_enabled", &C::smart_flip_enabled),
        champ_defaut("market_regime_adaptive", &C::market_regime_adaptive),
        champ_defaut("structural_early_cut", &C::structural_early_cut),
        champ_defaut("smart_structural_cut", &C::smart_structural_cut),
        champ_defaut("rebound_confirmation_required", &C::rebound_confirmation_required),
        champ_defaut("session_profit_target", &C::session_profit_target),
        champ_defaut("target_profit_min", &C::target_profit_min),
        champ_defaut("basket_tp_amount", &C::basket_tp_amount),
        champ_defaut("basket_sl_amount", &C::basket_sl_amount),
        champ_defaut("trailing_stop_pips", &C::trailing_stop_pips),
        champ_defaut("breakeven_pips", &C::breakeven_pips),
        champ_defaut("daily_loss_limit", &C::daily_loss_limit),
        champ_defaut("daily_profit_target", &C::daily_profit_target),
        champ_defaut("max_drawdown_limit", &C::max_drawdown_limit),
        champ_defaut("magic_number", &C::magic_number),
        champ_defaut("cooldown_seconds", &C::cooldown_seconds),
        champ_defaut("use_atr_dca", &C::use_atr_dca),
        champ_defaut("dca_fixed_spacing_pts", &C::dca_fixed_spacing_pts),
        champ_defaut("max_spread_points", &C::max_spread_points),
    });
    return table;
}

KavorScalperConfig KavorScalperConfig::defaut() { return KavorScalperConfig{}; }

// Builds a fresh record and does not merge: a value holding only `lot_size` resets the other
// members to their defaults instead of keeping the current settings.
std::expected<KavorScalperConfig, std::string> KavorScalperConfig::from_json(const nlohmann::json& valeur) { return j::depuis_valeur<KavorScalperConfig>(valeur); }

std::expected<KavorScalperConfig, std::string> KavorScalperConfig::from_json_texte(std::string_view texte) { return j::lire_texte<KavorScalperConfig>(texte); }

// Keys come out sorted here, so this output should not be compared as text with that of
// `to_json_texte`.
nlohmann::json KavorScalperConfig::to_json() const { return j::en_valeur(*this); }

// Follows table order, so moving an entry also moves its key in saved settings.
std::string KavorScalperConfig::to_json_texte() const { return j::ecrire_texte(*this); }
