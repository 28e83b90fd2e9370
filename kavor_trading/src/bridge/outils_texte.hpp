#pragma once
// Path texts of the bridge module.

#include <filesystem>
#include <string>
#include <string_view>

namespace bridge {

// A path as text, parts that are not valid Unicode replaced by U+FFFD.
std::string texte_chemin(const std::filesystem::path& chemin);

// Debug form of a path: between double quotes, a backslash before every backslash and double quote.
std::string forme_debug_chemin(const std::filesystem::path& chemin);

}  // namespace bridge
