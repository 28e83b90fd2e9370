#pragma once
// Modification time of a file, to the file system's own resolution. The engines tell a rewritten EA file
// from the one they already read by this time, often within the same second; std::filesystem's on Windows
// (mingw) keeps whole seconds only.

#include <filesystem>
#include <system_error>

namespace plateforme {

// The time of the last write; on failure `erreur` is set and the result is file_time_type::min().
std::filesystem::file_time_type date_modification(const std::filesystem::path& chemin, std::error_code& erreur);

// Sets that time (tests and the EA simulator set file times explicitly).
void fixer_date_modification(const std::filesystem::path& chemin, std::filesystem::file_time_type date,
                             std::error_code& erreur);

}  // namespace plateforme
