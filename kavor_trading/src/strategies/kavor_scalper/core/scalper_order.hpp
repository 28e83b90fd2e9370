#pragma once
// One order decision of the scalper for its EA: open a position, close everything, close one
// ticket, or ask for the start-up history.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <variant>

namespace strategies::kavor_scalper::core {

struct ScalperOrder {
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
    struct CloseAll {
        // Sends again a CLOSE_ALL the EA has not shown carried out.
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

    using Variante = std::variant<Buy, Sell, CloseAll, CloseTicket, ExportHistory>;

    Variante valeur;

    ScalperOrder(Buy o) : valeur(o) {}
    ScalperOrder(Sell o) : valeur(o) {}
    ScalperOrder(CloseAll o) : valeur(o) {}
    ScalperOrder(CloseTicket o) : valeur(o) {}
    ScalperOrder(ExportHistory o) : valeur(o) {}

    template <class T>
    bool est() const {
        return std::holds_alternative<T>(valeur);
    }
    template <class T>
    const T* si() const {
        return std::get_if<T>(&valeur);
    }

    // "Buy { volume: 0.02, req_id: 42 }", "CloseAll", "CloseTicket { ticket: 7 }".
    std::string texte_debug() const;

    bool operator==(const ScalperOrder&) const = default;
};

std::ostream& operator<<(std::ostream& flux, const ScalperOrder& ordre);

}  // namespace strategies::kavor_scalper::core
