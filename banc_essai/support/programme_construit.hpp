#pragma once
// A program of the build by its name: "<dossier>/<nom>", or "<dossier>/<nom>.exe" where programs carry
// that extension (starting a process by its path takes the file's full name).

#include <filesystem>
#include <string_view>
#include <system_error>

#include "commun/fichiers/chemin_utf8.hpp"

namespace banc_essai {

inline std::filesystem::path programme_construit(const std::filesystem::path& dossier, std::string_view nom) {
    const std::filesystem::path chemin = dossier / commun::fichiers::chemin_utf8(nom);
    std::error_code ec;
    if (std::filesystem::exists(chemin, ec)) return chemin;
    std::filesystem::path exe = chemin;
    exe += commun::fichiers::chemin_utf8(".exe");
    return std::filesystem::exists(exe, ec) ? exe : chemin;
}

}  // namespace banc_essai
