/*
 * Supervises the engine in an endless loop: while the shared state says it is not running, the
 * loop sleeps and polls again; once it runs, the strategy is resolved, an execution is tied to the
 * current generation and the matching starter is awaited to its end. Only one run is therefore in
 * progress per loop. The strategy name comes from the live configuration, then from the saved
 * parameters, then from a fixed default.
 */
#include "aiguilleur_strategie/routeur.hpp"

#include <exception>
#include <optional>
#include <string>

#include "commun/journal/journal.hpp"
#include "sauvegarde_parametre/parametres_sur_pool.hpp"

namespace aiguilleur_strategie {

namespace {

spdlog::logger& journal() {
    static const auto j = commun::journal::journal("kavor_trading::aiguilleur_strategie::routeur");
    return *j;
}

// Ending the execution matters as much as the log: without it the loop would find the engine still
// marked as running and try the same absent starter again.
boost::asio::awaitable<void> run_absent(StrategyKind kind, etat_moteur::Execution execution) {
    journal().error("❌ [AIGUILLEUR] Aucun moteur disponible pour la stratégie {} : démarrage annulé.", kind);
    co_await execution.terminer();
}

// The table and settings can be passed by reference because the calling loop owns them in its
// frame and awaits this coroutine to completion.
boost::asio::awaitable<void> lancer_run(StrategyKind kind, const TableDemarreurs& demarreurs,
                                        etat_moteur::Execution execution, const ReglagesAiguilleur& reglages) {
    if (kind == StrategyKind::SmartGrid) {
        if (!demarreurs.smart_grid) co_return co_await run_absent(kind, std::move(execution));
        co_return co_await strategies::smart_grid::orchestrator::executer_orchestrateur_multi_actifs(
            std::move(execution), demarreurs.smart_grid, reglages.orchestrateur);
    }
    // A pointer avoids copying the starter out of the table, and null marks a kind for which the
    // switch chose none.
    const Demarreur* demarreur = nullptr;
    switch (kind) {
        case StrategyKind::GoldSniper: demarreur = &demarreurs.gold_sniper; break;
        case StrategyKind::KavorScalper: demarreur = &demarreurs.kavor_scalper; break;
        case StrategyKind::RizOrodiVudered: demarreur = &demarreurs.smc_blitz; break;
        case StrategyKind::KavorStep: demarreur = &demarreurs.kavor_step; break;
        case StrategyKind::SmartGrid: break;
    }
    // Covers both a kind without a slot and a slot left empty; the pointer must be tested before
    // it is dereferenced.
    if (!demarreur || !*demarreur) co_return co_await run_absent(kind, std::move(execution));
    co_await (*demarreur)(std::move(execution));
}

}  // namespace

boost::asio::awaitable<StrategyKind> resoudre_strategie(const etat_moteur::EtatPartage& etat,
                                                        const ReglagesAiguilleur& reglages) {
    // The name is copied out so that the state access ends with the block below and is not held
    // while the parameters are loaded.
    std::optional<std::string> selection;
    {
        auto acces = co_await etat->lire();
        selection = acces->config.active_strategy;
    }
    // A name that matches no kind is not an error: it falls through to the saved parameters
    // exactly as an absent one does, and an unknown saved name falls through to the default.
    if (selection) {
        if (const auto kind = strategie_depuis_nom(*selection)) co_return *kind;
    }
    const auto parametres = co_await sauvegarde_parametre::charger_parametres_sur_pool(*reglages.pool, *reglages.environnement);
    if (const auto& sauvee = parametres.active_strategy) {
        if (const auto kind = strategie_depuis_nom(*sauvee)) co_return *kind;
    }
    co_return StrategyKind::KavorScalper;
}

namespace {

boost::asio::awaitable<void> boucle_aiguilleur(etat_moteur::EtatPartage etat, TableDemarreurs demarreurs,
                                               ReglagesAiguilleur reglages) {
    journal().info("🛤️  Aiguilleur de Stratégie démarré. Mode Veille Stricte Actif.");
    for (;;) {
        bool demarre = false;
        std::uint64_t generation = 0;
        {
            // The flag and the generation are read under one access so that they describe the same
            // start request.
            auto acces = co_await etat->lire();
            demarre = acces->engine_running;
            generation = acces->generation;
        }
        if (!demarre) {
            co_await reglages.minuterie->attendre(reglages.veille);
            continue;
        }
        const auto kind = co_await resoudre_strategie(etat, reglages);
        journal().info("🔀 Démarrage Moteur HFT pour : {}", kind);
        // Passed on as a copy, so this one remains usable for terminer after a failure.
        etat_moteur::Execution execution{etat, generation};
        // The failure is only flagged in the handler because C++ forbids co_await inside a catch
        // block. After a normal return terminer is not called here; the next turn simply rereads
        // the state.
        bool echec = false;
        try {
            co_await lancer_run(kind, demarreurs, execution, reglages);
        } catch (const std::exception& e) {
            journal().error("❌ [AIGUILLEUR] Le moteur {} s'est arrêté sur une erreur : {}", kind, e.what());
            echec = true;
        }
        // A run that failed has ended by itself: the engine goes back to idle.
        if (echec) co_await execution.terminer();
        journal().info("🛑 Moteur HFT arrêté. Retour au mode Veille Stricte.");
    }
}

}  // namespace

// A plain function in front of the coroutine: g++ 12 corrupts a braced or lambda argument handed
// straight to a coroutine, so the coroutine only ever receives moved values.
boost::asio::awaitable<void> executer_aiguilleur(etat_moteur::EtatPartage etat, TableDemarreurs demarreurs,
                                                 ReglagesAiguilleur reglages) {
    return boucle_aiguilleur(std::move(etat), std::move(demarreurs), std::move(reglages));
}

}  // namespace aiguilleur_strategie
