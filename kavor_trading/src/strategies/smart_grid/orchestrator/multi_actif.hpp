#pragma once
// The smart grid's multi-chart orchestrator: while its run lasts, starts one chart task per live EA
// folder under the `Indice` kind folder, and one more for a folder that comes alive later. A chart
// task that ends while the run lasts is started again at the next scan when its folder is still live.
// When the run ends (STOP, or a later START), it waits for its chart tasks to end and returns.

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "bridge/dossiers_echange.hpp"
#include "commun/execution/minuterie.hpp"
#include "etat_moteur/engine_state.hpp"

namespace strategies::smart_grid::orchestrator {

// One chart task: the chart folder's full path and the run it belongs to. It ends by itself once
// the run is over and never changes the start flag.
using DemarreurGraphique =
    std::function<boost::asio::awaitable<void>(std::filesystem::path dossier, etat_moteur::Execution execution)>;

struct ReglagesOrchestrateur {
    ::commun::execution::Minuterie* minuterie = &::commun::execution::minuterie_systeme();
    std::chrono::nanoseconds balayage = std::chrono::seconds(2);
    // The live EA folders of every kind (the bridge's by default), less the ones the predicate names:
    // charts whose task runs, and folders that are no chart, need no look at their status.
    std::function<std::vector<std::filesystem::path>(const ::bridge::DossierAPasser& passer)> lister_dossiers;
    // Where the listing runs when set: it reads the chart folders (a 1,000-chart folder takes
    // milliseconds), and the runtime thread that would run it is the one running the chart tasks.
    // Unset: inline.
    boost::asio::thread_pool* pool = nullptr;
};

boost::asio::awaitable<void> executer_orchestrateur_multi_actifs(etat_moteur::Execution execution,
                                                                 DemarreurGraphique demarreur,
                                                                 ReglagesOrchestrateur reglages = {});

}  // namespace strategies::smart_grid::orchestrator
