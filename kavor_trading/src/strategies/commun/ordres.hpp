#pragma once
// What the strategies' orders have in common: the orders that carry nothing of one strategy's own
// (close everything, close one ticket, ask for the start-up history), the variant a strategy keeps its
// orders in, and the overload set its visits are written with. A strategy adds its own openings (their
// sizes, stops and tags differ) and its own closes.

#include <concepts>
#include <cstdint>
#include <utility>
#include <variant>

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

// One order among a strategy's kinds `T...`.
template <class... T>
struct Variante {
    std::variant<T...> valeur;

    template <class O>
        requires(std::same_as<O, T> || ...)
    Variante(O ordre) : valeur(std::move(ordre)) {}  // NOLINT: an order of one kind is an order

    template <class O>
    bool est() const {
        return std::holds_alternative<O>(valeur);
    }
    template <class O>
    const O* si() const {
        return std::get_if<O>(&valeur);
    }
    bool operator==(const Variante&) const = default;
};

// `std::visit(Cas{[](const A&) {...}, [](const B&) {...}}, v)`.
template <class... F>
struct Cas : F... {
    using F::operator()...;
};
template <class... F>
Cas(F...) -> Cas<F...>;

}  // namespace strategies::commun::ordres
