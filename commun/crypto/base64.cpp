#include "commun/crypto/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

namespace commun::crypto {

namespace {

// OpenSSL's block functions take int lengths: work in slices well below that (multiples of 3 and 4).
constexpr std::size_t tranche_claire = std::size_t{3} << 28;
constexpr std::size_t tranche_base64 = std::size_t{4} << 28;

int valeur_base64(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::unexpected<std::string> erreur(std::string texte) { return std::unexpected(std::move(texte)); }

}  // namespace

std::string encoder_base64(VueOctets octets) {
    // EVP_EncodeBlock ends each slice with a NUL: one spare byte, overwritten by the next slice, dropped.
    std::string texte((octets.size() + 2) / 3 * 4 + 1, '\0');
    std::size_t ecrit = 0;
    for (std::size_t debut = 0; debut < octets.size(); debut += tranche_claire) {
        const std::size_t n = std::min(tranche_claire, octets.size() - debut);
        ecrit += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(texte.data() + ecrit),
                                                          octets.data() + debut, static_cast<int>(n)));
    }
    texte.resize(ecrit);
    return texte;
}

std::expected<std::size_t, std::string> decoder_base64_dans(std::string_view texte, Octets& sortie) {
    sortie.clear();
    if (texte.empty()) return 0;
    if (texte.size() % 4 != 0) {
        return erreur(fmt::format("Base64 invalide : longueur {} qui n'est pas un multiple de 4", texte.size()));
    }
    std::size_t bourrage = 0;
    while (bourrage < 3 && texte[texte.size() - 1 - bourrage] == '=') ++bourrage;
    if (bourrage > 2) return erreur("Base64 invalide : bourrage « = » trop long");
    const std::size_t utile = texte.size() - bourrage;
    // OpenSSL reads "=" as a zero digit anywhere and trims white space at both ends: refuse those here,
    // it refuses every other stray character itself.
    if (const void* egal = std::memchr(texte.data(), '=', utile)) {
        const auto position = static_cast<std::size_t>(static_cast<const char*>(egal) - texte.data());
        return erreur(fmt::format("Base64 invalide : « = » à la position {}", position));
    }
    const int dernier = valeur_base64(texte[utile - 1]);
    if (dernier < 0) {
        return erreur("Base64 invalide : caractère hors de l'alphabet");
    }
    if ((bourrage == 1 && (dernier & 0x03) != 0) || (bourrage == 2 && (dernier & 0x0F) != 0)) {
        return erreur("Base64 invalide : bits de fin non nuls");
    }

    sortie.resize(texte.size() / 4 * 3);
    std::size_t ecrit = 0;
    for (std::size_t debut = 0; debut < texte.size(); debut += tranche_base64) {
        const std::size_t n = std::min(tranche_base64, texte.size() - debut);
        // Each slice starts and ends on a digit (or the final padding), so OpenSSL has nothing to trim.
        if (valeur_base64(texte[debut]) < 0 || (debut + n < texte.size() && valeur_base64(texte[debut + n - 1]) < 0)) {
            sortie.clear();
            return erreur("Base64 invalide : caractère hors de l'alphabet");
        }
        const int decode = EVP_DecodeBlock(sortie.data() + ecrit,
                                           reinterpret_cast<const unsigned char*>(texte.data() + debut),
                                           static_cast<int>(n));
        if (decode < 0) {
            sortie.clear();
            return erreur("Base64 invalide : caractère hors de l'alphabet");
        }
        ecrit += static_cast<std::size_t>(decode);
    }
    sortie.resize(ecrit - bourrage);
    return sortie.size();
}

std::expected<Octets, std::string> decoder_base64(std::string_view texte) {
    Octets sortie;
    if (auto r = decoder_base64_dans(texte, sortie); !r) return std::unexpected(r.error());
    return sortie;
}

}  // namespace commun::crypto
