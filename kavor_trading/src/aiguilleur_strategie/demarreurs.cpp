/*
 * Builds the table through which a strategy is launched without the launcher knowing its engine.
 * Filling it starts nothing: a slot holds a lambda, and the strategy's starter is reached when
 * that slot is called with an execution, which is moved on to the starter along with the services.
 * Four slots take just the execution; the grid slot also takes a folder.
 */
#include "aiguilleur_strategie/demarreurs.hpp"

#include "strategies/gold_sniper/demarreur_du_moteur_de_goldsniper/demarreur.hpp"
#include "strategies/kavor_scalper/demarreur_du_moteur_de_kavor_scalper/demarreur.hpp"
#include "strategies/kavor_step/demarreur_du_moteur_de_kavor_step/demarreur.hpp"
#include "strategies/smart_grid/orchestrator/tache_graphique.hpp"
#include "strategies/smc_blitz_scalper/demarreur_du_moteur_de_smc_blitz/run.hpp"

namespace aiguilleur_strategie {

// Each starter is a plain function in front of its coroutine: the run and the services are copied into
// the coroutine's own frame.
TableDemarreurs demarreurs_du_moteur(const strategies::commun::ServicesStrategie& services) {
    TableDemarreurs table;
    // services is captured by value because the table outlives this call: with a reference, a run
    // launched much later would depend on the caller's object still existing. The lambda hands its
    // copy on without moving from it, so the same slot can serve one run after another.
    table.gold_sniper = [services](etat_moteur::Execution execution) {
        return strategies::gold_sniper::demarreur_du_moteur_de_goldsniper::demarrer_gold_sniper(std::move(execution),
                                                                                                 services);
    };
    table.kavor_scalper = [services](etat_moteur::Execution execution) {
        return strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper::demarrer_kavor_scalper(std::move(execution),
                                                                                                       services);
    };
    table.smc_blitz = [services](etat_moteur::Execution execution) {
        return strategies::smc_blitz_scalper::demarreur_du_moteur_de_smc_blitz::demarrer_smc_blitz(std::move(execution),
                                                                                                   services);
    };
    table.kavor_step = [services](etat_moteur::Execution execution) {
        return strategies::kavor_step::demarreur_du_moteur_de_kavor_step::demarrer_kavor_step(std::move(execution),
                                                                                             services);
    };
    // The router does not call this slot itself but passes it to the multi-asset orchestrator,
    // hence the extra folder argument.
    table.smart_grid = [services](std::filesystem::path dossier, etat_moteur::Execution execution) {
        return strategies::smart_grid::orchestrator::tache_graphique_smartgrid(std::move(dossier), std::move(execution),
                                                                               services);
    };
    return table;
}

}  // namespace aiguilleur_strategie
