#pragma once
// Known folders: where the programs keep their files.
//
// Contract (POSIX rules; a variable set to the empty text counts as unset):
// - roaming application data: $APPDATA, else $XDG_CONFIG_HOME, else $HOME/.config, else none;
// - local application data: $LOCALAPPDATA, else $XDG_DATA_HOME, else $HOME/.local/share, else none.
// The folders are not created or checked; the path is returned as the variables give it.
// Windows: %APPDATA% (resp. %LOCALAPPDATA%) when set to valid Unicode text, else the known folder
// (SHGetKnownFolderPath with FOLDERID_RoamingAppData / FOLDERID_LocalAppData), else none. The variable
// comes first so that a user or a test can redirect the folder; on an ordinary session both agree.

#include <filesystem>
#include <optional>

#include "plateforme/environnement.hpp"

namespace plateforme {

std::optional<std::filesystem::path> dossier_donnees_itinerantes(
    const Environnement& env = environnement_systeme());
std::optional<std::filesystem::path> dossier_donnees_locales(const Environnement& env = environnement_systeme());

}  // namespace plateforme
