#pragma once
// Whole-file read of the EA files (status, history), which are small and rewritten at any moment.

#include <filesystem>
#include <optional>
#include <string>

namespace bridge {

// The file's bytes, or nothing when it cannot be opened or read (a folder, a missing file...).
std::optional<std::string> lire_fichier_entier(const std::filesystem::path& chemin);

}  // namespace bridge
