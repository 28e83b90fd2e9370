/*
 * Renders an order in two ways: a record-style text for the logs and the JSON object for the EA.
 * Both functions visit the variant with one handler per kind, so a kind added to it must be
 * handled in both before the code compiles. The JSON helpers write only keys and values; the
 * caller opens and closes the object around them.
 */
#include "strategies/gold_sniper/core/ordre_sniper.hpp"

#include <string_view>

#include "commun/json/ecrivain.hpp"
#include "commun/texte/forme_debug.hpp"
#include "commun/texte/nombres.hpp"

namespace strategies::gold_sniper::core {

namespace {

using strategies::commun::Cas;

std::string forme_entree(std::string_view nom, double volume, double target_profit, std::uint64_t req_id) {
    using ::commun::texte::debug_flottant;
    return ::commun::texte::FormeEnregistrement(nom)
        .champ("volume", debug_flottant(volume))
        .champ("target_profit", debug_flottant(target_profit))
        .champ("req_id", std::to_string(req_id))
        .texte();
}

// The calls themselves follow the ascending key order, so a new key has to be inserted at its
// place: "price" would go between "action" and "req_id".
void entree(::commun::json::Ecrivain& e, std::string_view action, double volume, double target_profit,
            std::uint64_t req_id, std::int64_t timestamp_s) {
    e.cle("action");
    e.chaine(action);
    e.cle("req_id");
    e.non_signe(req_id);
    e.cle("target_profit");
    e.flottant(target_profit);
    e.cle("timestamp");
    e.entier(timestamp_s);
    e.cle("volume");
    e.flottant(volume);
}

// Serves the orders that carry no volume of their own; the key is still written, as 0.0.
void sans_volume(::commun::json::Ecrivain& e, std::string_view action, std::int64_t timestamp_s) {
    e.cle("action");
    e.chaine(action);
    e.cle("timestamp");
    e.entier(timestamp_s);
    e.cle("volume");
    e.flottant(0.0);
}

}  // namespace

std::string forme_texte(const SniperOrder& ordre) {
    return std::visit(
        Cas{[](const Buy& o) { return forme_entree("Buy", o.volume, o.target_profit, o.req_id); },
            [](const Sell& o) { return forme_entree("Sell", o.volume, o.target_profit, o.req_id); },
            [](const CloseAll&) { return std::string("CloseAll"); },
            [](const CloseTicket& o) {
                return ::commun::texte::FormeEnregistrement("CloseTicket").champ("ticket", std::to_string(o.ticket)).texte();
            },
            [](const ExportHistory&) { return std::string("ExportHistory"); }},
        ordre);
}

std::string texte_commande_sniper(const SniperOrder& ordre, std::int64_t timestamp_s) {
    // The writer works on `texte` by reference, so the string must outlive it and is complete only
    // after `fin_objet`.
    std::string texte;
    ::commun::json::Ecrivain e(texte);
    e.debut_objet();
    std::visit(Cas{[&](const Buy& o) { entree(e, "BUY", o.volume, o.target_profit, o.req_id, timestamp_s); },
                   [&](const Sell& o) { entree(e, "SELL", o.volume, o.target_profit, o.req_id, timestamp_s); },
                   [&](const CloseAll&) { sans_volume(e, "CLOSE_ALL", timestamp_s); },
                   [&](const CloseTicket& o) {
                       // Written out here because this order has a ticket and no volume, which
                       // fits neither helper.
                       e.cle("action");
                       e.chaine("CLOSE_TICKET");
                       e.cle("ticket");
                       e.non_signe(o.ticket);
                       e.cle("timestamp");
                       e.entier(timestamp_s);
                   },
                   [&](const ExportHistory&) { sans_volume(e, "EXPORT_HISTORY", timestamp_s); }},
               ordre);
    e.fin_objet();
    return texte;
}

}  // namespace strategies::gold_sniper::core
