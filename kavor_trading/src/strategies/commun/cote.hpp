#pragma once
// The side of a position or an order. Decisions carry this; "BUY" and "SELL" are only how the EA's
// files and the trade history write it.

#include <optional>
#include <string_view>

namespace strategies::commun {

enum class Cote { achat, vente };

constexpr std::string_view texte_cote(Cote cote) { return cote == Cote::achat ? "BUY" : "SELL"; }

// "BUY" or "SELL" as the EA writes them; none for anything else.
constexpr std::optional<Cote> lire_cote(std::string_view texte) {
    if (texte == "BUY") return Cote::achat;
    if (texte == "SELL") return Cote::vente;
    return std::nullopt;
}

constexpr Cote cote_oppose(Cote cote) { return cote == Cote::achat ? Cote::vente : Cote::achat; }

}  // namespace strategies::commun
