#include "bridge/outils_texte.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "decodeur_mt5/utf8.hpp"

namespace bridge {

std::string minuscules_unicode(std::string_view texte) {
    std::string propre;
    decodeur_mt5::ajouter_utf8_avec_remplacement(propre, texte);
    std::string sortie;
    icu::UnicodeString::fromUTF8(icu::StringPiece(propre.data(), static_cast<std::int32_t>(propre.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(sortie);
    return sortie;
}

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
