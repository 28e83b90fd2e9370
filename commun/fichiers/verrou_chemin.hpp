#pragma once
// One process-wide mutex per file path, shared by every writer (and every load-modify-save) of that
// path. The registry keys paths by their normalised absolute form (symbolic links of the existing part
// resolved), so "a/../b" and "b" name one lock. Entries live as long as the process; their number is
// the number of distinct paths written.
//
// The mutex is recursive: `ecrire_atomique` takes it itself, and a caller may hold it around a whole
// load-modify-save that ends with `ecrire_atomique`. Never hold it across a co_await.
//
// Lock order: under a path lock nothing waits for a lock that is held across waits (the engine's state,
// another path's lock); it may try one. Such a wait could stall behind a task due on a runtime thread
// that is itself waiting for this path. A runtime thread never waits for a path lock a blocking job may
// hold: it tries it (`std::try_to_lock` on `verrou_chemin`) or leaves the work to the pool.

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
