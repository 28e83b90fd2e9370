/*
 * Takes the path's text from `commun::fichiers` and appends it, with replacements, to an initially
 * empty string.
 */
#include "bridge/outils_texte.hpp"

#include "commun/fichiers/chemin_utf8.hpp"
#include "decodeur_mt5/utf8.hpp"

namespace bridge {

std::string texte_chemin(const std::filesystem::path& chemin) {
    std::string sortie;
    decodeur_mt5::ajouter_utf8_avec_remplacement(sortie, commun::fichiers::texte_chemin(chemin));
    return sortie;
}

}  // namespace bridge
