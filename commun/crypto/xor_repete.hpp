#pragma once
// Repeating-key exclusive-or: byte i of the data combined with byte (i modulo key length) of the key.
// Not a cipher in any real sense; it is the transform of two stored file forms that must still be
// read and written: the settings file (24-byte key text) and the older vault form (32-byte key).
// Applying it twice with the same key gives the data back.

#include "commun/crypto/octets.hpp"

#include <span>
#include <string_view>

namespace commun::crypto {

// The key must not be empty (an empty key leaves the data unchanged).
Octets xor_repete(VueOctets donnees, VueOctets cle);
void xor_repete_en_place(std::span<std::uint8_t> donnees, VueOctets cle);

}  // namespace commun::crypto
