#pragma once
// The body of the task the multi-chart orchestrator starts for one smart-grid chart folder.

#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "etat_moteur/engine_state.hpp"
#include "strategies/commun/commun.hpp"

namespace strategies::smart_grid::orchestrator {

// Runs the chart's starter to its end (shortly after the run is over).
boost::asio::awaitable<void> tache_graphique_smartgrid(std::filesystem::path dossier, etat_moteur::Execution execution,
                                                       strategies::commun::ServicesStrategie services);

}  // namespace strategies::smart_grid::orchestrator
