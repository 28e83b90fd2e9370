/*
 * Ties the shared run-guarded command write to the grid's file names and JSON text. The awaited
 * entry point passes its arguments to a coroutine, which packs the blocking write into a job and
 * hands that job to the shared wait for a free slot.
 */
#include "strategies/smart_grid/bridge/writer.hpp"

#include <chrono>
#include <system_error>

#include "bridge/commande.hpp"
#include "commun/execution/pool.hpp"

namespace strategies::smart_grid::bridge {

ResultatEcriture write_grid_command_file(const etat_moteur::Execution& execution, const std::filesystem::path& dossier,
                                         const GridOrder& ordre, const ::commun::temps::Horloge& horloge) {
    const auto noms = ::bridge::fichier_commande(type_strategie::StrategyKind::SmartGrid);
    // The text is passed as a function so that the clock is read when the text is built, not when
    // the order was decided. It captures by reference and must not outlive this call.
    const std::function<std::string()> construire = [&] {
        // Whole seconds since the clock's epoch; the fraction is dropped, so 12.9 s gives 12.
        const auto secondes =
            std::chrono::duration_cast<std::chrono::seconds>(horloge.maintenant_utc().time_since_epoch()).count();
        return texte_commande_grille(ordre, static_cast<std::int64_t>(secondes));
    };
    // The system's text alone, nothing added.
    return strategies::commun::ecrire_commande_du_run(execution, dossier, noms, construire,
                                                      strategies::commun::texte_systeme_seul);
}

namespace {

// Parameters are taken by value so that the coroutine frame owns them across suspension.
boost::asio::awaitable<ResultatEcriture> ecrire(etat_moteur::Execution execution,
                                               strategies::commun::ServicesStrategie services,
                                               std::filesystem::path dossier, GridOrder ordre) {
    // Only the pointer goes into the job, so the clock must outlive it.
    const ::commun::temps::Horloge* horloge = services.horloge;
    // The action name and the folder copy must be taken before the lambda below moves the order
    // and the folder away.
    std::string quoi(action_commande(ordre));
    std::filesystem::path dossier_ordre = dossier;
    // The job owns its run, folder and order and moves none of them out when called, so it can be
    // run again with the same order.
    strategies::commun::TentativeEcriture travail = [execution = std::move(execution), dossier = std::move(dossier),
                                                     ordre = std::move(ordre), horloge] {
        return write_grid_command_file(execution, dossier, ordre, *horloge);
    };
    co_return co_await strategies::commun::ecrire_quand_le_slot_est_libre(services, std::move(quoi),
                                                                          std::move(dossier_ordre), std::move(travail));
}

}  // namespace

// A plain function in front of the coroutine: its arguments reach it moved, never as temporaries.
boost::asio::awaitable<ResultatEcriture> write_grid_command(etat_moteur::Execution execution,
                                                            strategies::commun::ServicesStrategie services,
                                                            std::filesystem::path dossier, GridOrder ordre) {
    return ecrire(std::move(execution), std::move(services), std::move(dossier), std::move(ordre));
}

}  // namespace strategies::smart_grid::bridge
