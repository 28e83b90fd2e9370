#pragma once
// What the gold sniper's starter reads of the EA status `Kavor_sniper_status.json`.

#include <cstdint>
#include <optional>
#include <string>

#include "commun/json/valeur.hpp"
#include "strategies/commun/cote.hpp"

namespace strategies::gold_sniper::demarreur_du_moteur_de_goldsniper {

struct StatusSniper {
    std::string symbol = "XAUUSD";
    double bid = 0.0;
    double ask = 0.0;     // absent: 0.0
    double spread = 0.0;  // in points
    double point = 0.01;  // price of one point (XAUUSD's when the EA does not say)
    std::int64_t positions_total = 0;
    double profit = 0.0;
    double balance = 0.0;  // the account's; absent: 0.0 (unknown)
    // The side of the open position when the EA tells it ("BUY" or "SELL"; any other text: none).
    std::optional<strategies::commun::Cote> position_type;
};

// The EA's ask, else the bid plus the spread in points times the point.
double prix_ask(const StatusSniper& status);

// Keys of the top-level object; a key absent or of another type, or a top value that is not an
// object, gives the default. `positions_total` must be an integer in the signed 64-bit range.
StatusSniper lire_champs_status(const ::commun::json::Valeur& valeur);

// Why the status describes no market (the ask is the bid plus the spread); none when its values are
// possible.
std::optional<std::string> valeurs_impossibles(const StatusSniper& status);

}  // namespace strategies::gold_sniper::demarreur_du_moteur_de_goldsniper
