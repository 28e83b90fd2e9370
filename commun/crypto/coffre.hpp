#pragma once
// Vault file format, shared by every encrypted file of the program (memory vault, session vault).
// Generic: bytes in, bytes out; what the plaintext means belongs to the caller.
//
// Current form (written by every save):
//   "KAVORCOF" (8 bytes) | version 0x01 | nonce (12 bytes, random per save) | ciphertext | tag (16 bytes)
//   AES-256-GCM; the 9 header bytes are authenticated as associated data.
// Older form (only read): the plaintext XORed with a repeating 32-byte key, no header, no check.
//   Such a file reads as its XOR transform; whether that is the caller's record is the caller's test
//   (see `mettre_de_cote_coffre`). The next save writes the current form.
//
// Keys: `deriver_cle_coffre(material, machine hash)` = SHA-256(material bytes || machine hash bytes).
// The current key uses the material from the settings (e.g. KAVOR_CLE_MEMOIRE, KAVOR_CLE_SESSION), the
// older key the fixed text older builds used. Keys are derived per use and never stored.
//
// Concurrency: load and save take the path's lock themselves; hold `verrouiller_chemin(path)`
// (commun/fichiers/verrou_chemin.hpp) around a whole load-modify-save so no update is lost.

#include <array>
#include <expected>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "commun/crypto/octets.hpp"

namespace commun::crypto {

using CleCoffre = std::array<std::uint8_t, 32>;

CleCoffre deriver_cle_coffre(std::string_view materiel_cle, std::string_view hash_machine);

struct ClesCoffre {
    CleCoffre actuelle;                    // current form (read and write)
    std::optional<CleCoffre> ancienne;     // older XOR form (read only); unset: such files are unreadable
};

// No file at the path.
struct CoffreAbsent {};

// Plaintext read from the file.
struct CoffreLu {
    Octets clair;
    bool ancienne_forme = false;  // true: read from the older XOR form (not authenticated)
};

// The file exists but cannot be read: I/O error, bad header or version, too short, tag mismatch
// (wrong key, other machine, damage), or the older form without an older key. The file has been set
// aside under `mis_de_cote` (never overwritten, never deleted); unset when the renaming failed too,
// `raison` then also says why.
struct CoffreIllisible {
    std::string raison;
    std::optional<std::filesystem::path> mis_de_cote;
};

using ChargementCoffre = std::variant<CoffreAbsent, CoffreLu, CoffreIllisible>;

ChargementCoffre charger_coffre(const std::filesystem::path& chemin, const ClesCoffre& cles);

// The reading of a vault file's whole content, without the file: the plaintext, or why it is
// unreadable (the text `CoffreIllisible::raison` carries).
std::expected<CoffreLu, std::string> lire_contenu_coffre(Octets contenu, const ClesCoffre& cles);

// Encrypts in the current form with a fresh nonce and replaces the file atomically, mode 0600.
// The folder must exist. Errors are French texts naming the path.
std::expected<void, std::string> sauvegarder_coffre(const std::filesystem::path& chemin, const CleCoffre& cle,
                                                    VueOctets clair);

// Sets an unreadable vault aside: renames it to "<name>.illisible", or "<name>.<n>.illisible" (n = 2,
// 3, ...) when that name is taken, so no earlier set-aside file is lost. For callers whose plaintext
// check fails (notably on the older form). Returns the new path.
std::expected<std::filesystem::path, std::string> mettre_de_cote_coffre(const std::filesystem::path& chemin);

// Header of the current form (for tests that decrypt a file themselves).
inline constexpr std::string_view magie_coffre = "KAVORCOF";
inline constexpr std::uint8_t version_coffre = 1;

}  // namespace commun::crypto
