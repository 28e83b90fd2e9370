/*
 * Decodes a whole file to UTF-8 and refuses damaged input instead of repairing it. The leading
 * bytes choose the path: FF FE leads to strict UTF-16 conversion, anything else must be valid
 * UTF-8 as a whole. Both paths then drop trailing NULs.
 */
#include "decodeur_mt5/decodage_strict.hpp"

#include "commun/texte/unicode.hpp"
#include "decodeur_mt5/decode_mql5.hpp"
#include "decodeur_mt5/utf16.hpp"

namespace decodeur_mt5 {
std::expected<std::string, std::string> decoder_texte_strict(std::string_view octets) {
    if (octets.starts_with("\xFF\xFE")) {
        const std::string_view corps = octets.substr(2);
        std::string texte;
        // A trailing odd byte is no unit and is ignored.
        if (!ajouter_utf16(texte, octets_vers_utf16(corps), /*strict=*/true))
            return std::unexpected(std::string(erreur_texte_illisible));
        retirer_zeros_terminaux(texte);
        return texte;
    }
    if (!commun::texte::utf8_valide(octets)) return std::unexpected(std::string(erreur_texte_illisible));
    std::string texte(octets);
    retirer_zeros_terminaux(texte);
    return texte;
}

std::expected<std::string, std::string> decoder_texte_strict_non_vide(std::string_view octets) {
    auto texte = decoder_texte_strict(octets);
    // Trimming serves only this test; the text returned keeps its outer white space.
    if (texte && commun::texte::rogner(*texte).empty()) return std::unexpected(std::string(erreur_texte_vide));
    return texte;
}

}  // namespace decodeur_mt5
