#pragma once
// AES-256-GCM (OpenSSL EVP), 96-bit nonce, 128-bit tag.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "commun/crypto/octets.hpp"

namespace commun::crypto {

inline constexpr std::size_t taille_cle_aes256 = 32;
inline constexpr std::size_t taille_nonce_gcm = 12;
inline constexpr std::size_t taille_etiquette_gcm = 16;

using CleAes256 = std::array<std::uint8_t, taille_cle_aes256>;
using NonceGcm = std::array<std::uint8_t, taille_nonce_gcm>;
using EtiquetteGcm = std::array<std::uint8_t, taille_etiquette_gcm>;

struct ChiffreGcm {
    Octets chiffre;  // same length as the plaintext
    EtiquetteGcm etiquette;
};

// A nonce must never be used twice with one key: take a fresh random one per message.
std::expected<ChiffreGcm, std::string> chiffrer_aes256_gcm(const CleAes256& cle, const NonceGcm& nonce,
                                                            VueOctets clair,
                                                            VueOctets donnees_associees = {});

// Fails (without giving out any plaintext) when the tag does not match the key, nonce, ciphertext
// and associated data.
std::expected<Octets, std::string> dechiffrer_aes256_gcm(const CleAes256& cle, const NonceGcm& nonce,
                                                          VueOctets chiffre, const EtiquetteGcm& etiquette,
                                                          VueOctets donnees_associees = {});

}  // namespace commun::crypto
