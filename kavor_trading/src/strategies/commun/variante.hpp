#pragma once
// One value among a few kinds, as the strategies' orders and decisions are: the kinds are asked with
// `est<K>()` and read with `si<K>()`, and visits are written with `Cas`.

#include <concepts>
#include <utility>
#include <variant>

namespace strategies::commun {

template <class... T>
struct Variante {
    std::variant<T...> valeur;

    template <class K>
        requires(std::same_as<K, T> || ...)
    Variante(K v) : valeur(std::move(v)) {}  // NOLINT: a value of one kind is a value

    template <class K>
    bool est() const {
        return std::holds_alternative<K>(valeur);
    }
    template <class K>
    const K* si() const {
        return std::get_if<K>(&valeur);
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

}  // namespace strategies::commun
