#include "commun/fichiers/chemin_utf8.hpp"

namespace commun::fichiers {

namespace {

std::string en_texte(const std::u8string& u) { return std::string(u.begin(), u.end()); }

}  // namespace

std::filesystem::path chemin_utf8(std::string_view texte) {
    return std::filesystem::path(std::u8string(texte.begin(), texte.end()));
}

std::string texte_chemin(const std::filesystem::path& chemin) { return en_texte(chemin.u8string()); }

std::string texte_chemin_generique(const std::filesystem::path& chemin) {
    return en_texte(chemin.generic_u8string());
}

}  // namespace commun::fichiers
