#pragma once
// Path texts of the bridge module.

#include <filesystem>
#include <string>

namespace bridge {

// A path as text, parts that are not valid Unicode replaced by U+FFFD.
std::string texte_chemin(const std::filesystem::path& chemin);

}  // namespace bridge
