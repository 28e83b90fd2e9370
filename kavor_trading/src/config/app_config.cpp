/*
 * Describes the complete settings record, nesting each strategy's own table, and converts it to
 * and from text. A strategy record missing from the text falls back to its `defaut()`, or stays
 * absent for blitz and step.
 */
#include "config/app_config.hpp"

#include "commun/json/enregistrement.hpp"

namespace j = commun::json;

const j::Table<AppConfig>& AppConfig::table_json() {
    using C = AppConfig;
    static const j::Table<C> table("AppConfig", {
        j::champ("active_strategy", &C::active_strategy),
        // A missing record is the strategy's default record (for the grid, not what "{}" would read).
        j::champ("gold_sniper", &C::gold_sniper, GoldSniperConfig::defaut()),
        j::champ("smart_grid", &C::smart_grid, SmartGridConfig::defaut()),
        j::champ("kavor_scalper", &C::kavor_scalper, KavorScalperConfig::defaut()),
        j::champ("smc_blitz_scalper", &C::smc_blitz_scalper),
        j::champ("kavor_step", &C::kavor_step),
    });
    return table;
}

AppConfig AppConfig::defaut() {
    // The strategy records get their defaults from their own construction; only `active_strategy`,
    // an optional, needs setting here.
    AppConfig c;
    c.active_strategy = "KavorScalper";
    return c;
}

std::expected<AppConfig, std::string> AppConfig::from_json(std::string_view texte) {
    return j::lire_texte<AppConfig>(texte);
}

std::string AppConfig::to_json() const { return j::ecrire_texte(*this); }
