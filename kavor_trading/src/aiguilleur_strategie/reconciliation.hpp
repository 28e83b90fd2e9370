#pragma once
// Start-up pass over the baskets whose close was sent before the engine last stopped (a crash or a
// kill included): each one its EA now shows closed is written into the trade history, once; one still
// open is named in a WARN and left to the next START of its strategy, which takes it over. Nothing is
// traded here.

#include <filesystem>

#include "commun/temps/horloge.hpp"

namespace aiguilleur_strategie {

// `chemin_db`: the trade history; the pending closes sit beside it.
void reconcilier_clotures(const std::filesystem::path& chemin_db, const commun::temps::Horloge& horloge);

}  // namespace aiguilleur_strategie
