#pragma once
// Companion memory: what the assistant remembers about the user, kept in the memory vault
// ".kavor_memoire.vault" (commun/crypto/coffre.hpp format: AES-256-GCM; the older XOR form is still
// read and is rewritten in the current form at the next save). The key is derived from the key
// material (setting KAVOR_CLE_MEMOIRE, else the built-in one) and the machine hash, for every load
// and save; it is never stored.
//
// Loading never destroys data: a missing vault gives a new memory (and creates the vault); a vault
// that cannot be read is set aside as ".illisible" and reported on standard error, never
// overwritten. Every load-modify-save holds the path's process-wide lock.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/json/enregistrement.hpp"
#include "console/console.hpp"
#include "plateforme/environnement.hpp"

namespace cerveau_vocal {

struct MemoireCompagnon {
    std::string nom_createur = "Teodric";
    std::optional<std::string> interlocuteur;
    std::optional<std::string> personnalite_detectee;
    std::vector<std::string> faits_memorises;  // oldest first, at most 25, trimmed, none twice
    std::optional<std::string> derniere_session_date;
    std::optional<std::string> derniere_discussion_resume;

    bool operator==(const MemoireCompagnon&) const = default;
    static const commun::json::Table<MemoireCompagnon>& table_json();
};

inline constexpr std::size_t faits_maximum = 25;

// Key material built in, used when KAVOR_CLE_MEMOIRE is unset or empty; also the material of the
// older XOR form.
inline constexpr std::string_view materiel_cle_memoire_par_defaut = "KAVOR_MEMOIRE_COMPAGNON_CLE_COFFRE_2026";

// ---- Changes to a memory (no file involved) --------------------------------------------------------
// Each trims the text (Unicode white space) and returns whether the memory changed: nothing changes
// for an empty text, nor for a fact already stored (byte for byte).

bool ajouter_fait(MemoireCompagnon& memoire, std::string_view texte);  // drops the oldest past 25
bool definir_interlocuteur(MemoireCompagnon& memoire, std::string_view texte);
bool definir_personnalite(MemoireCompagnon& memoire, std::string_view texte);

// Removes the facts that hold a phrase of older builds.
void purger_faits_obsoletes(std::vector<std::string>& faits);

// The memory profile: a block of French lines, beginning with a line break, each line ending with one.
std::string profil_memoire(const MemoireCompagnon& memoire);

// ---- The vault ----------------------------------------------------------------------------------

// What `memoriser` did.
enum class Memorisation { enregistree, deja_presente, valeur_vide, echec };

struct ResultatMemorisation {
    Memorisation etat;
    std::string erreur;  // echec: why
};

class CoffreMemoire {
public:
    // `chemin`: the vault file (its folder must exist); `hash_machine`: see empreinte_materielle.
    CoffreMemoire(std::filesystem::path chemin, std::string materiel_cle, std::string hash_machine,
                  console::Console& console = console::console_standard());

    const std::filesystem::path& chemin() const { return chemin_; }

    // The memory as stored, with the clean-up of older entries applied (saved at the next save).
    MemoireCompagnon charger_memoire();

    // Writes the vault in the current form (atomic replace, mode 0600).
    std::expected<void, std::string> sauvegarder_memoire(const MemoireCompagnon& memoire);

    // Load, change, save under the path's lock. The change is one of the three functions above.
    enum class Information { fait, interlocuteur, personnalite };
    ResultatMemorisation memoriser(Information information, std::string_view valeur);

    // The system instruction of a voice session: persona, "\n\n", the profile (creates the vault
    // on first use).
    std::string instruction_systeme();

private:
    struct Chargement {
        MemoireCompagnon memoire;
        bool enregistrable = true;  // false: an unreadable vault is still in place and must not be replaced
    };
    Chargement charger();

    std::filesystem::path chemin_;
    std::string materiel_cle_;
    std::string hash_machine_;
    console::Console& console_;
};

// The folder KAVOR under roaming application data, else local application data, else the current
// folder; created when missing (a failure is ignored).
std::filesystem::path dossier_kavor(const plateforme::Environnement& environnement = plateforme::environnement_systeme());

// The key material the process uses: KAVOR_CLE_MEMOIRE when set and not empty, else the built-in one.
std::string materiel_cle_memoire(const plateforme::Environnement& environnement = plateforme::environnement_systeme());

// The vault of this installation: dossier_kavor()/.kavor_memoire.vault, the setting's key material,
// the machine hash of the process, the standard console.
CoffreMemoire coffre_memoire_par_defaut();

// The answer to one `memoriser_information` call: kind = args["type_info"] (a string, else
// "fait_important"), value = args["valeur"] (a string, else empty); "prenom" sets the first name,
// "personnalite" the personality, anything else adds a fact. The sentence says what really happened.
std::string repondre_memoriser_information(CoffreMemoire& coffre, const commun::json::Valeur& args,
                                           console::Console& console);

}  // namespace cerveau_vocal
