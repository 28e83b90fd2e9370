/*
 * Stateless conversions between the grid's enums and text: unknown mode text falls back to a
 * default instead of failing, and the optional form builds on the plain side text.
 */
#include "strategies/smart_grid/core/types.hpp"

namespace strategies::smart_grid::core {

std::string_view texte_side(OrderSide side) { return side == OrderSide::Buy ? "Buy" : "Sell"; }

ModeGrille lire_mode_grille(std::string_view trading_mode) {
    return trading_mode == "mitraillette" ? ModeGrille::mitraillette : ModeGrille::oscillateur;
}

std::string texte_side_optionnel(const std::optional<OrderSide>& side) {
    if (!side) return "None";
    // The view is copied into a string first, since `+` cannot join a literal to a string_view.
    return "Some(" + std::string(texte_side(*side)) + ")";
}

}  // namespace strategies::smart_grid::core
