/*
 * Turns surrogate pairs into single code points and hands every code point to the UTF-8 encoder,
 * with `strict` deciding the fate of unpaired surrogates.
 */
#include "decodeur_mt5/utf16.hpp"

#include "decodeur_mt5/utf8.hpp"

namespace decodeur_mt5 {

bool ajouter_utf16(std::string& sortie, std::u16string_view unites, bool strict) {
    sortie.reserve(sortie.size() + unites.size());
    for (std::size_t i = 0; i < unites.size(); ++i) {
        const char16_t u = unites[i];
        if (u < 0xD800 || u > 0xDFFF) {
            ajouter_point_de_code(sortie, u);
            continue;
        }
        if (u <= 0xDBFF && i + 1 < unites.size()) {
            const char16_t suivante = unites[i + 1];
            if (suivante >= 0xDC00 && suivante <= 0xDFFF) {
                // For 0xD83D followed by 0xDE00 this gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                ajouter_point_de_code(sortie, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (suivante - 0xDC00));
                ++i;
                continue;
            }
        }
        if (strict) return false;
        ajouter_point_de_code(sortie, 0xFFFD);
    }
    return true;
}

}  // namespace decodeur_mt5
