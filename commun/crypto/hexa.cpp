/*
 * Converts bytes to hexadecimal text and back. The two encoders share one routine and differ only
 * in the digit table they pass; the decoder stops at the first bad character and returns no
 * partial result.
 */
#include "commun/crypto/hexa.hpp"

#include <fmt/format.h>

namespace commun::crypto {

namespace {

std::string encoder(VueOctets octets, const char* chiffres) {
    std::string texte(octets.size() * 2, '\0');
    for (std::size_t i = 0; i < octets.size(); ++i) {
        // For 0x3C, the high nibble 3 gives "3" and the low nibble 12 gives "c" or "C", depending
        // on the table.
        texte[2 * i] = chiffres[octets[i] >> 4];
        texte[2 * i + 1] = chiffres[octets[i] & 0x0F];
    }
    return texte;
}

int valeur_chiffre(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string hexa_minuscules(VueOctets octets) { return encoder(octets, "0123456789abcdef"); }

std::string hexa_majuscules(VueOctets octets) { return encoder(octets, "0123456789ABCDEF"); }

std::expected<Octets, std::string> decoder_hexa(std::string_view texte) {
    if (texte.size() % 2 != 0) {
        return std::unexpected(fmt::format("texte hexadécimal de longueur impaire ({} caractères)", texte.size()));
    }
    Octets octets(texte.size() / 2);
    for (std::size_t i = 0; i < texte.size(); i += 2) {
        const int haut = valeur_chiffre(texte[i]);
        const int bas = valeur_chiffre(texte[i + 1]);
        if (haut < 0 || bas < 0) {
            // When both characters of a pair are bad, the first one is reported.
            const std::size_t position = haut < 0 ? i : i + 1;
            return std::unexpected(fmt::format("caractère non hexadécimal à la position {} (octet 0x{:02x})",
                                               position, static_cast<unsigned char>(texte[position])));
        }
        // Both values are 0 to 15 here: "7f" gives (7 << 4) | 15 = 127.
        octets[i / 2] = static_cast<std::uint8_t>((haut << 4) | bas);
    }
    return octets;
}

}  // namespace commun::crypto
