/*
 * Simulates an EA on a clock passed in by the caller: a command waits in the slot, then changes
 * the position count and adds a dated entry to a history, from which the lagging status is read.
 * Times must not go backwards, since that reading relies on entries in time order.
 */
#include "banc_essai/ea_modele/ea_modele.hpp"

#include <algorithm>

namespace banc_essai {

using Genre = CommandeModele::Genre;

EaModele EaModele::au_hasard(std::mt19937_64& alea) {
    const Duree delai(std::uniform_int_distribution<int>(0, 2000)(alea));
    switch (std::uniform_int_distribution<int>(0, 2)(alea)) {
        case 0: return EaModele(Duree(std::uniform_int_distribution<int>(0, 2500)(alea)), delai);
        case 1: return EaModele(Duree(7000), delai);
        default: return EaModele(Duree(12000), delai, 3);
    }
}

void EaModele::envoyer(CommandeModele commande, Duree maintenant) {
    if (slot_ && slot_->commande.genre == Genre::fermeture_totale && commande.genre != Genre::fermeture_totale) {
        attente_.push_back(commande);
        return;
    }
    // A command replaced before the EA took it keeps the slot's count, as a renamed file does.
    const Duree arrivee = slot_ ? slot_->arrivee : maintenant;
    slot_ = Poste{commande, arrivee};
}

bool EaModele::ordre_du_moteur(CommandeModele commande, Duree maintenant) {
    if (fermeture_du_moteur_ && commande.genre != Genre::fermeture_totale) return false;
    if (commande.genre == Genre::fermeture_totale) fermeture_du_moteur_ = true;
    envoyer(commande, maintenant);
    return true;
}

std::int64_t EaModele::lire_status(Duree maintenant) {
    const std::int64_t vues = positions_vues(maintenant);
    if (vues == 0) fermeture_du_moteur_ = false;
    return vues;
}

void EaModele::avancer(Duree maintenant) {
    // A command moved up from the queue starts its wait at `maintenant`, so one is taken per call
    // unless the delay is 0, which drains the queue.
    while (slot_ && maintenant - slot_->arrivee >= delai_) {
        const CommandeModele prise = slot_->commande;
        slot_.reset();
        executer(prise, maintenant);
        if (!attente_.empty()) {
            slot_ = Poste{attente_.front(), maintenant};
            attente_.pop_front();
        }
    }
}

void EaModele::executer(const CommandeModele& commande, Duree maintenant) {
    if (commande.genre == Genre::ouverture) {
        // With `refus_un_sur_` at 3, openings 3, 6 and 9 are refused and leave the history
        // untouched; 0 skips the count and the modulo.
        if (refus_un_sur_ != 0 && ++ouvertures_prises_ % refus_un_sur_ == 0) {
            ++refus_;
            return;
        }
        positions_ += commande.positions;
    }
    if (commande.genre == Genre::fermeture_totale) {
        positions_ = 0;
        ++fermetures_prises_;
    }
    max_ = std::max(max_, positions_);
    historique_.emplace_back(maintenant, positions_);
}

// With a lag of 2000 ms and entries (0, 0), (500, 1), (3000, 0), a reading at 3000 gives 1: the
// last entry is too recent.
std::int64_t EaModele::positions_vues(Duree maintenant) const {
    std::int64_t vues = historique_.front().second;
    for (const auto& [a, n] : historique_) {
        if (maintenant - a < retard_) break;
        vues = n;
    }
    return vues;
}

}  // namespace banc_essai
