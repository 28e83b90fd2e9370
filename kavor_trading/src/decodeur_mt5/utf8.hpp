#pragma once
// UTF-8 helpers of the EA decoders.

#include <cstddef>
#include <string>
#include <string_view>

namespace decodeur_mt5 {

// Length of the longest valid UTF-8 prefix of `octets` (equal to its size when all is valid).
std::size_t prefixe_utf8_valide(std::string_view octets);

// Appends `octets` decoded as UTF-8, each maximal ill-formed subsequence replaced by one U+FFFD.
void ajouter_utf8_avec_remplacement(std::string& sortie, std::string_view octets);

// Appends one code point as UTF-8.
void ajouter_point_de_code(std::string& sortie, char32_t point);

}  // namespace decodeur_mt5
