#pragma once
// Hexadecimal text: two digits per byte, high nibble first, no separator.

#include <expected>
#include <string>
#include <string_view>

#include "commun/crypto/octets.hpp"

namespace commun::crypto {

// Lower-case digits ("0"-"9", "a"-"f").
std::string hexa_minuscules(VueOctets octets);
// Upper-case digits ("0"-"9", "A"-"F").
std::string hexa_majuscules(VueOctets octets);

// Strict decoding: even length, only 0-9, a-f, A-F (either case, also mixed within a pair); nothing
// else, not even white space. An empty text gives no bytes. The error says what and where (position
// from 0 of the first bad character).
std::expected<Octets, std::string> decoder_hexa(std::string_view texte);

}  // namespace commun::crypto
