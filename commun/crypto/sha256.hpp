#pragma once
// SHA-256 (OpenSSL EVP).

#include <array>
#include <cstdint>
#include <string_view>

#include "commun/crypto/octets.hpp"

namespace commun::crypto {

using Condensat256 = std::array<std::uint8_t, 32>;

// Digest of the bytes given. Cannot fail short of an OpenSSL fault, which aborts with std::runtime_error.
Condensat256 sha256(VueOctets octets);
Condensat256 sha256(std::string_view texte);

}  // namespace commun::crypto
