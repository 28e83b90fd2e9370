/*
 * Strips a requested mode to its permission bits, those covered by perms::mask.
 */
#include "plateforme/fichier_durable.hpp"

namespace plateforme {

std::filesystem::perms mode_creation(std::optional<std::filesystem::perms> mode) {
    return mode ? *mode & std::filesystem::perms::mask : std::filesystem::perms(0666);
}

}  // namespace plateforme
