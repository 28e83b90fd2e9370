#pragma once
// Text helpers of the bridge module (until commun/texte offers them).

#include <filesystem>
#include <string>
#include <string_view>

namespace bridge {

// Full Unicode lower-case mapping of UTF-8 text (invalid bytes become U+FFFD first).
std::string minuscules_unicode(std::string_view texte);

// A path as text, parts that are not valid Unicode replaced by U+FFFD.
std::string texte_chemin(const std::filesystem::path& chemin);

// Debug form of a path: between double quotes, a backslash before every backslash and double quote.
std::string forme_debug_chemin(const std::filesystem::path& chemin);

}  // namespace bridge
