#pragma once
// What one loop turn of the step starter keeps between turns, and the pure pieces of a turn: the explanation of an order, the trades a closed basket or a
// cashed-in leg records.

#include <cstdint>
#include <filesystem>
#include <string>

#include "bridge/enregistrements_scalper.hpp"
#include "commun/temps/horloge.hpp"
#include "db/records.hpp"
#include "plateforme/surveillance_dossier.hpp"
#include "strategies/commun/panier.hpp"
#include "strategies/kavor_step/core/step_order.hpp"

namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step {

struct VariablesBoucle {
    // Last thought line; also the clock of the periodic reading and of the settings reload.
    ::commun::temps::InstantMonotone derniere_pensee{};
    std::int32_t positions_precedentes = 0;
    // Start of the loop: the start of a basket that no order of this run opened.
    ::commun::temps::InstantMonotone debut_boucle{};
    // The basket: its opening orders, per leg.
    strategies::commun::SuiviPanier panier;
    std::uint64_t dernier_nombre = 1;
    double dernier_volume = 0.0;
    double dernier_profit_flottant = 0.0;
    bool panier_enregistre = false;

    static VariablesBoucle au_depart(::commun::temps::InstantMonotone maintenant, double lot_size);
};

// The journal and log explanation of `ordre` given the status it was decided on (the leg profits of
// a leg cash-in come from the status).
std::string explication_ordre(const StepOrder& ordre, const ::bridge::scalper::ScalperStatus& status);

// A Buy or a Sell opens (the first one) or reinforces the basket: its leg gets the order's positions at
// the status's ask (Buy) or bid (Sell), the count and volume are kept, and the basket is to be
// recorded again. Other orders change nothing. `numero_en_vol`: the order's number among the entries in flight.
void noter_ordre(VariablesBoucle& variables, const StepOrder& ordre, const ::bridge::scalper::ScalperStatus& status,
                 ::commun::temps::InstantMonotone maintenant, std::int64_t maintenant_utc_ms = 0,
                 std::uint64_t numero_en_vol = 0);

// The basket whose positions have just fallen to 0 (profit: the last floating profit seen).
kavor_trading::db::ClosedTrade trade_panier(const VariablesBoucle& variables,
                                            const ::bridge::scalper::ScalperStatus& status,
                                            ::commun::temps::InstantMonotone maintenant);

// The leg a CloseBuy (`achat`) or CloseSell cashes in, from the status it was decided on.
kavor_trading::db::ClosedTrade trade_jambe(bool achat, const VariablesBoucle& variables,
                                           const ::bridge::scalper::ScalperStatus& status, double lot_size,
                                           ::commun::temps::InstantMonotone maintenant);

}  // namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step
