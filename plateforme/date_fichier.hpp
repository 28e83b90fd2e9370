#pragma once
// Modification time of a file, to the file system's own resolution. The engines tell a rewritten EA file
// from the one they already read by this time, often within the same second; std::filesystem's on Windows
// (mingw) keeps whole seconds only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace plateforme {

// The time of the last write; on failure `erreur` is set and the result is file_time_type::min().
std::filesystem::file_time_type date_modification(const std::filesystem::path& chemin, std::error_code& erreur);

// What tells one version of a file from another without reading it. A file renamed over another is a
// new file whatever its time, and two writes within one tick of the file system's clock share a time:
// the time alone misses them.
struct EmpreinteFichier {
    std::filesystem::file_time_type date{};
    std::uint64_t taille = 0;
    std::uint64_t volume = 0;  // device, or volume serial number
    std::uint64_t index = 0;   // inode, or file index
    bool operator==(const EmpreinteFichier&) const = default;
};

// One metadata call; none when the file cannot be reached.
std::optional<EmpreinteFichier> empreinte_fichier(const std::filesystem::path& chemin);

// Sets that time (tests and the EA simulator set file times explicitly).
void fixer_date_modification(const std::filesystem::path& chemin, std::filesystem::file_time_type date,
                             std::error_code& erreur);

}  // namespace plateforme
