/*
 * Defines the missing-folder error text that tests expect on Windows.
 */
#include "commun/tests/crypto/erreurs_attendues.hpp"

const std::string_view erreur_dossier_absent = "(os error 3)";  // ERROR_PATH_NOT_FOUND
