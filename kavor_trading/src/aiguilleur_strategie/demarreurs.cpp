#include "aiguilleur_strategie/demarreurs.hpp"

#include "strategies/gold_sniper/demarreur_du_moteur_de_goldsniper/demarreur.hpp"

namespace aiguilleur_strategie {

TableDemarreurs demarreurs_du_moteur(const strategies::commun::ServicesStrategie& services) {
    TableDemarreurs table;
    (void)services;
    table.gold_sniper = [services](etat_moteur::Execution execution) {
        return strategies::gold_sniper::demarreur_du_moteur_de_goldsniper::demarrer_gold_sniper(std::move(execution),
                                                                                                 services);
    };
    return table;
}

}  // namespace aiguilleur_strategie
