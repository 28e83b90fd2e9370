#include "decodeur_mt5/decodage_strict.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "decodeur_mt5/decode_mql5.hpp"
#include "decodeur_mt5/utf16.hpp"
#include "decodeur_mt5/utf8.hpp"

namespace decodeur_mt5 {
namespace {

bool blanc_seulement(std::string_view texte) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(texte.data());
    const auto n = static_cast<std::int32_t>(texte.size());
    std::int32_t i = 0;
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return false;
    }
    return true;
}

}  // namespace

std::expected<std::string, std::string> decoder_texte_strict(std::string_view octets) {
    if (octets.starts_with("\xFF\xFE")) {
        const std::string_view corps = octets.substr(2);
        std::string texte;
        if (corps.size() % 2 != 0 || !ajouter_utf16(texte, octets_vers_utf16(corps), /*strict=*/true))
            return std::unexpected(std::string(erreur_texte_illisible));
        return texte;
    }
    if (prefixe_utf8_valide(octets) != octets.size()) return std::unexpected(std::string(erreur_texte_illisible));
    return std::string(octets);
}

std::expected<std::string, std::string> decoder_texte_strict_non_vide(std::string_view octets) {
    auto texte = decoder_texte_strict(octets);
    if (texte && blanc_seulement(*texte)) return std::unexpected(std::string(erreur_texte_vide));
    return texte;
}

}  // namespace decodeur_mt5
