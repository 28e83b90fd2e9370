#pragma once
// One order decision of the scalper for its EA: open a position, close everything, close one
// ticket, or ask for the start-up history.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <variant>

#include "strategies/commun/ordres.hpp"

namespace strategies::kavor_scalper::core {

namespace ordres_scalper {
struct Buy {
    double volume = 0.0;  // lots
    std::uint64_t req_id = 0;
    bool operator==(const Buy&) const = default;
};
struct Sell {
    double volume = 0.0;
    std::uint64_t req_id = 0;
    bool operator==(const Sell&) const = default;
};
}  // namespace ordres_scalper

struct ScalperOrder
    : strategies::commun::Variante<ordres_scalper::Buy, ordres_scalper::Sell, strategies::commun::ordres::CloseAll,
                                           strategies::commun::ordres::CloseTicket,
                                           strategies::commun::ordres::ExportHistory> {
    using Buy = ordres_scalper::Buy;
    using Sell = ordres_scalper::Sell;
    using CloseAll = strategies::commun::ordres::CloseAll;
    using CloseTicket = strategies::commun::ordres::CloseTicket;
    using ExportHistory = strategies::commun::ordres::ExportHistory;
    using Variante::Variante;

    // "Buy { volume: 0.02, req_id: 42 }", "CloseAll", "CloseTicket { ticket: 7 }".
    std::string texte_debug() const;

    bool operator==(const ScalperOrder&) const = default;
};

std::ostream& operator<<(std::ostream& flux, const ScalperOrder& ordre);

}  // namespace strategies::kavor_scalper::core
