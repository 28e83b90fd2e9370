/*
 * Validates and encodes UTF-8. Validation walks the input one sequence at a time, with a shortcut
 * for runs of ASCII, and stops at the first ill-formed byte. The lenient decoder builds on that:
 * it copies the valid prefix, asks the sequence check how many bytes are broken, writes one U+FFFD
 * for them and resumes right after.
 */
#include "decodeur_mt5/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace decodeur_mt5 {
namespace {

constexpr std::string_view remplacement = "\xEF\xBF\xBD";

// Number of bytes of the well-formed sequence starting at `i`, or 0 when ill-formed; `sous_partie`
// then receives the length of the maximal ill-formed subpart (at least 1).
std::size_t sequence_valide(const unsigned char* p, std::size_t reste, std::size_t& sous_partie) {
    // The first byte is read unconditionally, so callers must pass at least one byte.
    const unsigned char a = p[0];
    std::size_t longueur = 0;
    unsigned char bas = 0x80, haut = 0xBF;  // bounds of the second byte
    if (a < 0x80) return 1;
    if (a >= 0xC2 && a <= 0xDF) {
        longueur = 2;
    } else if (a >= 0xE0 && a <= 0xEF) {
        longueur = 3;
        // Four lead bytes narrow the second byte: after 0xE0 and 0xF0 to refuse overlong forms,
        // after 0xED to refuse surrogates, after 0xF4 to stay within U+10FFFF.
        if (a == 0xE0) bas = 0xA0;
        if (a == 0xED) haut = 0x9F;
    } else if (a >= 0xF0 && a <= 0xF4) {
        longueur = 4;
        if (a == 0xF0) bas = 0x90;
        if (a == 0xF4) haut = 0x8F;
    } else {
        sous_partie = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k < longueur; ++k) {
        if (k >= reste) break;
        const unsigned char b = p[k];
        const unsigned char min = k == 1 ? bas : 0x80;
        const unsigned char max = k == 1 ? haut : 0xBF;
        if (b < min || b > max) break;
    }
    if (k == longueur) return longueur;
    // A truncated F0 9F 98 gives 3, while E0 80 gives 1 because 0x80 is below 0xA0, so 0x80 is
    // examined again by itself.
    sous_partie = k;
    return 0;
}

// Any byte of 0x80 or more has its top bit set, which the mask tests for eight bytes at once;
// `memcpy` avoids a misaligned read.
bool huit_octets_ascii(const unsigned char* p) {
    std::uint64_t mot;
    std::memcpy(&mot, p, sizeof mot);
    return (mot & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::size_t prefixe_utf8_valide(std::string_view octets) {
    const auto* p = reinterpret_cast<const unsigned char*>(octets.data());
    const std::size_t n = octets.size();
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n && huit_octets_ascii(p + i)) {
            i += 8;
            continue;
        }
        std::size_t sous_partie = 0;
        const std::size_t l = sequence_valide(p + i, n - i, sous_partie);
        if (l == 0) return i;
        i += l;
    }
    return n;
}

void ajouter_utf8_avec_remplacement(std::string& sortie, std::string_view octets) {
    sortie.reserve(sortie.size() + octets.size());
    while (!octets.empty()) {
        const std::size_t valide = prefixe_utf8_valide(octets);
        sortie.append(octets.substr(0, valide));
        octets.remove_prefix(valide);
        if (octets.empty()) break;
        std::size_t sous_partie = 1;
        // Run again only for the length of the broken part, which is at least 1, so the loop
        // always advances.
        sequence_valide(reinterpret_cast<const unsigned char*>(octets.data()), octets.size(), sous_partie);
        sortie.append(remplacement);
        octets.remove_prefix(sous_partie);
    }
}

void ajouter_point_de_code(std::string& sortie, char32_t point) {
    if (point < 0x80) {
        sortie.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        sortie.push_back(static_cast<char>(0xC0 | (point >> 6)));
        sortie.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        sortie.push_back(static_cast<char>(0xE0 | (point >> 12)));
        sortie.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        sortie.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        sortie.push_back(static_cast<char>(0xF0 | (point >> 18)));
        sortie.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        sortie.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        sortie.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

}  // namespace decodeur_mt5
