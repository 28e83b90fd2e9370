#pragma once
// Cryptographically secure random bytes (OpenSSL RAND_bytes).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "commun/crypto/octets.hpp"

namespace commun::crypto {

// Fills the whole buffer, or fails with a French error text (the random source is not seeded).
std::expected<void, std::string> remplir_aleatoire(std::span<std::uint8_t> sortie);
std::expected<Octets, std::string> octets_aleatoires(std::size_t nombre);

}  // namespace commun::crypto
