#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace commun::json {
template <class T>
class Table;
}

// Parameters of the smart grid strategy. The first five keys are required when reading; the member
// initialisers are the default record, whose RSI threshold (35.0) differs from the value a read takes
// when the key is missing (30.0).
struct SmartGridConfig {
    double lot_size = 0.2;
    double target_profit_min = 0.08;
    double target_profit_max = 0.08;
    std::uint32_t max_trades = 8;
    double base_step_points = 10.0;
    double rsi_entry_threshold = 35.0;
    double spike_drop_pct = 0.3;
    bool use_ta_filter = true;
    std::string trading_mode = "mitraillette";
    double max_drawdown_pct = 5.0;
    bool use_atr_spacing = true;
    bool burst_mode = false;
    double hard_stop_loss_usd = -5.0;

    static SmartGridConfig defaut();

    static std::expected<SmartGridConfig, std::string> from_json(const nlohmann::json& valeur);
    static std::expected<SmartGridConfig, std::string> from_json_texte(std::string_view texte);

    nlohmann::json to_json() const;
    std::string to_json_texte() const;

    // Description of the record for commun/json (keys, types, values when missing).
    static const commun::json::Table<SmartGridConfig>& table_json();

    bool operator==(const SmartGridConfig&) const = default;
};
