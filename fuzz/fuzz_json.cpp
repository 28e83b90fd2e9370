// The strict JSON reader: any bytes give a value or an error text, never a crash; a value read back
// from its own written form is the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commun/json/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    const std::string_view texte(reinterpret_cast<const char*>(donnees), taille);
    auto valeur = commun::json::analyser_valeur(texte);
    (void)commun::json::Document::analyser(std::string(texte));
    if (valeur) {
        const auto ecrit = commun::json::ecrire(*valeur);
        auto relu = commun::json::analyser_valeur(ecrit);
        if (!relu || commun::json::ecrire(*relu) != ecrit) std::abort();
    }
    return 0;
}
