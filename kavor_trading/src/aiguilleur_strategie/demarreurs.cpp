#include "aiguilleur_strategie/demarreurs.hpp"

namespace aiguilleur_strategie {

TableDemarreurs demarreurs_du_moteur(const strategies::commun::ServicesStrategie& services) {
    TableDemarreurs table;
    (void)services;
    return table;
}

}  // namespace aiguilleur_strategie
