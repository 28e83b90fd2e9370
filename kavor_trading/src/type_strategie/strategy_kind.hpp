#pragma once
// The five strategies of the engine. The index order is also the order of the EA exchange folders
// and of every per-strategy table (folders, EA names, hints). Plain data below the router, the
// strategies, the bridge and the IPC, which all name a strategy.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

#include <fmt/format.h>

namespace type_strategie {

enum class StrategyKind : std::uint8_t {
    GoldSniper = 0,
    SmartGrid = 1,
    KavorScalper = 2,
    RizOrodiVudered = 3,
    KavorStep = 4,
};

inline constexpr std::array<StrategyKind, 5> toutes_les_strategies{
    StrategyKind::GoldSniper, StrategyKind::SmartGrid, StrategyKind::KavorScalper,
    StrategyKind::RizOrodiVudered, StrategyKind::KavorStep};

constexpr std::size_t index_strategie(StrategyKind kind) { return static_cast<std::size_t>(kind); }

// Display and debug name: "GoldSniper", "SmartGrid", "KavorScalper", "RizOrodiVudered", "KavorStep".
std::string_view nom_strategie(StrategyKind kind);

// Free text (request "strategy", saved `active_strategy`, engine selection) to a kind: Unicode
// lower-casing, then the first keyword found as a substring decides; a kind's own name always maps
// back to that kind. Absent when the text names no strategy.
std::optional<StrategyKind> strategie_depuis_nom(std::string_view texte);

std::ostream& operator<<(std::ostream& flux, StrategyKind kind);

}  // namespace type_strategie

template <>
struct fmt::formatter<type_strategie::StrategyKind> : fmt::formatter<std::string_view> {
    auto format(type_strategie::StrategyKind kind, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(type_strategie::nom_strategie(kind), ctx);
    }
};
