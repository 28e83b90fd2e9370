/*
 * Feeds one run's tracker of pending entries at each status read: it tells new content from a
 * re-read, adds what the command slot holds, and logs the entries the tracker gave up before
 * returning the result.
 */
#include "strategies/commun/entrees_du_run.hpp"

#include <utility>

#include "strategies/commun/ecriture_run.hpp"

namespace strategies::commun {

EntreesDuRun::EntreesDuRun(std::filesystem::path commande, std::string etiquette)
    : commande_(std::move(commande)), etiquette_(std::move(etiquette)) {}

SuiviEntrees EntreesDuRun::suivre(std::int64_t vues, std::uint64_t version, InstantMonotone maintenant,
                                  spdlog::logger& journal) {
    // The first read counts as new, since no version is held yet.
    const bool neuf = !version_ || *version_ != version;
    version_ = version;
    VueSlot vue;
    vue.status_neuf = neuf;
    // Looked at only while something is pending.
    if (entrees_.en_attente()) vue.commande_dans_le_slot = commande_dans_le_slot(commande_);
    SuiviEntrees suivi = entrees_.suivre(vues, vue, maintenant);
    signaler_entrees_abandonnees(journal, etiquette_, suivi.abandonnees);
    return suivi;
}

}  // namespace strategies::commun
