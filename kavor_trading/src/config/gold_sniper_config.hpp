#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace commun::json {
template <class T>
class Table;
}

// Parameters of the gold sniper strategy. Members are in declaration order: the order of the array
// form and of the text form; the value form lists them sorted by key.
struct GoldSniperConfig {
    std::string symbol = "XAUUSD";
    std::string trading_mode = "SoloTurbo";
    double lot_size = 0.01;
    double max_daily_loss_limit = -200.0;
    double rsi_entry_threshold = 30.0;
    double spike_drop_pct = 0.15;
    double target_profit_max = 0.7;
    double target_profit_min = 0.02;
    std::uint64_t max_trades = 8;
    double base_step_points = 10.0;
    double max_drawdown_pct = 5.0;
    double hard_stop_loss_usd = -2.5;
    bool use_atr_spacing = true;
    bool burst_mode = false;
    std::optional<std::string> active_strategy;

    static GoldSniperConfig defaut();

    // Value form (pipe requests): an object or an array; errors carry no position.
    static std::expected<GoldSniperConfig, std::string> from_json(const nlohmann::json& valeur);
    // Text form (settings file): exactly one JSON value; errors end with " at line L column C".
    static std::expected<GoldSniperConfig, std::string> from_json_texte(std::string_view texte);

    nlohmann::json to_json() const;     // object value, keys sorted
    std::string to_json_texte() const;  // compact text, declaration order

    // Description of the record for commun/json (keys, types, values when missing).
    static const commun::json::Table<GoldSniperConfig>& table_json();

    bool operator==(const GoldSniperConfig&) const = default;
};
