#pragma once
// The file-system calls beyond std::filesystem that a durable replace-write needs.
//
// Contract: every function returns a French error text naming the path and giving the system's text
// ("<message> (os error <code>)"); none leaves a descriptor open.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <cstdint>

namespace plateforme {

enum class Creation {
    nouveau,          // fails if the path exists (O_EXCL); never opens through a link
    ecraser,          // creates or truncates
    // Removes what the path holds first (a link itself, never the file it points to), then creates
    // exclusively: for well-known temporary names, where a link planted there must not redirect the
    // write to a file elsewhere.
    remplacer,
};

// An empty file made ahead of a write under a well-known temporary name, so that the write finds its
// file there instead of creating it: on ext4, creating a file is the slowest and least steady step of
// a small replace-write (about 50 µs, and at times several milliseconds), and an EA's command waits on it.
struct FichierPrepare {
    std::uint64_t volume = 0;  // device
    std::uint64_t index = 0;   // inode
};

// Whether this system prepares files: Windows does not, and its writes create their files as before.
#ifdef _WIN32
inline constexpr bool fichiers_prepares = false;
#else
inline constexpr bool fichiers_prepares = true;
#endif

// Makes `chemin` an empty file of its own as `Creation::remplacer` does (what the name held is removed,
// never followed), created with the mode `ecrire_fichier_synchronise` would give it. An error where
// `fichiers_prepares` is false.
std::expected<FichierPrepare, std::string> preparer_fichier(const std::filesystem::path& chemin,
                                                            std::optional<std::filesystem::perms> mode);

// Creates the file, writes every byte, flushes it to the disk (fsync, unless `synchroniser` is false)
// and closes it. `mode` set: the
// file gets exactly that mode (umask not applied); unset: 0666 reduced by the umask. Meant for temporary
// files: on any failure after the opening, the file is removed. Windows has no such modes: `mode` is not
// applied there (the file gets the rights its folder passes on). With `prepare` and
// `Creation::remplacer`, the file `preparer_fichier` made at `chemin` is written if it is still that very
// file (same identity, one name, empty); whatever else holds the name is handled as `remplacer` does.
std::expected<void, std::string> ecrire_fichier_synchronise(const std::filesystem::path& chemin,
                                                            std::span<const std::uint8_t> octets,
                                                            Creation creation,
                                                            std::optional<std::filesystem::perms> mode,
                                                            bool synchroniser = true,
                                                            std::optional<FichierPrepare> prepare = std::nullopt);

// The mode a file is opened with when `ecrire_fichier_synchronise` creates it: the mode asked for,
// so that the file is never more open than that, not even before its mode is fixed; 0666 when unset
// (then reduced by the umask).
std::filesystem::perms mode_creation(std::optional<std::filesystem::perms> mode);

// Renames `source` over `destination` in one step (rename(2); Windows: MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, retried for about two seconds while a reader
// holds the destination open without delete sharing). Both in the same folder.
std::expected<void, std::string> remplacer_fichier(const std::filesystem::path& source,
                                                   const std::filesystem::path& destination);

// Gives the file `existant` a second name `lien` in the same folder (a hard link; CreateHardLinkW on
// Windows). Fails when `lien` is taken or the file system has no links.
std::expected<void, std::string> lier_fichier(const std::filesystem::path& existant, const std::filesystem::path& lien);

// Flushes a file already in place to the disk, with its folder's entries: a file replaced without a
// sync becomes durable, as if it had been written with one. Error: the system's text with the path.
std::expected<void, std::string> synchroniser_fichier(const std::filesystem::path& chemin);

// Flushes a folder's entries (so that a rename survives a power cut). Best effort: failures ignored.
// Nothing on Windows, where the write-through rename is already on the disk.
void synchroniser_dossier(const std::filesystem::path& dossier);

}  // namespace plateforme
