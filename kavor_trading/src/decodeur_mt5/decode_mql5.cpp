/*
 * Turns file bytes into UTF-8 text, replacing damaged parts; the strict decoder shares its byte
 * pairing and its trimming of trailing NULs.
 */
#include "decodeur_mt5/decode_mql5.hpp"

#include "decodeur_mt5/utf16.hpp"
#include "decodeur_mt5/utf8.hpp"

namespace decodeur_mt5 {

std::u16string octets_vers_utf16(std::string_view octets) {
    std::u16string unites;
    unites.reserve(octets.size() / 2);
    for (std::size_t i = 0; i + 1 < octets.size(); i += 2) {
        // Going through unsigned char stops bytes from 0x80 up from sign-extending; 41 00 gives
        // 0x0041.
        unites.push_back(static_cast<char16_t>(static_cast<unsigned char>(octets[i]) |
                                               (static_cast<unsigned char>(octets[i + 1]) << 8)));
    }
    return unites;
}

void retirer_zeros_terminaux(std::string& texte) {
    // The length 5 is explicit because the set starts with NUL, which would otherwise end it.
    const auto fin = texte.find_last_not_of(std::string_view("\0 \t\r\n", 5));
    const std::size_t debut_queue = fin == std::string::npos ? 0 : fin + 1;
    // "ab\n\0\n" becomes "ab", while "ab\n" keeps its line break.
    if (texte.find('\0', debut_queue) != std::string::npos) texte.erase(debut_queue);
}

std::string decoder_texte_mql5(std::string_view octets) {
    std::string texte;
    if (octets.starts_with("\xFF\xFE")) {
        ajouter_utf16(texte, octets_vers_utf16(octets.substr(2)), /*strict=*/false);
    } else {
        if (octets.starts_with("\xEF\xBB\xBF")) octets.remove_prefix(3);
        ajouter_utf8_avec_remplacement(texte, octets);
    }
    retirer_zeros_terminaux(texte);
    return texte;
}

}  // namespace decodeur_mt5
