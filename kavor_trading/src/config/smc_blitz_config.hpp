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

// Parameters of the RER evazi doradur strategy. Three fields are also read under an older key name
// (breakeven_trigger_usd, micro_tp_usd, trailing_be_enabled); only the current names are written.
struct SmcBlitzConfig {
    std::string symbol = "Volatility 100 (1s) Index";
    std::string trading_mode = "DCA 100% Dynamique (Max 8 Ordres)";
    double lot_size = 0.3;
    double min_profit_usd = 0.1;
    double max_profit_usd = 1.2;
    double max_risk_usd = 5.0;
    bool step_trailing_enabled = true;
    bool trend_filter_m1_enabled = true;
    bool rsi_filter_enabled = true;
    bool anti_exhaustion_enabled = true;
    bool structural_cut_enabled = false;
    bool dca_enabled = true;
    std::uint64_t max_basket_size = 8;
    double dca_spacing_atr_multiplier = 0.8;
    double basket_tp_usd = 0.4;
    std::uint64_t max_duration_secs = 90;
    std::uint64_t magic_number = 55555;
    std::uint64_t max_history_len = 500;

    // What an empty object reads as; the blitz strategy runs on it when no record is saved.
    static SmcBlitzConfig defaut();

    static std::expected<SmcBlitzConfig, std::string> from_json(const nlohmann::json& valeur);
    static std::expected<SmcBlitzConfig, std::string> from_json_texte(std::string_view texte);

    nlohmann::json to_json() const;
    std::string to_json_texte() const;

    // Description of the record for commun/json (keys, types, values when missing).
    static const commun::json::Table<SmcBlitzConfig>& table_json();

    bool operator==(const SmcBlitzConfig&) const = default;
};
