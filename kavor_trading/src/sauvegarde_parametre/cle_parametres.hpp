#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "plateforme/environnement.hpp"

namespace sauvegarde_parametre {

// Setting holding the key of the settings file.
inline constexpr std::string_view variable_cle_parametres = "KAVOR_CLE_PARAMETRES";
inline constexpr std::size_t longueur_cle_parametres = 24;

// The key of the settings file: the setting's value, or the program's built-in key when the setting is
// unset or empty. Fails when the value is not exactly 24 printable ASCII characters (the error never
// shows the value). A file written with one key reads only with that key.
std::expected<std::string, std::string> cle_parametres(const plateforme::Environnement& env);

}  // namespace sauvegarde_parametre
