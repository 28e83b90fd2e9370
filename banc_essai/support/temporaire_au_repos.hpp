#pragma once
// What a command's fixed temporary name may hold between two writes: nothing, or the empty file made
// ahead for the next write. Never a link, a folder or a half-written command.

#include <filesystem>
#include <system_error>

namespace banc_essai {

inline bool temporaire_au_repos(const std::filesystem::path& chemin) {
    std::error_code ec;
    const auto statut = std::filesystem::symlink_status(chemin, ec);
    if (!std::filesystem::exists(statut)) return true;
    return std::filesystem::is_regular_file(statut) && std::filesystem::file_size(chemin, ec) == 0 && !ec;
}

}  // namespace banc_essai
