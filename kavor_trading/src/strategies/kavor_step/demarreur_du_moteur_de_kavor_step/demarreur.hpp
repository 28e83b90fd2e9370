#pragma once
// One session of the step strategy on the strategies' shared run, from START to its end: settings,
// journal and engine, then the run (the live step EA folder, the watcher, the loop) with the step's
// own pieces: no handshake and no history (the engine starts once the folder is connected), its
// status reader, its engine's tick, its texts and figures, the session journal, and at STOP its own
// CLOSE_ALL and the settled balance as the session's result.
//
// Settings are read at the start and again with every thought line (at most every 2.5 s), so a saved
// step record reaches the running engine.

#include <boost/asio/awaitable.hpp>

#include "etat_moteur/engine_state.hpp"
#include "strategies/commun/commun.hpp"

namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step {

boost::asio::awaitable<void> demarrer_kavor_step(etat_moteur::Execution execution,
                                                 strategies::commun::ServicesStrategie services);

}  // namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step
