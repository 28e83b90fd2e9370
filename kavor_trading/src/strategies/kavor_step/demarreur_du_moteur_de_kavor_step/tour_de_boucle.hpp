#pragma once
// The step's pure pieces of a loop turn: the explanation of an order, what an order does to the run's
// books, and the trades a closed basket or a cashed-in leg records.

#include <cstdint>
#include <string>

#include "bridge/enregistrements_scalper.hpp"
#include "commun/temps/horloge.hpp"
#include "db/records.hpp"
#include "strategies/commun/panier.hpp"
#include "strategies/commun/run.hpp"
#include "strategies/kavor_step/core/step_order.hpp"

namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step {

// The last opening order (Buy or Sell) of the run, as the basket's record tells it.
struct DerniereOuverture {
    std::uint64_t nombre = 1;
    double volume = 0.0;  // the settings' lot until the first order

    // A Buy or a Sell gives its count and volume; other orders change nothing.
    void noter(const StepOrder& ordre);
};

// The journal and log explanation of `ordre` given the status it was decided on (the leg profits of
// a leg cash-in come from the status).
std::string explication_ordre(const StepOrder& ordre, const ::bridge::scalper::ScalperStatus& status);

// A Buy or a Sell opens its `count` positions at the status's ask (Buy) or bid (Sell); a CloseAll, sent
// again or not, closes the basket; leg closes and the rest change nothing in the run's books.
strategies::commun::FaitsOrdre faits_ordre(const StepOrder& ordre, const ::bridge::scalper::ScalperStatus& status);

// The basket as the run would record it now (`figures.profit`: the last floating profit seen).
kavor_trading::db::ClosedTrade trade_panier(const strategies::commun::FiguresTrade& figures,
                                            const DerniereOuverture& derniere);

// The leg a CloseBuy (`achat`) or CloseSell cashes in, from the status it was decided on; a leg no
// order of this run opened started with the loop (`debut_boucle`).
kavor_trading::db::ClosedTrade trade_jambe(bool achat, const strategies::commun::SuiviPanier& panier,
                                           ::commun::temps::InstantMonotone debut_boucle,
                                           const ::bridge::scalper::ScalperStatus& status, double lot_size,
                                           ::commun::temps::InstantMonotone maintenant);

}  // namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step
