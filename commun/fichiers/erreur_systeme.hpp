#pragma once
// The system's text for a failure, in one form everywhere: "<message> (os error <code>)".

#include <string>
#include <system_error>

namespace commun::fichiers {

std::string texte_erreur_systeme(const std::error_code& erreur);
// From an errno value.
std::string texte_erreur_systeme(int numero_erreur);

}  // namespace commun::fichiers
