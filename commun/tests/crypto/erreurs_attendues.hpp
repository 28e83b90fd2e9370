#pragma once
// The system's code, as error texts give it, for a file created in a folder that does not exist
// (defined per OS in posix/ and windows/).

#include <string_view>

extern const std::string_view erreur_dossier_absent;
