#pragma once
// Installed desktop applications: what a plain application name may open. POSIX (desktop entries);
// Windows looks among the registered applications instead (see lanceur.hpp).
//
// Contract:
// - `lire_entree_bureau(texte, id)` reads a desktop entry file's "[Desktop Entry]" group: an
//   application (Type=Application, not Hidden) with its Name and its Exec line. Nothing for any other
//   entry.
// - `commande_entree(exec, nom)` cuts an Exec line into the program and its arguments: arguments
//   split at spaces, double-quoted ones unescaped (\" \` \$ \\), field codes taken out (%f %F %u %U and
//   the deprecated ones dropped, %c the entry's name, %% a percent sign); an error text for a line
//   that cannot be read (unclosed quote, unknown field code, nothing to run).
// - `trouver_application(nom, env)` looks among the desktop entries of the XDG data folders
//   ($XDG_DATA_HOME/applications, else ~/.local/share/applications, then each folder of
//   $XDG_DATA_DIRS, else /usr/local/share and /usr/share, each + /applications, sub-folders
//   included): the entry whose id (its path under applications/ with '/' as '-', without
//   ".desktop") or whose Name equals the whole of `nom`, spaces included, once both are case-folded
//   (full Unicode folding). An entry id found in an earlier folder hides the same id in later ones.
//   Never a program that is not an installed application.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/environnement.hpp"

namespace plateforme {

struct EntreeBureau {
    std::string id;
    std::string nom;
    std::string exec;
};

std::optional<EntreeBureau> lire_entree_bureau(std::string_view texte, std::string id);

std::expected<std::vector<std::string>, std::string> commande_entree(std::string_view exec, std::string_view nom);

std::optional<EntreeBureau> trouver_application(std::string_view nom,
                                                const Environnement& env = environnement_systeme());

}  // namespace plateforme
