#include "plateforme/systeme_hote.hpp"

namespace plateforme {

bool sous_wine() { return false; }

}  // namespace plateforme
