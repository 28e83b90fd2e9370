#include "aiguilleur_strategie/demarreurs.hpp"

namespace aiguilleur_strategie {

TableDemarreurs demarreurs_du_moteur() { return TableDemarreurs{}; }

}  // namespace aiguilleur_strategie
