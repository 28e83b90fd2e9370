#include "bridge/outils_texte.hpp"

#include "decodeur_mt5/utf8.hpp"

namespace bridge {

std::string texte_chemin(const std::filesystem::path& chemin) {
    std::string sortie;
    decodeur_mt5::ajouter_utf8_avec_remplacement(sortie, chemin.native());
    return sortie;
}

std::string forme_debug_chemin(const std::filesystem::path& chemin) {
    std::string sortie = "\"";
    for (char c : texte_chemin(chemin)) {
        if (c == '\\' || c == '"') sortie.push_back('\\');
        sortie.push_back(c);
    }
    sortie.push_back('"');
    return sortie;
}

}  // namespace bridge
