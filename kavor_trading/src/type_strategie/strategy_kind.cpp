#include "type_strategie/strategy_kind.hpp"

#include <string>

#include "commun/texte/unicode.hpp"

namespace type_strategie {
namespace {

constexpr std::array<std::string_view, 5> noms{"GoldSniper", "SmartGrid", "KavorScalper", "RizOrodiVudered",
                                               "KavorStep"};

struct MotCle {
    std::string_view mot;
    StrategyKind kind;
};

// First match wins. "rizorodivudered" (the blitz kind's own name) holds none of the blitz words,
// so it is listed with them: a saved or requested blitz selection must stay blitz.
constexpr std::array<MotCle, 13> mots_cles{{
    {"step", StrategyKind::KavorStep},
    {"blitz", StrategyKind::RizOrodiVudered},
    {"smc", StrategyKind::RizOrodiVudered},
    {"rizorodivudered", StrategyKind::RizOrodiVudered},
    {"scalper", StrategyKind::KavorScalper},
    {"gold", StrategyKind::GoldSniper},
    {"sniper", StrategyKind::GoldSniper},
    {"exness", StrategyKind::GoldSniper},
    {"xau", StrategyKind::GoldSniper},
    {"grid", StrategyKind::SmartGrid},
    {"smart", StrategyKind::SmartGrid},
    {"deriv", StrategyKind::SmartGrid},
    {"indice", StrategyKind::SmartGrid},
}};

}  // namespace

std::string_view nom_strategie(StrategyKind kind) { return noms.at(index_strategie(kind)); }

std::optional<StrategyKind> strategie_depuis_nom(std::string_view texte) {
    const std::string bas = commun::texte::minuscules(texte);
    for (const auto& [mot, kind] : mots_cles) {
        if (bas.find(mot) != std::string::npos) return kind;
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& flux, StrategyKind kind) { return flux << nom_strategie(kind); }

}  // namespace type_strategie
