#pragma once
// One run of the gold sniper on the shared strategy run (`strategies::commun::RunStrategie`): each new
// EA status goes to the supervisor, its orders to the EA, until STOP. The starter gives the run its
// readers, the supervisor's tick, its texts and figures. Works from the gold-sniper settings copied
// from the engine state when the run starts.

#include <boost/asio/awaitable.hpp>

#include "etat_moteur/engine_state.hpp"
#include "strategies/commun/commun.hpp"

namespace strategies::gold_sniper::demarreur_du_moteur_de_goldsniper {

boost::asio::awaitable<void> demarrer_gold_sniper(etat_moteur::Execution execution,
                                                  strategies::commun::ServicesStrategie services);

}  // namespace strategies::gold_sniper::demarreur_du_moteur_de_goldsniper
