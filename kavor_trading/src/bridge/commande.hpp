#pragma once
// EA command files. A command is written whole to "<name>.tmp" in the EA's instance folder and then
// renamed over "<name>.json", so the EA never reads half a command. Every writer of one command file
// in the process (this generic writer and the strategies' own writers) goes through
// `ecrire_fichier_commande`, which holds the per-path lock of commun/fichiers for the whole write.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commun/fichiers/ecriture_atomique.hpp"

#include "type_strategie/strategy_kind.hpp"
#include "commun/temps/horloge.hpp"

namespace bridge {

using type_strategie::StrategyKind;

struct NomsFichierCommande {
    std::string_view json;  // e.g. "smc_blitz_command.json"
    std::string_view tmp;   // e.g. "smc_blitz_command.tmp"
};

// The command file each kind's EA reads: blitz "smc_blitz_command", scalper "kavorscalpercommand",
// step "kavorstepcommand", gold sniper and smart grid "kavorcommand".
NomsFichierCommande fichier_commande(StrategyKind kind);

// The command file for an instance folder. Inside the exchange root the kind folder (the instance
// folder's parent) decides by the exchange-folder table; only a folder outside the root (or under an
// unknown folder of the root) falls back to keywords of the lower-cased path ("blitz"/"smc",
// "kavorscalper"/"scalper", "step", else "kavorcommand").
NomsFichierCommande fichier_commande_pour_dossier(const std::filesystem::path& dossier,
                                                  const std::optional<std::filesystem::path>& racine);

// Writes `texte` to `dossier`/tmp then renames it over `dossier`/json, holding the per-path lock of
// the final file. The folder is not created. Error: the file system's text.
std::expected<void, std::string> ecrire_fichier_commande(const std::filesystem::path& dossier,
                                                        NomsFichierCommande noms, std::string_view texte);
// The same, the failure telling its step (the temporary file, or its rename over the final name);
// `creer_dossier`: a missing folder is made first.
std::expected<void, commun::fichiers::EchecEcriture> ecrire_fichier_commande_par_etape(
    const std::filesystem::path& dossier, NomsFichierCommande noms, std::string_view texte, bool creer_dossier = false);

// True while `fichier` (a command file's full path) holds a CLOSE_ALL the EA has not taken yet (the EA
// deletes the file when it takes a command). Such a CLOSE_ALL is replaced by nothing but a CLOSE_ALL:
// every writer checks it under the file's lock, whoever wrote the CLOSE_ALL, this process or an earlier
// one.
bool close_all_dans_le_slot(const std::filesystem::path& fichier);

// True when `texte` is a command whose action is CLOSE_ALL.
bool est_close_all(std::string_view texte);

// The error of a command refused because a CLOSE_ALL waits in its slot.
std::string refus_close_all_en_attente();

// The generic command object, compact, keys sorted: action, lot, req_id, timestamp, volume
// (lot and volume null when the volume is not finite).
std::string texte_commande_generique(std::string_view action, double volume, std::int64_t req_id_ms,
                                     std::int64_t timestamp_s);

// The generic writer of the engine host (STOP, manual orders). Neither the folder nor the action is
// checked, but a command other than CLOSE_ALL is refused while a CLOSE_ALL waits in the slot. A failure
// is returned and logged at WARN with the folder and the error. It waits for the path lock, which an
// order writer on the pool may hold: on the pool only, never on a runtime thread.
std::expected<void, std::string> envoyer_commande_dossier(const std::filesystem::path& dossier,
                                                          std::string_view action, double volume);
// Same, with the clock and the shared data base (which places the exchange root) given.
std::expected<void, std::string> envoyer_commande_dossier(const std::filesystem::path& dossier,
                                                          std::string_view action, double volume,
                                                          const commun::temps::Horloge& horloge,
                                                          const std::optional<std::filesystem::path>& base);

}  // namespace bridge
