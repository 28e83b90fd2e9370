#pragma once
// The strategy router: polls the start flag while the engine is idle; when START has set it,
// resolves the strategy (engine selection, else saved selection, else the scalper), awaits that
// strategy's run and goes back to idle. The smart grid runs under the multi-chart orchestrator.
//
// The starters come from a table, one per kind. A kind whose starter is missing gets a run that logs
// one ERROR naming the kind and ends, clearing the start flag.

#include <chrono>
#include <functional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "aiguilleur_strategie/strategy_kind.hpp"
#include "commun/execution/minuterie.hpp"
#include "etat_moteur/engine_state.hpp"
#include "plateforme/environnement.hpp"
#include "strategies/smart_grid/orchestrator/multi_actif.hpp"

namespace aiguilleur_strategie {

// One strategy run; returns when the run is over (after STOP, a later START, or by itself, in which
// case it has cleared the start flag through `Execution::terminer`).
using Demarreur = std::function<boost::asio::awaitable<void>(etat_moteur::Execution execution)>;

struct TableDemarreurs {
    Demarreur gold_sniper;
    Demarreur kavor_scalper;
    Demarreur smc_blitz;
    Demarreur kavor_step;
    // Smart grid: one chart task per chart folder, started by the orchestrator.
    strategies::smart_grid::orchestrator::DemarreurGraphique smart_grid;
};

struct ReglagesAiguilleur {
    // The saved selection is read there (required).
    boost::asio::thread_pool* pool = nullptr;
    // Where the settings file is found and its key read.
    const plateforme::Environnement* environnement = &plateforme::environnement_systeme();
    commun::execution::Minuterie* minuterie = &commun::execution::minuterie_systeme();
    std::chrono::nanoseconds veille = std::chrono::milliseconds(500);
    strategies::smart_grid::orchestrator::ReglagesOrchestrateur orchestrateur;
};

// Engine selection, else saved selection (read on `reglages.pool`), else KavorScalper.
boost::asio::awaitable<StrategyKind> resoudre_strategie(const etat_moteur::EtatPartage& etat,
                                                        const ReglagesAiguilleur& reglages);

// Router task body; never returns.
boost::asio::awaitable<void> executer_aiguilleur(etat_moteur::EtatPartage etat, TableDemarreurs demarreurs,
                                                 ReglagesAiguilleur reglages = {});

}  // namespace aiguilleur_strategie
