/*
 * Fills buffers with random bytes in pieces, since RAND_bytes takes an int length; an empty buffer
 * succeeds without calling it.
 */
#include "commun/crypto/aleatoire.hpp"

#include <openssl/rand.h>

#include <climits>

namespace commun::crypto {

std::expected<void, std::string> remplir_aleatoire(std::span<std::uint8_t> sortie) {
    std::size_t fait = 0;
    while (fait < sortie.size()) {
        // A request of 3221225472 bytes takes two passes: 2147483647 (INT_MAX), then the remaining
        // 1073741825.
        const std::size_t morceau = std::min<std::size_t>(sortie.size() - fait, INT_MAX);
        if (RAND_bytes(sortie.data() + fait, static_cast<int>(morceau)) != 1) {
            return std::unexpected(std::string("source d'aléa indisponible (OpenSSL RAND_bytes)"));
        }
        fait += morceau;
    }
    return {};
}

std::expected<Octets, std::string> octets_aleatoires(std::size_t nombre) {
    Octets octets(nombre);
    if (auto r = remplir_aleatoire(octets); !r) return std::unexpected(r.error());
    return octets;
}

}  // namespace commun::crypto
