#pragma once
// One session of the RER evazi doradur on the strategies' shared run: its status and history readers,
// its engine's tick, its texts and figures. Ends when the run is over, or by itself (start flag
// cleared) when it cannot start.

#include <boost/asio/awaitable.hpp>

#include "etat_moteur/engine_state.hpp"
#include "strategies/commun/commun.hpp"

namespace strategies::smc_blitz_scalper::demarreur_du_moteur_de_smc_blitz {

boost::asio::awaitable<void> demarrer_smc_blitz(etat_moteur::Execution execution,
                                                strategies::commun::ServicesStrategie services);

}  // namespace strategies::smc_blitz_scalper::demarreur_du_moteur_de_smc_blitz
