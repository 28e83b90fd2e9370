#pragma once
// Public header of the EA text decoding module.

#include "decodeur_mt5/decodage_strict.hpp"
#include "decodeur_mt5/decode_mql5.hpp"
