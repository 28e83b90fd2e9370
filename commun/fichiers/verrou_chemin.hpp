#pragma once
// One process-wide mutex per file path, shared by every writer (and every load-modify-save) of that
// path. The registry keys paths by their normalised absolute form (symbolic links of the existing part
// resolved), so "a/../b" and "b" name one lock. Entries live as long as the process; their number is
// the number of distinct paths written.
//
// The mutex is recursive: `ecrire_atomique` takes it itself, and a caller may hold it around a whole
// load-modify-save that ends with `ecrire_atomique`. Never hold it across a co_await.

#include <filesystem>
#include <mutex>

namespace commun::fichiers {

// The mutex of this path (the same object on every call for the same path, from any thread).
std::recursive_mutex& verrou_chemin(const std::filesystem::path& chemin);

// Locks the path's mutex for the life of the returned guard.
[[nodiscard]] std::unique_lock<std::recursive_mutex> verrouiller_chemin(const std::filesystem::path& chemin);

// The key the registry uses for a path (absolute, normalised).
std::filesystem::path chemin_normalise(const std::filesystem::path& chemin);

}  // namespace commun::fichiers
