#include "strategies/commun/suivi_ordres.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace strategies::commun {

void EntreesEnAttente::noter(std::int64_t vues, std::int64_t demandees, InstantMonotone maintenant) {
    attendues_ = comptees(std::max<std::int64_t>(vues, 0)) + std::max<std::int64_t>(demandees, 0);
    depuis_ = maintenant;
}

std::int64_t EntreesEnAttente::suivre(std::int64_t vues, InstantMonotone maintenant) {
    if (depuis_ && (vues >= attendues_ || maintenant - *depuis_ >= delai)) oublier();
    return comptees(vues);
}

std::int64_t EntreesEnAttente::comptees(std::int64_t vues) const {
    return depuis_ ? std::max(vues, attendues_) : vues;
}

void EntreesEnAttente::oublier() {
    attendues_ = 0;
    depuis_.reset();
}

void FermetureEnAttente::noter(InstantMonotone maintenant) {
    if (!premier_envoi_) premier_envoi_ = maintenant;
    dernier_envoi_ = maintenant;
}

FermetureEnAttente::Suivi FermetureEnAttente::suivre(bool disparues, InstantMonotone maintenant) {
    if (!premier_envoi_) return Suivi::aucune;
    if (disparues) {
        oublier();
        return Suivi::confirmee;
    }
    if (maintenant - dernier_envoi_ < relance) return Suivi::en_attente;
    dernier_envoi_ = maintenant;
    return Suivi::a_renvoyer;
}

std::chrono::milliseconds FermetureEnAttente::depuis(InstantMonotone maintenant) const {
    if (!premier_envoi_) return std::chrono::milliseconds::zero();
    return std::chrono::duration_cast<std::chrono::milliseconds>(maintenant - *premier_envoi_);
}

void FermetureEnAttente::oublier() { premier_envoi_.reset(); }

std::string texte_renvoi_fermeture(std::string_view ordre, std::int64_t positions, std::chrono::milliseconds depuis) {
    return fmt::format("{} sans effet : {} position(s) encore ouverte(s) {:.1f}s après le premier envoi. Nouvel envoi de {}.",
                       ordre, positions, static_cast<double>(depuis.count()) / 1000.0, ordre);
}

}  // namespace strategies::commun
