/*
 * Forwards a chart's folder, run and services to the smart-grid starter. It is no coroutine
 * itself: the starter's awaitable is handed back directly, its arguments already moved in.
 */
#include "strategies/smart_grid/orchestrator/tache_graphique.hpp"

#include "strategies/smart_grid/demarreur_du_moteur_de_smartgrid/demarreur.hpp"

namespace strategies::smart_grid::orchestrator {

boost::asio::awaitable<void> tache_graphique_smartgrid(std::filesystem::path dossier, etat_moteur::Execution execution,
                                                       strategies::commun::ServicesStrategie services) {
    return demarreur::demarrer_smart_grid(std::move(dossier), std::move(execution), std::move(services));
}

}  // namespace strategies::smart_grid::orchestrator
