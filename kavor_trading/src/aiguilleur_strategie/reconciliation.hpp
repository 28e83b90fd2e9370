#pragma once
// Start-up pass over the baskets noted before the engine last stopped (a crash or a kill included): each
// one whose positions its EA now shows gone is written into the trade history, once, at the balance
// change since it opened; one that may still be open is named and left to the next START of its
// strategy, which takes it over or records it. Nothing is traded here.

#include <filesystem>

#include "commun/temps/horloge.hpp"

namespace aiguilleur_strategie {

// `chemin_db`: the trade history; the pending closes sit beside it.
void reconcilier_clotures(const std::filesystem::path& chemin_db, const commun::temps::Horloge& horloge);

}  // namespace aiguilleur_strategie
