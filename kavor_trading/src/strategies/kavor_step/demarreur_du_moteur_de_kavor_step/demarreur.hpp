#pragma once
// One session of the step strategy, from START to its end: settings, journal, engine, the live step
// EA folder, the folder watcher, then the loop (a 100 ms tick or a watcher notice per turn) until
// STOP (the step sends its own CLOSE_ALL and waits briefly for the basket to settle), the session
// objective or the session loss. No history is asked of the EA.
//
// Settings are read at the start and again at most every 2.5 s while the run goes on, so a saved
// step record reaches the running engine. Orders leave as tasks of their own through the
// run-guarded writer: none is written once the run is over.

#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "etat_moteur/engine_state.hpp"
#include "strategies/commun/commun.hpp"
#include "strategies/kavor_step/core/step_order.hpp"

namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step {

boost::asio::awaitable<void> demarrer_kavor_step(etat_moteur::Execution execution,
                                                 strategies::commun::ServicesStrategie services);

// The send task of one order (started per order, awaited by nobody): the write on the pool; a
// failure is logged at ERROR, an order of a run that is over at INFO.
boost::asio::awaitable<void> envoyer_ordre_step(etat_moteur::Execution execution, std::filesystem::path dossier,
                                                StepOrder ordre, strategies::commun::ServicesStrategie services);

}  // namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step
