#pragma once
// Byte buffers shared by the crypto and file helpers. Texts (JSON, hex) travel as std::string; the
// two views below cross between both without copying.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace commun::crypto {

using Octets = std::vector<std::uint8_t>;
using VueOctets = std::span<const std::uint8_t>;

inline VueOctets vue_octets(std::string_view texte) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size()};
}

inline std::string_view vue_texte(VueOctets octets) noexcept {
    return {reinterpret_cast<const char*>(octets.data()), octets.size()};
}

}  // namespace commun::crypto
