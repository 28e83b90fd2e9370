#pragma once
// The system's codes, as error texts give them, for the failed writes of the tests (defined per OS in
// posix/ and windows/).

#include <string_view>

struct ErreursAttendues {
    std::string_view dossier_absent;             // a file created in a folder that does not exist
    std::string_view chemin_par_un_fichier;      // a path that goes through a regular file
    std::string_view remplacement_d_un_dossier;  // a rename over a non-empty folder
};

extern const ErreursAttendues erreurs_attendues;
