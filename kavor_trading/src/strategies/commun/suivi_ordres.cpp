/*
 * Keeps count of positions asked for but not yet shown, and times the resending of a close.
 * Opening orders queue oldest first, each with the running total of positions at which it counts
 * as done; every status read goes through suivre, which removes fulfilled orders, dates the taking
 * of the others and gives up stale ones. A pending close is just its first and latest send times
 * plus a resend count. The logging functions hold no state and rely on what suivre returned.
 */
#include "strategies/commun/suivi_ordres.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/logger.h>

namespace strategies::commun {

namespace {

double secondes(std::chrono::milliseconds duree) { return static_cast<double>(duree.count()) / 1000.0; }

}  // namespace

std::uint64_t EntreesEnAttente::noter(std::int64_t vues, std::int64_t demandees, std::string ordre,
                                      InstantMonotone maintenant) {
    (void)maintenant;
    const std::int64_t positions = std::max<std::int64_t>(demandees, 0);
    // Building on comptees, not on the raw count, stacks orders sent before any status catches up:
    // with 2 shown, an order for 3 expects 5, and a following order for 1 expects 6. Totals
    // therefore never decrease along the queue, so suivre need only test the front and comptees
    // only read the back.
    const std::int64_t attendues = comptees(std::max<std::int64_t>(vues, 0)) + positions;
    ordres_.push_back(Ordre{prochain_, std::move(ordre), positions, attendues, std::nullopt, std::nullopt});
    return prochain_++;
}

SuiviEntrees EntreesEnAttente::suivre(std::int64_t vues, const VueSlot& vue, InstantMonotone maintenant) {
    SuiviEntrees suivi;
    while (!ordres_.empty() && vues >= ordres_.front().attendues) ordres_.pop_front();
    if (!ordres_.empty()) {
        // The slot holds one command, the last one written: only the newest order can still be in it.
        if (vue.commande_dans_le_slot) {
            // While its command sits in the slot, the newest order has no running clock, so
            // waiting there never leads to a drop.
            ordres_.back().prise.reset();
            ordres_.back().premier_neuf.reset();
        }
        for (Ordre& o : ordres_) {
            if (!vue.commande_dans_le_slot || &o != &ordres_.back()) {
                // Older orders are marked taken even when the slot is occupied, since a later
                // command has replaced theirs.
                if (!o.prise) o.prise = maintenant;
            }
            // The delay runs from the first new status after the take, not from the take itself,
            // so an EA that stops writing cannot use it up.
            if (o.prise && vue.status_neuf && !o.premier_neuf) o.premier_neuf = maintenant;
        }
    }
    // Oldest first: an order taken and not shown after `sans_effet` of new statuses never will be.
    while (!ordres_.empty() && vue.status_neuf && ordres_.front().premier_neuf &&
           maintenant - *ordres_.front().premier_neuf >= sans_effet) {
        const Ordre abandon = std::move(ordres_.front());
        ordres_.pop_front();
        // Later totals included the dropped positions. With 2 shown and totals 5 and 6, dropping
        // the order for 3 brings the second down to 3; left at 6, it could not be met by its own
        // position. This may also make it fulfilled already, hence the second removal loop below.
        for (Ordre& o : ordres_) o.attendues -= abandon.positions;
        suivi.abandonnees.push_back(EntreeAbandonnee{abandon.numero, abandon.libelle, abandon.positions});
    }
    while (!ordres_.empty() && vues >= ordres_.front().attendues) ordres_.pop_front();
    suivi.comptees = comptees(vues);
    return suivi;
}

std::int64_t EntreesEnAttente::comptees(std::int64_t vues) const {
    return ordres_.empty() ? vues : std::max(vues, ordres_.back().attendues);
}

void signaler_entrees_abandonnees(spdlog::logger& journal, std::string_view etiquette,
                                  const std::vector<EntreeAbandonnee>& abandonnees) {
    for (const EntreeAbandonnee& a : abandonnees) {
        journal.warn("⚠️ {} {} pris par l'EA sans effet : aucune des {} position(s) demandée(s) n'apparaît après {} s "
                     "de status. Ordre abandonné, il ne compte plus dans le panier.",
                     etiquette, a.ordre, a.positions,
                     std::chrono::duration_cast<std::chrono::seconds>(EntreesEnAttente::sans_effet).count());
    }
}

void FermetureEnAttente::noter(InstantMonotone maintenant) {
    // Noting again while a close is pending keeps the first send time and the resend count, and
    // only postpones the next resend.
    if (!premier_envoi_) {
        premier_envoi_ = maintenant;
        renvois_ = 0;
    }
    dernier_envoi_ = maintenant;
}

FermetureEnAttente::Suivi FermetureEnAttente::suivre(bool disparues, InstantMonotone maintenant) {
    if (!premier_envoi_) return Suivi::aucune;
    if (disparues) {
        // Must be measured before oublier, because depuis returns zero once the first send time is
        // cleared.
        duree_confirmee_ = depuis(maintenant);
        oublier();
        return Suivi::confirmee;
    }
    if (maintenant - dernier_envoi_ < relance) return Suivi::en_attente;
    // The resend is dated and counted here, so the caller does not have to call noter for it.
    dernier_envoi_ = maintenant;
    ++renvois_;
    return Suivi::a_renvoyer;
}

std::chrono::milliseconds FermetureEnAttente::depuis(InstantMonotone maintenant) const {
    if (!premier_envoi_) return std::chrono::milliseconds::zero();
    return std::chrono::duration_cast<std::chrono::milliseconds>(maintenant - *premier_envoi_);
}

// The resend count and confirmed duration survive, because signaler_fermeture reads them after the
// confirmation.
void FermetureEnAttente::oublier() { premier_envoi_.reset(); }

std::string texte_renvoi_fermeture(std::string_view ordre, std::int64_t positions, std::chrono::milliseconds depuis) {
    return fmt::format("{} sans effet : {} position(s) encore ouverte(s) {:.1f}s après le premier envoi. Nouvel envoi de {}.",
                       ordre, positions, secondes(depuis), ordre);
}

void signaler_renvoi(spdlog::logger& journal, std::string_view avertissement, std::uint64_t renvois) {
    if (renvois != 1) return;
    journal.warn("{} Renvoi toutes les {} s jusqu'à la fermeture, sans autre ligne.", avertissement,
                 std::chrono::duration_cast<std::chrono::seconds>(FermetureEnAttente::relance).count());
}

void signaler_fin_des_renvois(spdlog::logger& journal, std::string_view etiquette, std::string_view ordre,
                              std::uint64_t renvois, std::chrono::milliseconds depuis_premier_envoi) {
    if (renvois == 0) return;
    journal.info("✅ {} {} exécuté : positions fermées {:.1f}s après le premier envoi, après {} nouvel(s) envoi(s).",
                 etiquette, ordre, secondes(depuis_premier_envoi), renvois);
}

void signaler_fermeture(spdlog::logger& journal, std::string_view etiquette, std::string_view ordre,
                        FermetureEnAttente::Suivi suivi, const FermetureEnAttente& fermeture, std::int64_t positions,
                        InstantMonotone maintenant) {
    using Suivi = FermetureEnAttente::Suivi;
    if (suivi == Suivi::a_renvoyer) {
        signaler_renvoi(journal,
                        fmt::format("⚠️ {} {}", etiquette,
                                    texte_renvoi_fermeture(ordre, positions, fermeture.depuis(maintenant))),
                        fermeture.renvois());
    } else if (suivi == Suivi::confirmee) {
        signaler_fin_des_renvois(journal, etiquette, ordre, fermeture.renvois(), fermeture.duree_confirmee());
    }
}

}  // namespace strategies::commun
