#pragma once
// Session vault: the signed-in user's account session, kept encrypted in ".kavor_session.vault" in
// the folder KAVOR (commun/crypto/coffre.hpp format: AES-256-GCM, mode 0600, atomic replace; the
// older XOR form is still read and is rewritten in the current form at the next save). The key is
// derived from the key material (setting KAVOR_CLE_SESSION, else the built-in one) and the machine
// hash, for every load and save; it is never stored.
//
// A file that cannot be read as a session is set aside as ".illisible" (reported on standard
// error), never overwritten. Saves and deletions of one path follow one another (the path's
// process-wide lock), so the file always holds one whole session.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commun/json/enregistrement.hpp"
#include "console/console.hpp"
#include "plateforme/environnement.hpp"

namespace coffre_session {

struct SessionUtilisateur {
    std::string user_id;  // empty when the file has none
    std::string email;
    std::string access_token;
    std::optional<std::string> refresh_token;

    bool operator==(const SessionUtilisateur&) const = default;
    static const commun::json::Table<SessionUtilisateur>& table_json();
};

inline constexpr std::string_view nom_fichier_coffre_session = ".kavor_session.vault";

// Key material built in, used when KAVOR_CLE_SESSION is unset or empty; also the material of the
// older XOR form.
inline constexpr std::string_view materiel_cle_session_par_defaut = "KAVOR_SESSION_COFFRE_SECRET";

class CoffreSession {
public:
    // `chemin`: the vault file (its folder must exist); `hash_machine`: gives the machine hash, asked
    // again for every load and save.
    CoffreSession(std::filesystem::path chemin, std::string materiel_cle, std::function<std::string()> hash_machine,
                  console::Console& console = console::console_standard());

    const std::filesystem::path& chemin() const { return chemin_; }

    // The remembered session, or none: no file, or a file that is not a readable session (then set
    // aside).
    std::optional<SessionUtilisateur> charger_session();

    // Replaces the vault with this session.
    std::expected<void, std::string> sauvegarder_session(const SessionUtilisateur& session);

    // Deletes the vault; success when there was none. Fails when the file is there and stays.
    std::expected<void, std::string> supprimer_session();

private:
    std::filesystem::path chemin_;
    std::string materiel_cle_;
    std::function<std::string()> hash_machine_;
    console::Console& console_;
};

// The folder KAVOR under roaming application data, else local application data, else the current
// folder, then the vault's name. The folder is created when missing (a failure is ignored).
std::filesystem::path chemin_coffre_session(const plateforme::Environnement& environnement =
                                                plateforme::environnement_systeme());

// KAVOR_CLE_SESSION when set and not empty, else the built-in material.
std::string materiel_cle_session(const plateforme::Environnement& environnement = plateforme::environnement_systeme());

// The vault of this installation: its path, the setting's key material, the machine hash of the
// process, the standard console.
CoffreSession coffre_session_par_defaut();

}  // namespace coffre_session
