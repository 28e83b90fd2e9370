#pragma once
// One order decision of the blitz engine, and its debug text for the order log line.

#include <cstdint>
#include <string>
#include <variant>

#include "strategies/commun/ordres.hpp"

namespace strategies::smc_blitz_scalper::core {

struct OrdreBuy {
    double lot = 0.0;
    double sl = 0.0;
    double tp = 0.0;
    std::uint64_t magic = 0;
    bool operator==(const OrdreBuy&) const = default;
};
struct OrdreSell {
    double lot = 0.0;
    double sl = 0.0;
    double tp = 0.0;
    std::uint64_t magic = 0;
    bool operator==(const OrdreSell&) const = default;
};
using OrdreCloseAll = strategies::commun::ordres::CloseAll;
using OrdreCloseTicket = strategies::commun::ordres::CloseTicket;
struct OrdreBreakeven {
    std::int64_t position_id = 0;
    double trigger = 0.0;
    bool operator==(const OrdreBreakeven&) const = default;
};

using BlitzOrder = std::variant<OrdreBuy, OrdreSell, OrdreCloseAll, OrdreCloseTicket, OrdreBreakeven>;

// "Buy { lot: 0.3, sl: 98.56, tp: 103.6, magic: 55555 }", "CloseAll", "CloseTicket(7)",
// "Breakeven { position_id: 7, trigger: 1.5 }".
std::string forme_debug_ordre(const BlitzOrder& ordre);

}  // namespace strategies::smc_blitz_scalper::core
