/*
 * Carries one strategy's settings as a plain value type whose member initialisers are its
 * defaults, with functions that turn it into JSON and back. Reading can fail, so both readers
 * return either a record or an error text. The JSON value and the table are only forward-declared
 * here, which keeps this header light, but code that calls the JSON functions must include the
 * full library headers itself.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace commun::json {
template <class T>
class Table;
}

// Parameters of the scalper strategy; every key has a default and every switch is on by default.
struct KavorScalperConfig {
    std::string symbol = "XAUUSD";
    std::string trading_mode = "Mitraillette";
    double lot_size = 0.02;
    std::uint64_t max_basket_size = 2;
    bool duo_sniper_mode = true;
    bool trailing_profit_lock = true;
    bool anti_exhaustion_filter = true;
    bool dynamic_rsi_adaptive = true;
    bool wave_pause_enabled = true;
    std::uint64_t max_wave_consecutive_trades = 3;
    bool sr_filter_enabled = true;
    bool smart_flip_enabled = true;
    bool market_regime_adaptive = true;
    bool structural_early_cut = true;
    bool smart_structural_cut = true;
    bool rebound_confirmation_required = true;
    double session_profit_target = 25.0;
    double target_profit_min = 0.6;
    double basket_tp_amount = 1.5;
    double basket_sl_amount = 3.5;
    double trailing_stop_pips = 3.0;
    double breakeven_pips = 2.0;
    // Stored as a negative amount, while basket_sl_amount and max_drawdown_limit are positive;
    // keep each sign when changing a default.
    double daily_loss_limit = -15.0;
    double daily_profit_target = 25.0;
    double max_drawdown_limit = 10.0;
    std::uint64_t magic_number = 88888;
    std::int64_t cooldown_seconds = 3;
    bool use_atr_dca = true;
    double dca_fixed_spacing_pts = 25.0;
    double max_spread_points = 22.0;

    static KavorScalperConfig defaut();

    static std::expected<KavorScalperConfig, std::string> from_json(const nlohmann::json& valeur);
    static std::expected<KavorScalperConfig, std::string> from_json_texte(std::string_view texte);

    nlohmann::json to_json() const;
    std::string to_json_texte() const;

    // Description of the record for commun/json (keys, types, values when missing).
    static const commun::json::Table<KavorScalperConfig>& table_json();

    // Doubles are compared exactly, so a record that holds a NaN is unequal even to itself.
    bool operator==(const KavorScalperConfig&) const = default;
};
