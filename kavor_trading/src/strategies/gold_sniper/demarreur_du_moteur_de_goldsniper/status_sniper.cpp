/*
 * Turns the parsed JSON of an EA status into a StatusSniper, then tells whether its values could
 * describe a market. Reading itself reports no error: what cannot be used keeps a default, and
 * refusal is left to the value check run next on the result. That check and the order prices share
 * one rule for the ask, so an entry is priced on the ask that was checked.
 */
#include "strategies/gold_sniper/demarreur_du_moteur_de_goldsniper/status_sniper.hpp"

#include <limits>

#include "strategies/commun/garde_status.hpp"

namespace strategies::gold_sniper::demarreur_du_moteur_de_goldsniper {

namespace {

double nombre(const ::commun::json::Valeur& objet, const char* cle) {
    const auto it = objet.find(cle);
    return it != objet.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace

std::optional<std::string> valeurs_impossibles(const StatusSniper& s) {
    // The ask an entry would use: the EA's own when it gives one.
    strategies::commun::ControleValeurs controle;
    controle.cotation(s.bid, prix_ask(s))
        .positions("positions_total", static_cast<double>(s.positions_total))
        .montant("profit", s.profit);
    return controle.motif();
}

StatusSniper lire_champs_status(const ::commun::json::Valeur& valeur) {
    StatusSniper s;
    if (!valeur.is_object()) return s;
    if (const auto it = valeur.find("symbol"); it != valeur.end() && it->is_string()) s.symbol = it->get<std::string>();
    s.bid = nombre(valeur, "bid");
    s.ask = nombre(valeur, "ask");
    s.spread = nombre(valeur, "spread");
    // A zero or negative point keeps 0.01; with a zero point the computed ask would equal the bid
    // whatever the spread.
    if (const double point = nombre(valeur, "point"); point > 0.0) s.point = point;
    s.profit = nombre(valeur, "profit");
    s.balance = nombre(valeur, "balance");
    if (const auto it = valeur.find("positions_total"); it != valeur.end()) {
        // The unsigned branch compares before it casts, so a count above the signed maximum leaves
        // 0 instead of wrapping to a negative.
        if (it->is_number_integer() && !it->is_number_unsigned()) s.positions_total = it->get<std::int64_t>();
        else if (it->is_number_unsigned() &&
                 it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            s.positions_total = static_cast<std::int64_t>(it->get<std::uint64_t>());
    }
    if (const auto it = valeur.find("position_type"); it != valeur.end() && it->is_string())
        s.position_type = strategies::commun::lire_cote(it->get<std::string>());
    return s;
}

double prix_ask(const StatusSniper& status) {
    // Without an ask, bid 2400.00, spread 25 and point 0.01 give 2400.25.
    return status.ask > 0.0 ? status.ask : status.bid + status.spread * status.point;
}

}  // namespace strategies::gold_sniper::demarreur_du_moteur_de_goldsniper
