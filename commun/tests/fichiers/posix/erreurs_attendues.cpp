/*
 * Supplies the POSIX error codes that tests expect in failed writes' texts.
 */
#include "commun/tests/fichiers/erreurs_attendues.hpp"

const ErreursAttendues erreurs_attendues{
    .dossier_absent = "(os error 2)",              // ENOENT
    .chemin_par_un_fichier = "(os error 20)",      // ENOTDIR
    .remplacement_d_un_dossier = "(os error 21)",  // EISDIR
};
