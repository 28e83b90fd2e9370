/*
 * Groups one strategy's settings in a copyable struct that is its own default record when freshly
 * constructed. The static readers build a new record or return an error text, and leave existing
 * records alone. table_json returns a reference, which is why a forward declaration of Table is
 * enough here.
 */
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

// Parameters of the step strategy; every key has a default and every switch is on by default.
struct KavorStepConfig {
    std::string symbol = "Step Index";
    double lot_size = 0.1;
    std::uint64_t magic_number = 77777;
    double step_distance_points = 0.8;
    double duo_recovery_distance = 0.5;
    std::uint64_t max_basket_size = 3;
    bool duo_sniper_mode = true;
    bool duo_dynamic_mode = true;
    // The modes are plain strings, so any text fits; nothing in this struct checks their spelling
    // or case.
    std::string duo_approach = "HEDGING";
    std::string duo_exit_mode = "AGRESSIF";
    double target_profit_min = 0.25;
    double basket_tp_amount = 0.35;
    double single_pos_sl_amount = 4.5;
    double basket_sl_amount = 6.0;
    std::int64_t anti_stagnation_seconds = 45;
    std::int64_t anti_piege_seconds = 75;
    bool cluster_mode = true;
    std::uint64_t cluster_size = 3;
    bool trailing_profit_lock = true;
    double trailing_stop_points = 0.8;
    double breakeven_points = 0.4;
    double session_profit_target = 10.0;
    // Negative, unlike basket_sl_amount and hedge_verrou_loss_threshold, which hold losses as
    // positive amounts.
    double daily_loss_limit = -15.0;
    std::int64_t cooldown_seconds = 1;
    bool enable_anti_peak_valley = true;
    std::string anti_peak_mode = "DYNAMIQUE";
    double anti_peak_buffer_points = 0.4;
    bool enable_h1_filter = true;
    std::int64_t post_close_cooldown_seconds = 8;
    std::int64_t hedge_verrou_seconds = 60;
    double hedge_verrou_loss_threshold = 6.0;

    static KavorStepConfig defaut();

    static std::expected<KavorStepConfig, std::string> from_json(const nlohmann::json& valeur);
    static std::expected<KavorStepConfig, std::string> from_json_texte(std::string_view texte);

    nlohmann::json to_json() const;
    std::string to_json_texte() const;

    // Description of the record for commun/json (keys, types, values when missing).
    static const commun::json::Table<KavorStepConfig>& table_json();

    // Exact on doubles: a member computed as 0.1 + 0.2 differs from one set to 0.3.
    bool operator==(const KavorStepConfig&) const = default;
};
