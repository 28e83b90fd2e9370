/*
 * Two private routines do all the conversion, one per direction, and the public functions only
 * choose their policy: replace, refuse or let lone surrogates through. Each routine turns its
 * input into code points one at a time and hands them to a small appender for the other encoding.
 * The appenders check nothing, so the range and surrogate rules are enforced before they are
 * called.
 */
#include "commun/texte/utf16.hpp"

namespace commun::texte {

namespace {

constexpr char32_t remplacement = 0xFFFD;

void ajouter_utf16(std::u16string& sortie, char32_t point) {
    // A surrogate value also takes this branch and is written as it stands, which is how accepted
    // lone surrogates get back to UTF-16.
    if (point < 0x10000) {
        sortie += static_cast<char16_t>(point);
    } else {
        // U+1F600 leaves 0xF600: the top ten bits, 0x3D, give 0xD83D and the low ten, 0x200, give
        // 0xDE00.
        point -= 0x10000;
        sortie += static_cast<char16_t>(0xD800 + (point >> 10));
        sortie += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
    }
}

void ajouter_utf8(std::string& sortie, char32_t point) {
    if (point < 0x80) {
        sortie += static_cast<char>(point);
    } else if (point < 0x800) {
        sortie += static_cast<char>(0xC0 | (point >> 6));
        sortie += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        // Surrogates fall in this range too: 0xD800 becomes ED A0 80, the generalized form.
        sortie += static_cast<char>(0xE0 | (point >> 12));
        sortie += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        sortie += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        sortie += static_cast<char>(0xF0 | (point >> 18));
        sortie += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        sortie += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        sortie += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// Without `remplacer`, none at the first ill-formed sequence.
std::optional<std::u16string> decoder_utf8(std::string_view utf8, bool remplacer, Surrogats surrogats) {
    std::u16string sortie;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes, and each
    // replacement consumes at least one byte.
    sortie.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto octet = static_cast<unsigned char>(utf8[i]);
        if (octet < 0x80) {
            sortie += static_cast<char16_t>(octet);
            ++i;
            continue;
        }
        // Length and the range of the second byte, which rules out overlongs, surrogates and > U+10FFFF.
        std::size_t longueur = 0;
        unsigned char bas = 0x80, haut = 0xBF;
        char32_t point = 0;
        // C0 and C1 could only start overlong forms. They, stray continuation bytes and F5 to FF
        // match no branch and keep longueur at 0, which marks them ill-formed.
        if (octet >= 0xC2 && octet <= 0xDF) {
            longueur = 2, point = octet & 0x1F;
        } else if (octet >= 0xE0 && octet <= 0xEF) {
            longueur = 3, point = octet & 0x0F;
            if (octet == 0xE0) bas = 0xA0;
            // Surrogates are ED followed by A0 to BF, so lowering the limit to 9F stops them at
            // their second byte.
            if (octet == 0xED && surrogats == Surrogats::refuses) haut = 0x9F;
        } else if (octet >= 0xF0 && octet <= 0xF4) {
            longueur = 4, point = octet & 0x07;
            if (octet == 0xF0) bas = 0x90;
            if (octet == 0xF4) haut = 0x8F;
        }
        // Counts the bytes accepted so far, lead byte included, so i always advances. The byte
        // that breaks a sequence is not counted and gets read again as a possible start: F0 9F 98
        // C3 A9 gives one U+FFFD, then é.
        std::size_t lus = 1;
        bool complet = longueur != 0;
        while (complet && lus < longueur) {
            if (i + lus >= utf8.size()) {
                complet = false;
                break;
            }
            const auto suite = static_cast<unsigned char>(utf8[i + lus]);
            const unsigned char min = lus == 1 ? bas : 0x80, max = lus == 1 ? haut : 0xBF;
            if (suite < min || suite > max) {
                complet = false;
                break;
            }
            point = (point << 6) | (suite & 0x3F);
            ++lus;
        }
        if (!complet && !remplacer) return std::nullopt;
        ajouter_utf16(sortie, complet ? point : remplacement);
        i += lus;
    }
    return sortie;
}

// Without `generaliser`, each unpaired surrogate becomes U+FFFD.
std::string encoder_utf8(std::u16string_view utf16, bool generaliser, bool* valide) {
    std::string sortie;
    sortie.reserve(utf16.size());
    bool tout_valide = true;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unite = utf16[i];
        char32_t point = unite;
        if (unite >= 0xD800 && unite <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // Reverses the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
            // increment skips the low half.
            point = 0x10000 + ((char32_t{unite} - 0xD800) << 10) + (char32_t{utf16[i + 1]} - 0xDC00);
            ++i;
        } else if (unite >= 0xD800 && unite <= 0xDFFF) {
            if (!generaliser) point = remplacement;
            // Cleared in both modes, even when the surrogate itself is kept.
            tout_valide = false;
        }
        ajouter_utf8(sortie, point);
    }
    if (valide != nullptr) *valide = tout_valide;
    return sortie;
}

}  // namespace

std::u16string utf16_depuis_utf8(std::string_view utf8) {
    // With replacement on, the decoder never returns nullopt, so the optional can be dereferenced
    // directly.
    return *decoder_utf8(utf8, true, Surrogats::refuses);
}

std::string utf8_depuis_utf16(std::u16string_view utf16, bool* valide) { return encoder_utf8(utf16, false, valide); }

std::optional<std::u16string> utf16_strict_depuis_utf8(std::string_view utf8, Surrogats surrogats) {
    return decoder_utf8(utf8, false, surrogats);
}

std::string utf8_generalise_depuis_utf16(std::u16string_view utf16) { return encoder_utf8(utf16, true, nullptr); }

}  // namespace commun::texte
