#include "aiguilleur_strategie/demarreurs.hpp"

#include "strategies/kavor_step/demarreur_du_moteur_de_kavor_step/demarreur.hpp"

namespace aiguilleur_strategie {

TableDemarreurs demarreurs_du_moteur(const strategies::commun::ServicesStrategie& services) {
    TableDemarreurs table;
    table.kavor_step = [services](etat_moteur::Execution e) {
        return strategies::kavor_step::demarreur_du_moteur_de_kavor_step::demarrer_kavor_step(std::move(e), services);
    };
    (void)services;
    return table;
}

}  // namespace aiguilleur_strategie
