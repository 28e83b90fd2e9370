/*
 * Converts between paths and UTF-8 text according to the width of the path's native character: one
 * byte means a plain copy, anything wider goes through UTF-16. The public functions choose the
 * native or generic form and whether the validity of the text is asked for.
 */
#include "commun/fichiers/chemin_utf8.hpp"

#include "commun/texte/unicode.hpp"
#include "commun/texte/utf16.hpp"

namespace commun::fichiers {

namespace fs = std::filesystem;

namespace {

// Templates on the path's character type, so that only the branch of this OS is instantiated.
template <typename Caractere>
fs::path depuis_utf8(std::string_view texte) {
    if constexpr (sizeof(Caractere) == 1) {
        return fs::path(std::basic_string<Caractere>(texte.begin(), texte.end()));
    } else {
        const std::u16string utf16 = texte::utf16_depuis_utf8(texte);
        // Each UTF-16 unit becomes one path character, surrogate pairs staying as two.
        return fs::path(std::basic_string<Caractere>(utf16.begin(), utf16.end()));
    }
}

template <typename Caractere>
std::string vers_utf8(const std::basic_string<Caractere>& natif, bool* valide) {
    if constexpr (sizeof(Caractere) == 1) {
        // The check only reports: ill-formed bytes are still returned unchanged.
        if (valide != nullptr) *valide = texte::utf8_valide(natif);
        return std::string(natif.begin(), natif.end());
    } else {
        return texte::utf8_depuis_utf16(std::u16string(natif.begin(), natif.end()), valide);
    }
}

}  // namespace

fs::path chemin_utf8(std::string_view texte) { return depuis_utf8<fs::path::value_type>(texte); }

std::string texte_chemin(const fs::path& chemin) { return vers_utf8(chemin.native(), nullptr); }

std::string texte_chemin_generique(const fs::path& chemin) {
    return vers_utf8(chemin.generic_string<fs::path::value_type>(), nullptr);
}

std::optional<std::string> texte_chemin_unicode(const fs::path& chemin) {
    bool valide = false;
    std::string texte = vers_utf8(chemin.native(), &valide);
    // The verdict comes with the converted text, which is dropped when invalid, so a name altered
    // by replacement characters is never returned as the real one.
    if (!valide) return std::nullopt;
    return texte;
}

}  // namespace commun::fichiers
