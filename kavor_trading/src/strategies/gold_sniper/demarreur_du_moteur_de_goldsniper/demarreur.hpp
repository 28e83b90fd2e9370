#pragma once
// One run of the gold sniper: finds the EA's folder, asks for its candle history, watches the
// folder and, every 100 ms and at every change, feeds each new EA status to the supervisor, sends its
// orders and records the closed trades, until STOP. Works from the gold-sniper settings copied from
// the engine state when the run starts.

#include <boost/asio/awaitable.hpp>

#include "etat_moteur/engine_state.hpp"
#include "strategies/commun/commun.hpp"

namespace strategies::gold_sniper::demarreur_du_moteur_de_goldsniper {

boost::asio::awaitable<void> demarrer_gold_sniper(etat_moteur::Execution execution,
                                                  strategies::commun::ServicesStrategie services);

}  // namespace strategies::gold_sniper::demarreur_du_moteur_de_goldsniper
