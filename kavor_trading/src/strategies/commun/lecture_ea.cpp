/*
 * Reads an EA file whole, then decodes it strictly; a failed read gives a fixed message, a failed
 * decoding the decoder's own result.
 */
#include "strategies/commun/lecture_ea.hpp"

#include "bridge/lecture_fichier.hpp"
#include "decodeur_mt5/decodeur_mt5.hpp"

namespace strategies::commun {

std::expected<std::string, std::string> lire_texte_ea(const std::filesystem::path& chemin) {
    const auto octets = bridge::lire_fichier_entier(chemin);
    if (!octets) return std::unexpected(std::string("fichier illisible : lecture impossible"));
    return decodeur_mt5::decoder_texte_strict(*octets);
}

}  // namespace strategies::commun
