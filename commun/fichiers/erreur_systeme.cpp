/*
 * Builds a failure's text from the error code's own message and number; an errno value first
 * becomes a system-category code.
 */
#include "commun/fichiers/erreur_systeme.hpp"

#include <fmt/format.h>

namespace commun::fichiers {

std::string texte_erreur_systeme(const std::error_code& erreur) {
    return fmt::format("{} (os error {})", erreur.message(), erreur.value());
}

std::string texte_erreur_systeme(int numero_erreur) {
    return texte_erreur_systeme(std::error_code(numero_erreur, std::system_category()));
}

}  // namespace commun::fichiers
