#pragma once
// Values the smart grid's decisions speak in: the side of a signal or position, the entry signal,
// one grid position as the chart task keeps it, and the one action a grid step may return.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace strategies::smart_grid::core {

enum class OrderSide { Buy, Sell };

// The record's `trading_mode`: exactly "mitraillette" follows the EMA 8/21 trend; any other text
// (other case included) is the oscillator mode, RSI and spikes.
enum class ModeGrille { mitraillette, oscillateur };
ModeGrille lire_mode_grille(std::string_view trading_mode);

// "Buy" or "Sell".
std::string_view texte_side(OrderSide side);
// "None", or "Some(Buy)" / "Some(Sell)".
std::string texte_side_optionnel(const std::optional<OrderSide>& side);

struct GridSignal {
    std::optional<double> rsi;    // RSI 14, absent below 15 closes
    std::optional<double> ema50;  // absent below 50 closes
    std::optional<OrderSide> side;
    bool operator==(const GridSignal&) const = default;
};

// One position the chart task opened; its list is kept oldest first, so the last one is the newest.
struct GridPosition {
    double entry_price = 0.0;  // ask of a buy, bid of a sell
    double volume = 0.0;
    std::int64_t opened_at = 0;  // UTC Unix seconds
    OrderSide side = OrderSide::Buy;
    // The EA's ticket once a record has shown it; the level goes when a record no longer does.
    std::optional<std::uint64_t> ticket;
    bool operator==(const GridPosition&) const = default;
};

namespace actions {
struct Buy {
    double volume = 0.0;
    bool operator==(const Buy&) const = default;
};
struct Sell {
    double volume = 0.0;
    bool operator==(const Sell&) const = default;
};
struct BasketTakeProfit {
    bool operator==(const BasketTakeProfit&) const = default;
};
struct CloseTicket {
    std::uint64_t ticket = 0;
    bool operator==(const CloseTicket&) const = default;
};
// Closed in this order (the loser first, then the winner).
struct CloseTickets {
    std::vector<std::uint64_t> tickets;
    bool operator==(const CloseTickets&) const = default;
};
struct DrawdownStop {
    bool operator==(const DrawdownStop&) const = default;
};
struct Nothing {
    bool operator==(const Nothing&) const = default;
};
}  // namespace actions

using GridAction = std::variant<actions::Buy, actions::Sell, actions::BasketTakeProfit, actions::CloseTicket,
                                actions::CloseTickets, actions::DrawdownStop, actions::Nothing>;

}  // namespace strategies::smart_grid::core
