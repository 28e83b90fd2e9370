/*
 * Case changes share one retry routine that takes the ICU function as a parameter and uses a case
 * map opened once per process. Trimming and validation instead walk the bytes with ICU's UTF-8
 * macros, which report ill-formed sequences as negative code points. Lengths are cast to int32_t,
 * the type ICU works with.
 */
#include "commun/texte/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>

namespace commun::texte {
namespace {

using FonctionCasse = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

struct LibererCaseMap {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

const UCaseMap* table_casse() {
    // Initialized on the first call, once even with several threads. If opening throws, the next
    // call tries again.
    static const std::unique_ptr<UCaseMap, LibererCaseMap> table = [] {
        UErrorCode erreur = U_ZERO_ERROR;
        std::unique_ptr<UCaseMap, LibererCaseMap> t(ucasemap_open("", 0, &erreur));
        if (U_FAILURE(erreur)) throw std::runtime_error("ICU : table de casse indisponible");
        return t;
    }();
    return table.get();
}

std::string changer_casse(std::string_view utf8, FonctionCasse fonction) {
    if (utf8.empty()) return {};
    // Case mapping can lengthen text, so the first try gets half as much again plus 4: 10 bytes of
    // input get 19.
    std::string sortie(utf8.size() + utf8.size() / 2 + 4, '\0');
    for (int essai = 0; essai < 2; ++essai) {
        UErrorCode erreur = U_ZERO_ERROR;
        const int32_t n = fonction(table_casse(), sortie.data(), static_cast<int32_t>(sortie.size()), utf8.data(),
                                   static_cast<int32_t>(utf8.size()), &erreur);
        if (erreur == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU returns the full length needed, so the second try fits exactly. The
            // missing room for a final NUL is only a warning, which U_FAILURE ignores.
            sortie.assign(static_cast<std::size_t>(n), '\0');
            continue;
        }
        // Any other ICU error gives the input back unchanged.
        if (U_FAILURE(erreur)) return std::string(utf8);
        sortie.resize(static_cast<std::size_t>(n));
        return sortie;
    }
    return std::string(utf8);
}

// Ill-formed bytes arrive as a negative c and count as non-blank, so trimming stops at them.
bool blanc(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

}  // namespace

std::string minuscules(std::string_view utf8) { return changer_casse(utf8, ucasemap_utf8ToLower); }

std::string majuscules(std::string_view utf8) { return changer_casse(utf8, ucasemap_utf8ToUpper); }

std::string replier_casse(std::string_view utf8) { return changer_casse(utf8, ucasemap_utf8FoldCase); }

std::string_view rogner(std::string_view utf8) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto n = static_cast<int32_t>(utf8.size());
    int32_t debut = 0;
    while (debut < n) {
        // Reads ahead on a copy, so debut moves only once the character proves blank.
        int32_t i = debut;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (!blanc(c)) break;
        debut = i;
    }
    int32_t fin = n;
    while (fin > debut) {
        int32_t i = fin;
        UChar32 c;
        // Never steps back before debut. For text that is all blank, debut already equals n and
        // the result is empty.
        U8_PREV(s, debut, i, c);
        if (!blanc(c)) break;
        fin = i;
    }
    // The result is a view into the caller's bytes, valid only as long as they are.
    return utf8.substr(static_cast<std::size_t>(debut), static_cast<std::size_t>(fin - debut));
}

bool utf8_valide(std::string_view octets) {
    const auto* s = reinterpret_cast<const uint8_t*>(octets.data());
    const auto n = static_cast<int32_t>(octets.size());
    int32_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace commun::texte
