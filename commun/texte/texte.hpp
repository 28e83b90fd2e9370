#pragma once
// Public header of the text module: Unicode helpers (ICU), character-set conversion, debug forms,
// number formats.

#include "commun/texte/conversion.hpp"
#include "commun/texte/forme_debug.hpp"
#include "commun/texte/nombres.hpp"
#include "commun/texte/unicode.hpp"
