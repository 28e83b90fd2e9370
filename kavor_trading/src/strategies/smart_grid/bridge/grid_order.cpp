/*
 * Turns a grid order into the JSON text of its command. The action name comes from one visit of
 * the variant and the remaining keys from a second, so a new order kind has to be considered in
 * both.
 */
#include "strategies/smart_grid/bridge/grid_order.hpp"

#include "commun/json/ecrivain.hpp"

namespace strategies::smart_grid::bridge {

using strategies::commun::Cas;

// There is no catch-all, so an order kind without a name here does not compile. The views point at
// string literals and stay valid after the order is gone.
std::string_view action_commande(const GridOrder& ordre) {
    return std::visit(Cas{[](const ordres::Buy&) { return std::string_view("BUY"); },
                          [](const ordres::Sell&) { return std::string_view("SELL"); },
                          [](const ordres::CloseAll&) { return std::string_view("CLOSE_ALL"); },
                          [](const ordres::CloseTicket&) { return std::string_view("CLOSE_TICKET"); },
                          [](const ordres::ExportHistory&) { return std::string_view("EXPORT_HISTORY"); }},
                      ordre);
}

std::string texte_commande_grille(const GridOrder& ordre, std::int64_t timestamp) {
    std::string texte;
    ::commun::json::Ecrivain e(texte);
    e.debut_objet();
    e.cle("action");
    e.chaine(action_commande(ordre));
    // BUY and SELL carry the same keys.
    auto entree = [&](const auto& o) {
        e.cle("magic");
        e.non_signe(o.magic);
        e.cle("timestamp");
        e.entier(timestamp);
        e.cle("volume");
        e.flottant(o.volume);
    };
    // The generic lambda is chosen only where no exact overload exists. A new order kind would
    // therefore compile without a change here and be written with a volume of 0.0 and no magic.
    std::visit(Cas{[&](const ordres::Buy& o) { entree(o); }, [&](const ordres::Sell& o) { entree(o); },
                        [&](const ordres::CloseTicket& o) {
                            e.cle("ticket");
                            e.non_signe(o.ticket);
                            e.cle("timestamp");
                            e.entier(timestamp);
                        },
                        [&](const auto&) {  // CLOSE_ALL, EXPORT_HISTORY
                            e.cle("timestamp");
                            e.entier(timestamp);
                            e.cle("volume");
                            e.flottant(0.0);
                        }},
               ordre);
    e.fin_objet();
    return texte;
}

}  // namespace strategies::smart_grid::bridge
