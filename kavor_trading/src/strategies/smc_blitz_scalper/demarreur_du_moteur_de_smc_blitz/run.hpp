#pragma once
// One session of the RER evazi doradur: settings, engine, EA folder search, history request, watcher,
// then a loop turn every 100 ms and at once on a watcher event: history files injected, the status
// read when it changed (or every 2.5 s), a thought line, closed baskets recorded in the trade
// history, the engine's order sent, the session's figures published. Ends when the run is over, or
// by itself (start flag cleared) when it cannot start.

#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "etat_moteur/engine_state.hpp"
#include "strategies/commun/commun.hpp"
#include "strategies/smc_blitz_scalper/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"

namespace strategies::smc_blitz_scalper::demarreur_du_moteur_de_smc_blitz {

boost::asio::awaitable<void> demarrer_smc_blitz(etat_moteur::Execution execution,
                                                strategies::commun::ServicesStrategie services);

// Sends one engine order; a failure is logged, not retried.
boost::asio::awaitable<void> envoyer_ordre_blitz(etat_moteur::Execution execution,
                                                 bridge::executeur_ordre_reel_sur_mt5::BlitzCommand commande,
                                                 strategies::commun::ServicesStrategie services);
// Asks the EA again for its history; logs nothing whatever the outcome.
boost::asio::awaitable<void> envoyer_ordre_blitz_silencieux(etat_moteur::Execution execution,
                                                            std::filesystem::path dossier,
                                                            strategies::commun::ServicesStrategie services);

}  // namespace strategies::smc_blitz_scalper::demarreur_du_moteur_de_smc_blitz
