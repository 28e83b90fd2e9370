#pragma once
// The one place where paths and UTF-8 texts meet. On Windows a path is UTF-16 and building one from a
// `std::string` would read its bytes in the local code page; these convert UTF-8 <-> UTF-16 themselves, so a
// name such as "C:\Users\Léa" or "capture_é.png" comes out the same on disk. On POSIX both are a copy of the
// bytes. None of them throws.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace commun::fichiers {

// UTF-8 text (a setting, a JSON value, a file name) to a path. Where paths are UTF-16, ill-formed UTF-8
// becomes U+FFFD.
std::filesystem::path chemin_utf8(std::string_view texte);

// A path to UTF-8, for logs, replies, JSON and the C libraries that take UTF-8 (SQLite). Where paths are
// UTF-16, an unpaired surrogate becomes U+FFFD; on POSIX the bytes are copied as they are.
std::string texte_chemin(const std::filesystem::path& chemin);

// `texte_chemin` of the generic form ('/' separators), for texts that must not depend on the OS.
std::string texte_chemin_generique(const std::filesystem::path& chemin);

// The path as UTF-8 when it is valid Unicode (POSIX: well-formed UTF-8 bytes; Windows: no unpaired
// surrogate), else none.
std::optional<std::string> texte_chemin_unicode(const std::filesystem::path& chemin);

}  // namespace commun::fichiers
