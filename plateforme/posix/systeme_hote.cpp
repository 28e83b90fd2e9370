/*
 * Lets the program ask for more open descriptors by raising the soft limit of its own process, and
 * reports that a POSIX host is not Wine.
 */
#include "plateforme/systeme_hote.hpp"

#include <sys/resource.h>

#include <cerrno>

#include "commun/fichiers/erreur_systeme.hpp"

namespace plateforme {

bool sous_wine() { return false; }

std::expected<void, std::string> permettre_descripteurs(std::size_t nombre) {
    rlimit limite{};
    if (::getrlimit(RLIMIT_NOFILE, &limite) != 0)
        return std::unexpected("limite de descripteurs illisible : " + commun::fichiers::texte_erreur_systeme(errno));
    const auto voulu = static_cast<rlim_t>(nombre);
    if (limite.rlim_cur == RLIM_INFINITY || limite.rlim_cur >= voulu) return {};
    // A soft limit cannot exceed the hard one: with a hard limit of 4096, a wish for 10000 fails
    // here and the text gives both numbers.
    if (limite.rlim_max != RLIM_INFINITY && limite.rlim_max < voulu)
        return std::unexpected("limite de descripteurs trop basse : " + std::to_string(limite.rlim_max) + " au plus, " +
                               std::to_string(nombre) + " voulus");
    // `rlim_max` goes back as it was read, so the hard limit stays unchanged.
    limite.rlim_cur = voulu;
    if (::setrlimit(RLIMIT_NOFILE, &limite) != 0)
        return std::unexpected("limite de descripteurs non relevée : " + commun::fichiers::texte_erreur_systeme(errno));
    return {};
}

}  // namespace plateforme
