/*
 * XORs data with a key that starts over when it runs out, either in place or on a copy.
 */
#include "commun/crypto/xor_repete.hpp"

namespace commun::crypto {

void xor_repete_en_place(std::span<std::uint8_t> donnees, VueOctets cle) {
    // Without this return, cle[0] would be read out of range.
    if (cle.empty()) return;
    for (std::size_t i = 0, j = 0; i < donnees.size(); ++i) {
        donnees[i] ^= cle[j];
        if (++j == cle.size()) j = 0;
    }
}

Octets xor_repete(VueOctets donnees, VueOctets cle) {
    Octets sortie(donnees.begin(), donnees.end());
    xor_repete_en_place(sortie, cle);
    return sortie;
}

}  // namespace commun::crypto
