#pragma once
// Command files written for a strategy run. A strategy order is written only while its run is still
// the current one: under the command file's lock, the start flag and the run generation are checked,
// and the order is dropped once the run is over. STOP clears the flag before it writes its CLOSE_ALL
// under the same lock, so no order of an ended run can replace that CLOSE_ALL.
//
// The command file is a single slot: a CLOSE_ALL still in it (whoever wrote it) is replaced by nothing
// but a CLOSE_ALL. Any other command waits until the EA has taken it, for as long as its run lasts.
//
// Lock order: the engine-state lock, then the command file's path lock, never the other way round.
// A pool thread waits for the state in line and keeps its read guard across the write; under a path
// lock nothing waits for anything (the state is only tried). A runtime thread waits for neither: it
// tries both, and leaves the attempt to the pool when one is busy. STOP and the manual orders write
// on the pool, under the path lock alone.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "bridge/commande.hpp"
#include "etat_moteur/engine_state.hpp"
#include "strategies/commun/services.hpp"

namespace strategies::commun {

enum class IssueEcriture {
    ecrite,
    abandonnee,  // the run is over: nothing written
    slot_occupe,  // a CLOSE_ALL waits in the slot and this command is not one: nothing written
    // Between `ecrire_commande_du_run` and `ecrire_quand_le_slot_est_libre` only: tried on a runtime
    // thread while the command file's lock or the state's was busy; nothing written, the pool tries again.
    occupe
};

// How a strategy words a failed write; unset: the file system's text, path included.
using FormeEchec = std::function<std::string(const ::commun::fichiers::EchecEcriture&)>;

// The system's text alone, as the scalper and grid writers report it.
std::string texte_systeme_seul(const ::commun::fichiers::EchecEcriture& echec);

// Blocking, one attempt: a few system calls on a local folder (on a runtime thread, inside
// `ecrire_quand_le_slot_est_libre`, it waits for no lock). `construire_texte` is called under the lock,
// once the run is known current, so that a timestamp in the command is the time of writing. A missing
// folder is made. Error: the file system's text, worded by `forme` when given.
std::expected<IssueEcriture, std::string> ecrire_commande_du_run(const etat_moteur::Execution& execution,
                                                                 const std::filesystem::path& dossier,
                                                                 bridge::NomsFichierCommande noms,
                                                                 const std::function<std::string()>& construire_texte,
                                                                 const FormeEchec& forme = {});

// True while a command waits in the slot `fichier` (the run's command file): the EA takes a command by
// deleting its file. A stat of a local file.
bool commande_dans_le_slot(const std::filesystem::path& fichier);

// The command a run noted last, until the EA has taken it. Once seen taken it stays taken: whatever is
// written to the slot after it is another command.
class CommandeNonPrise {
public:
    explicit CommandeNonPrise(std::filesystem::path fichier) : fichier_(std::move(fichier)) {}
    void noter_ecrite() { ecrite_ = true; }
    // True while the command noted is still in the slot.
    bool en_attente();

private:
    std::filesystem::path fichier_;
    bool ecrite_ = false;
};

// One blocking attempt of a strategy's own writer (usually `ecrire_commande_du_run` with its text).
using TentativeEcriture = std::function<std::expected<IssueEcriture, std::string>()>;

// Runs `tentative` on the calling task's thread until it gives something other than `slot_occupe`, 50 ms
// apart (on the pool when the state's lock is busy): while a CLOSE_ALL waits in the slot the command
// waits, with a WARN naming `commande` and `dossier` after 2 s and then every 10 s; the wait ends with
// the run (the attempt then gives `abandonnee`). Never gives `slot_occupe` nor `occupe`.
boost::asio::awaitable<std::expected<IssueEcriture, std::string>> ecrire_quand_le_slot_est_libre(
    ServicesStrategie services, std::string commande, std::filesystem::path dossier, TentativeEcriture tentative);

// True once the EA has taken the command in `fichier` (the file is gone), checked every 50 ms for at
// most `delai`; false when it is still there then.
boost::asio::awaitable<bool> attendre_commande_prise(ServicesStrategie services, std::filesystem::path fichier,
                                                     std::chrono::milliseconds delai);

// For the CLOSE_ALL a strategy writes itself when it is stopped, when its run is already over: written
// at once (a CLOSE_ALL may replace a CLOSE_ALL). Any other text is refused while a CLOSE_ALL waits in
// the slot. A missing folder is made. Blocking, and it waits for the path lock: on the pool only.
std::expected<void, std::string> ecrire_commande_exempte(const std::filesystem::path& dossier,
                                                         bridge::NomsFichierCommande noms, std::string_view texte,
                                                         const FormeEchec& forme = {});

}  // namespace strategies::commun
