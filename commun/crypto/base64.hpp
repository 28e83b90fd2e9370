#pragma once
// Base64, standard alphabet (A-Z a-z 0-9 + /), padded with "=" (OpenSSL EVP blocks).

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "commun/crypto/octets.hpp"

namespace commun::crypto {

std::string encoder_base64(VueOctets octets);

// Strict decoding: length a multiple of 4, "=" only as the last one or two characters, no white space
// or other character anywhere, unused bits of the last group zero. An empty text gives no bytes.
std::expected<Octets, std::string> decoder_base64(std::string_view texte);

// Same rules, for hot loops: decodes into `sortie`, whose previous content is replaced and whose
// capacity is reused (no allocation once it is large enough). On error `sortie` is left empty.
// Returns the number of bytes decoded.
std::expected<std::size_t, std::string> decoder_base64_dans(std::string_view texte, Octets& sortie);

}  // namespace commun::crypto
