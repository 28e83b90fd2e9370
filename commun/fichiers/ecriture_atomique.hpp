#pragma once
// Atomic replace-write: the bytes are written whole to a temporary file in the same folder, flushed to
// disk (see `durable`), then renamed over the final name. A reader sees either the old content or the new one, never
// a part; a failure leaves the old file as it was and removes the temporary file. A successful write
// with unique temporary names also removes the temporary files of that file that earlier writes, cut
// short by a kill, left behind.
//
// Runs under the path's lock (verrou_chemin.hpp), so writers of one path in this process follow one
// another. The folder must exist (it is not created).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commun/crypto/octets.hpp"

namespace commun::fichiers {

struct OptionsEcriture {
    // Name (not path) of the temporary file in the same folder. Unset: a name unique to this write,
    // ".<final name>.<random>.tmp". Set: that fixed name, removed first if a previous write left it (or
    // if a link was put there: the write never goes through it), then created anew (for readers that
    // are told to ignore one well-known temporary name, e.g. EA command files).
    std::optional<std::string> nom_temporaire;
    // Exact POSIX mode of the new file (e.g. owner_read | owner_write for 0600), not reduced by the
    // umask. Unset: 0666 reduced by the umask, as for any new file.
    std::optional<std::filesystem::perms> mode;
    // True: the file and the folder entry reach the disk before the call returns (settings, vaults).
    // False: only the all-or-nothing replacement is kept, not durability across a power cut: for files
    // another program consumes within moments (EA command files), where a sync costs milliseconds.
    bool durable = true;
    // Name (not path), in the same folder, under which the version being replaced is kept: a hard link
    // made just before the rename, so that the rename frees no file. Freeing one costs hundreds of
    // microseconds, at times milliseconds, on some file systems (ext4 without a journal); the caller
    // removes the kept version later, away from its hot path. When no link can be made (the name still
    // taken, a file system without links), the write goes on without it.
    std::optional<std::string> nom_version_remplacee;
    // True: a missing folder is made, with its parents, when the temporary cannot be created in it. It is
    // looked for only then, not at every write of a file written many times a second.
    bool creer_dossier = false;
    // With a fixed temporary name: once the file is replaced, the next write's temporary is made at once
    // (an empty file), so that the next write only fills it: the write a peer waits for then makes no
    // file (see `plateforme::preparer_fichier`). The empty temporary stays between writes.
    bool preparer_temporaire = false;
};

// Which step of the write failed, and its text.
enum class EtapeEcriture { temporaire, remplacement };
struct EchecEcriture {
    EtapeEcriture etape = EtapeEcriture::temporaire;
    std::string texte;
    // The system's own part of `texte` ("<message> (os error <code>)"), without the path before it.
    std::string texte_systeme() const;
};

std::expected<void, EchecEcriture> ecrire_atomique_par_etape(const std::filesystem::path& chemin,
                                                            commun::crypto::VueOctets octets,
                                                            const OptionsEcriture& options = {});

// Errors are French texts that name the path and give the system's text, for example
// "Impossible d'écrire le fichier /x/.a.json.3f9c0d1e2b4a5968.tmp : No space left on device (os error 28)".
std::expected<void, std::string> ecrire_atomique(const std::filesystem::path& chemin,
                                                 commun::crypto::VueOctets octets,
                                                 const OptionsEcriture& options = {});
std::expected<void, std::string> ecrire_atomique(const std::filesystem::path& chemin, std::string_view texte,
                                                 const OptionsEcriture& options = {});

}  // namespace commun::fichiers
