/*
 * Decodes bytes by opening an ICU converter for the named set, making it substitute U+FFFD, and
 * passing the bytes through a UTF-16 UnicodeString on their way to UTF-8. Each call opens its own
 * converter and closes it on return, so calls share none.
 */
#include "commun/texte/conversion.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

#include <memory>

namespace commun::texte {

namespace {

struct FermerConvertisseur {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Convertisseur = std::unique_ptr<UConverter, FermerConvertisseur>;

Convertisseur ouvrir(std::string_view jeu) {
    UErrorCode statut = U_ZERO_ERROR;
    // ICU needs a NUL-terminated name, hence the copy, which lives until ucnv_open has returned.
    Convertisseur c(ucnv_open(jeu.empty() ? "UTF-8" : std::string(jeu).c_str(), &statut));
    if (U_FAILURE(statut) || !c) {
        statut = U_ZERO_ERROR;
        c.reset(ucnv_open("UTF-8", &statut));
    }
    return c;
}

}  // namespace

std::string decoder_en_utf8(std::string_view octets, std::string_view jeu) {
    Convertisseur c = ouvrir(jeu);
    if (!c) return {};
    UErrorCode statut = U_ZERO_ERROR;
    // U+FFFD for every bad sequence, whatever the set's own substitution character.
    static const UChar remplacement[] = {0xFFFD};
    ucnv_setSubstString(c.get(), remplacement, 1, &statut);
    // ICU functions do nothing when handed a failed status, so it is cleared before each step.
    statut = U_ZERO_ERROR;
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &statut);
    statut = U_ZERO_ERROR;
    icu::UnicodeString texte(octets.data(), static_cast<int32_t>(octets.size()), c.get(), statut);
    std::string sortie;
    if (U_FAILURE(statut)) return sortie;
    texte.toUTF8String(sortie);
    return sortie;
}

}  // namespace commun::texte
