/*
 * Gives the system error texts that the failing atomic writes must report on Windows.
 */
#include "commun/tests/fichiers/erreurs_attendues.hpp"

const ErreursAttendues erreurs_attendues{
    .dossier_absent = "(os error 3)",             // ERROR_PATH_NOT_FOUND
    .chemin_par_un_fichier = "(os error 3)",      // ERROR_PATH_NOT_FOUND too
    .remplacement_d_un_dossier = "(os error 5)",  // ERROR_ACCESS_DENIED
};
