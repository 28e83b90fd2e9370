/*
 * Reads the running program's path from the /proc/self/exe link and the current folder from
 * getcwd, each returned as a path or an error text.
 */
#include "plateforme/chemins_processus.hpp"

#include <cerrno>
#include <fmt/format.h>
#include <unistd.h>

#include "commun/fichiers/erreur_systeme.hpp"

namespace plateforme {

std::expected<std::filesystem::path, std::string> chemin_executable() {
    std::error_code erreur;
    auto chemin = std::filesystem::read_symlink("/proc/self/exe", erreur);
    if (erreur) {
        return std::unexpected(fmt::format("Impossible de lire le chemin de l'exécutable (/proc/self/exe) : {}",
                                           commun::fichiers::texte_erreur_systeme(erreur)));
    }
    return chemin;
}

std::expected<std::filesystem::path, std::string> dossier_courant() {
    std::string tampon(256, '\0');
    // ERANGE means the buffer is too small, so it doubles (256, 512, 1024...); any other error
    // ends the search.
    while (::getcwd(tampon.data(), tampon.size()) == nullptr) {
        if (errno != ERANGE) {
            return std::unexpected(fmt::format("Impossible de lire le dossier courant : {}",
                                               commun::fichiers::texte_erreur_systeme(errno)));
        }
        tampon.resize(tampon.size() * 2);
    }
    // Drops the zero padding after the text, which would otherwise become part of the path.
    tampon.resize(tampon.find('\0'));
    return std::filesystem::path(tampon);
}

}  // namespace plateforme
