#pragma once
// The router's names for the strategies it starts; the kind itself lives below the strategies.

#include "type_strategie/strategy_kind.hpp"

namespace aiguilleur_strategie {

using type_strategie::index_strategie;
using type_strategie::nom_strategie;
using type_strategie::strategie_depuis_nom;
using type_strategie::StrategyKind;
using type_strategie::toutes_les_strategies;

}  // namespace aiguilleur_strategie
