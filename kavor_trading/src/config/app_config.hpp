#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "config/gold_sniper_config.hpp"
#include "config/kavor_scalper_config.hpp"
#include "config/kavor_step_config.hpp"
#include "config/smart_grid_config.hpp"
#include "config/smc_blitz_config.hpp"

// The engine's settings record: the selected strategy and one record per strategy. Stored only in
// the settings file, in its text form (declaration order).
struct AppConfig {
    // Free text; absent differs from the default "KavorScalper".
    std::optional<std::string> active_strategy;
    GoldSniperConfig gold_sniper;
    SmartGridConfig smart_grid;
    KavorScalperConfig kavor_scalper;
    // Absent until the user saves one; the strategies then run on their own defaults.
    std::optional<SmcBlitzConfig> smc_blitz_scalper;
    std::optional<KavorStepConfig> kavor_step;

    // "KavorScalper", the three default records, no blitz and no step record.
    static AppConfig defaut();

    // Exactly one JSON value; errors end with " at line L column C".
    static std::expected<AppConfig, std::string> from_json(std::string_view texte);
    // Compact text, members in declaration order, absent members as null.
    std::string to_json() const;

    // Description of the record for commun/json.
    static const commun::json::Table<AppConfig>& table_json();

    bool operator==(const AppConfig&) const = default;
};
