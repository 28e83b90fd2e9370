#pragma once
// The orders of the step strategy: what the engine decides and the starter writes into the step
// EA's command file. Pure data.

#include <cstdint>
#include <variant>

#include "strategies/commun/ordres.hpp"

namespace strategies::kavor_step::core {

namespace ordres_step {
// Opens `count` positions of `volume` lots each; `req_id` is chosen by the engine.
struct Buy {
    double volume = 0.0;
    std::uint64_t count = 0;
    std::uint64_t req_id = 0;
    bool operator==(const Buy&) const = default;
};
struct Sell {
    double volume = 0.0;
    std::uint64_t count = 0;
    std::uint64_t req_id = 0;
    bool operator==(const Sell&) const = default;
};
// Closes the BUY leg of a hedged basket; with `renvoi`, sends again one the EA has not shown carried out.
struct CloseBuy {
    bool renvoi = false;
    bool operator==(const CloseBuy&) const = default;
};
// Closes the SELL leg of a hedged basket.
struct CloseSell {
    bool renvoi = false;
    bool operator==(const CloseSell&) const = default;
};
}  // namespace ordres_step

struct StepOrder
    : strategies::commun::Variante<ordres_step::Buy, ordres_step::Sell, strategies::commun::ordres::CloseAll,
                                           ordres_step::CloseBuy, ordres_step::CloseSell,
                                           strategies::commun::ordres::CloseTicket,
                                           strategies::commun::ordres::ExportHistory> {
    using Buy = ordres_step::Buy;
    using Sell = ordres_step::Sell;
    using CloseAll = strategies::commun::ordres::CloseAll;
    using CloseBuy = ordres_step::CloseBuy;
    using CloseSell = ordres_step::CloseSell;
    using CloseTicket = strategies::commun::ordres::CloseTicket;
    using ExportHistory = strategies::commun::ordres::ExportHistory;
    using Variante::Variante;

    bool operator==(const StepOrder&) const = default;
};

}  // namespace strategies::kavor_step::core

namespace strategies::kavor_step {
using core::StepOrder;
}  // namespace strategies::kavor_step
