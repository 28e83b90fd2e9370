#pragma once
// One session of the scalper strategy on the strategies' shared run: its session journal, its status
// and start-up history readers, its engine's tick, its texts and figures. Ends on STOP (or a later
// START), when the session objective guard has stopped the session, or by itself (start flag cleared)
// when it cannot start.

#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "etat_moteur/engine_state.hpp"
#include "strategies/commun/commun.hpp"
#include "strategies/kavor_scalper/core/scalper_order.hpp"

namespace strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper {

boost::asio::awaitable<void> demarrer_kavor_scalper(etat_moteur::Execution execution,
                                                    strategies::commun::ServicesStrategie services);

// How the loop wakes up. The engine takes the watcher's notices; without them the loop only polls on
// its 100 ms interval.
struct ReglagesBoucle {
    bool notices = true;
};
boost::asio::awaitable<void> demarrer_kavor_scalper(etat_moteur::Execution execution,
                                                    strategies::commun::ServicesStrategie services,
                                                    ReglagesBoucle reglages);

// The short task spawned for each order of the loop (never awaited): writes it and logs a failure at
// ERROR, an order dropped because the run is over at INFO.
boost::asio::awaitable<void> envoyer_ordre_scalper(strategies::kavor_scalper::core::ScalperOrder ordre,
                                                   std::filesystem::path dossier, etat_moteur::Execution execution,
                                                   strategies::commun::ServicesStrategie services);

}  // namespace strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper
