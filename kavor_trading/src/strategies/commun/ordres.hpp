#pragma once
// What the strategies' orders have in common: the orders that carry nothing of one strategy's own
// (close everything, close one ticket, ask for the start-up history). A strategy adds its own openings
// (their sizes, stops and tags differ) and its own closes, and keeps its orders in a `Variante`.

#include <cstdint>

#include "strategies/commun/variante.hpp"

namespace strategies::commun::ordres {

// With `renvoi`, sends again a CLOSE_ALL the EA has not shown carried out.
struct CloseAll {
    bool renvoi = false;
    bool operator==(const CloseAll&) const = default;
};
struct CloseTicket {
    std::uint64_t ticket = 0;
    bool operator==(const CloseTicket&) const = default;
};
struct ExportHistory {
    bool operator==(const ExportHistory&) const = default;
};

}  // namespace strategies::commun::ordres
