#pragma once
// The starters the engine runs, one per strategy kind. A kind without a starter yet is left empty:
// the router then logs that it cannot run it.

#include "aiguilleur_strategie/routeur.hpp"
#include "strategies/commun/services.hpp"

namespace aiguilleur_strategie {

TableDemarreurs demarreurs_du_moteur(const strategies::commun::ServicesStrategie& services);

}  // namespace aiguilleur_strategie
