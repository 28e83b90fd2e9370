#pragma once
// The smart grid's command to its chart's EA, and the compact text of `kavorcommand.json`.

#include <cstdint>
#include <string>
#include <variant>

#include "strategies/commun/ordres.hpp"

namespace strategies::smart_grid::bridge {

// Magic number of every grid order.
inline constexpr std::uint64_t magic_grille = 77777;

namespace ordres {
struct Buy {
    double volume = 0.0;
    std::uint64_t magic = magic_grille;
    bool operator==(const Buy&) const = default;
};
struct Sell {
    double volume = 0.0;
    std::uint64_t magic = magic_grille;
    bool operator==(const Sell&) const = default;
};
using strategies::commun::ordres::CloseAll;
using strategies::commun::ordres::CloseTicket;
using strategies::commun::ordres::ExportHistory;
}  // namespace ordres

using GridOrder = std::variant<ordres::Buy, ordres::Sell, ordres::CloseAll, ordres::CloseTicket, ordres::ExportHistory>;

// "BUY", "SELL", "CLOSE_ALL", "CLOSE_TICKET", "EXPORT_HISTORY".
std::string_view action_commande(const GridOrder& ordre);

// One compact object, keys in byte order: BUY/SELL {action, magic, timestamp, volume}; CLOSE_ALL and
// EXPORT_HISTORY {action, timestamp, volume 0.0}; CLOSE_TICKET {action, ticket, timestamp}. A volume
// that is not finite is written as null.
std::string texte_commande_grille(const GridOrder& ordre, std::int64_t timestamp);

}  // namespace strategies::smart_grid::bridge
