/*
 * Chooses the key that the settings file is enciphered and deciphered with, a non-empty value from
 * the environment coming before the built-in one.
 */
#include "sauvegarde_parametre/cle_parametres.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace sauvegarde_parametre {

namespace {

// Built-in default for installations that do not set their own key.
constexpr std::string_view cle_integree = "kV7#pQ2m!Lx9@rT4$wZ6&nB8";
static_assert(cle_integree.size() == longueur_cle_parametres);

bool imprimable_ascii(char c) { return c >= 0x20 && c <= 0x7e; }

}  // namespace

std::expected<std::string, std::string> cle_parametres(const plateforme::Environnement& env) {
    auto valeur = env.lire(variable_cle_parametres);
    if (!valeur || valeur->empty()) return std::string(cle_integree);
    // The size is counted in bytes: a 24-character value with one accented letter takes 25 in
    // UTF-8 and is refused here.
    if (valeur->size() != longueur_cle_parametres || !std::all_of(valeur->begin(), valeur->end(), imprimable_ascii)) {
        return std::unexpected(fmt::format("{} doit compter exactement {} caractères ASCII imprimables",
                                           variable_cle_parametres, longueur_cle_parametres));
    }
    return *valeur;
}

}  // namespace sauvegarde_parametre
