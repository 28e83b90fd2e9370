#pragma once
// Command files written for a strategy run. A strategy order is written only while its run is still
// the current one: under the command file's lock, the start flag and the run generation are checked,
// and the order is dropped once the run is over. STOP clears the flag before it writes its CLOSE_ALL
// under the same lock, so no order of an ended run can replace that CLOSE_ALL. Every command also
// waits (at most 2 s after it was written) while a CLOSE_ALL of STOP or of a manual order is still in
// the file, so a quick STOP then START does not replace it before the EA has taken it.
//
// Both functions block: call them on the pool for blocking work.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/commande.hpp"
#include "etat_moteur/engine_state.hpp"

namespace strategies::commun {

enum class IssueEcriture { ecrite, abandonnee };

// How a strategy words a failed write; unset: the file system's text, path included.
using FormeEchec = std::function<std::string(const ::commun::fichiers::EchecEcriture&)>;

// The system's text alone, as the scalper and grid writers report it.
std::string texte_systeme_seul(const ::commun::fichiers::EchecEcriture& echec);

// `construire_texte` is called under the lock, just before the write, so that a timestamp in the
// command is the time of writing. Error: the file system's text, worded by `forme` when given.
std::expected<IssueEcriture, std::string> ecrire_commande_du_run(const etat_moteur::Execution& execution,
                                                                 const std::filesystem::path& dossier,
                                                                 bridge::NomsFichierCommande noms,
                                                                 const std::function<std::string()>& construire_texte,
                                                                 const FormeEchec& forme = {});

// For the commands that do not depend on the run being current: the start-up EXPORT_HISTORY and the
// CLOSE_ALL a strategy writes itself when it is stopped (`est_close_all`, then noted as pending).
std::expected<void, std::string> ecrire_commande_exempte(const std::filesystem::path& dossier,
                                                         bridge::NomsFichierCommande noms, std::string_view texte,
                                                         bool est_close_all = false, const FormeEchec& forme = {});

}  // namespace strategies::commun
