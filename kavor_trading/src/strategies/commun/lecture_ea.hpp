#pragma once
// Strict reading of the EA files of the step, scalper and blitz strategies: UTF-16LE behind its
// byte-order mark or valid UTF-8 taken whole; anything else is an unreadable file. A trailing NUL
// terminator (with white space around it) is dropped.

#include <expected>
#include <filesystem>
#include <string>

namespace strategies::commun {

// The file's text, or an error (cannot be read, or neither encoding). The error text is for logs.
std::expected<std::string, std::string> lire_texte_ea(const std::filesystem::path& chemin);

}  // namespace strategies::commun
