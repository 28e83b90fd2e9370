/*
 * Hashes a whole buffer in one OpenSSL call, throwing if it fails or reports another length than
 * 32; text is hashed as its raw bytes.
 */
#include "commun/crypto/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace commun::crypto {

Condensat256 sha256(VueOctets octets) {
    Condensat256 condensat{};
    unsigned int taille = 0;
    if (EVP_Digest(octets.data(), octets.size(), condensat.data(), &taille, EVP_sha256(), nullptr) != 1 ||
        taille != condensat.size()) {
        throw std::runtime_error("SHA-256 : échec d'OpenSSL");
    }
    return condensat;
}

Condensat256 sha256(std::string_view texte) { return sha256(vue_octets(texte)); }

}  // namespace commun::crypto
