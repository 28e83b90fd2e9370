/*
 * Forwards the bridge's whole-file reads to the platform layer's shared-read function, result
 * unchanged.
 */
#include "bridge/lecture_fichier.hpp"

#include "plateforme/lecture_partagee.hpp"

namespace bridge {

std::optional<std::string> lire_fichier_entier(const std::filesystem::path& chemin) {
    return plateforme::lire_fichier_partage(chemin);
}

}  // namespace bridge
