#pragma once
// A decision written once for both sides still speaks each side's own words: where the buy's line
// and the sell's differ beyond the side's name, both texts stand side by side in the code, each
// checked against the same figures at compile time.

#include <string>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

namespace strategies::commun {

template <typename... T>
std::string texte_du_cote(bool achat, fmt::format_string<T...> texte_achat, fmt::format_string<T...> texte_vente,
                          T&&... valeurs) {
    return fmt::format(achat ? texte_achat : texte_vente, std::forward<T>(valeurs)...);
}

// Formatted only when the level is on: some of these lines are written on every status.
template <typename... T>
void journal_du_cote(spdlog::logger& journal, spdlog::level::level_enum niveau, bool achat,
                     fmt::format_string<T...> texte_achat, fmt::format_string<T...> texte_vente, T&&... valeurs) {
    journal.log(niveau, achat ? texte_achat : texte_vente, std::forward<T>(valeurs)...);
}

}  // namespace strategies::commun
