#pragma once
// The gold sniper's orders and the command object its EA reads from `kavorcommand.json`.

#include <cstdint>
#include <string>
#include <variant>

#include "strategies/commun/ordres.hpp"

namespace strategies::gold_sniper::core {

struct Buy {
    double volume = 0.0;
    double target_profit = 0.0;
    std::uint64_t req_id = 0;  // Unix milliseconds of the decision
    bool operator==(const Buy&) const = default;
};
struct Sell {
    double volume = 0.0;
    double target_profit = 0.0;
    std::uint64_t req_id = 0;
    bool operator==(const Sell&) const = default;
};
using strategies::commun::ordres::CloseAll;
using strategies::commun::ordres::CloseTicket;
using strategies::commun::ordres::ExportHistory;

using SniperOrder = std::variant<Buy, Sell, CloseAll, CloseTicket, ExportHistory>;

// Record notation of the order, as the send log shows it:
// "Buy { volume: 0.01, target_profit: 0.0, req_id: 17 }", "CloseAll".
std::string forme_texte(const SniperOrder& ordre);

// The command object, compact, keys in ascending byte order; `timestamp_s` in Unix seconds.
// Buy/Sell: action, req_id, target_profit, timestamp, volume. CloseAll and ExportHistory: action,
// timestamp, volume 0.0. CloseTicket: action, ticket, timestamp. Non-finite numbers are null.
std::string texte_commande_sniper(const SniperOrder& ordre, std::int64_t timestamp_s);

}  // namespace strategies::gold_sniper::core
