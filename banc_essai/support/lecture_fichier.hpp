#pragma once
// Reading back a file that the engine may be replacing at that very moment (a command, a journal).
// std::ifstream opens without delete sharing: on Windows it fails while the handle of the engine's
// rename is still open on the new file, and reads nothing.

#include <filesystem>
#include <string>

#include "plateforme/lecture_partagee.hpp"

namespace banc_essai {

// The file's bytes; empty when it cannot be read.
inline std::string lire_fichier(const std::filesystem::path& chemin) {
    return plateforme::lire_fichier_partage(chemin).value_or(std::string());
}

}  // namespace banc_essai
