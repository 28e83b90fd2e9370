#pragma once
// The orders of the step strategy: what the engine decides and the starter writes into the step
// EA's command file. Pure data.

#include <cstdint>
#include <variant>

namespace strategies::kavor_step::core {

struct StepOrder {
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
    // A close with `renvoi` sends again one the EA has not shown carried out.
    struct CloseAll {
        bool renvoi = false;
        bool operator==(const CloseAll&) const = default;
    };
    // Closes the BUY leg of a hedged basket.
    struct CloseBuy {
        bool renvoi = false;
        bool operator==(const CloseBuy&) const = default;
    };
    // Closes the SELL leg of a hedged basket.
    struct CloseSell {
        bool renvoi = false;
        bool operator==(const CloseSell&) const = default;
    };
    struct CloseTicket {
        std::uint64_t ticket = 0;
        bool operator==(const CloseTicket&) const = default;
    };
    struct ExportHistory {
        bool operator==(const ExportHistory&) const = default;
    };

    std::variant<Buy, Sell, CloseAll, CloseBuy, CloseSell, CloseTicket, ExportHistory> variante;

    template <class T>
    bool est() const {
        return std::holds_alternative<T>(variante);
    }
    template <class T>
    const T* si() const {
        return std::get_if<T>(&variante);
    }
    bool operator==(const StepOrder&) const = default;
};

}  // namespace strategies::kavor_step::core

namespace strategies::kavor_step {
using core::StepOrder;
}  // namespace strategies::kavor_step
