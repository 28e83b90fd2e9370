#pragma once
// The step EA's command file, `kavorstepcommand.json` in its instance folder: one compact JSON
// object with its keys in ascending order, written whole to `kavorstepcommand.tmp` and renamed over
// the command file, under the command file's per-path lock (shared with STOP and manual orders).
//
// Keys by action: BUY, SELL, CLOSE_ALL, CLOSE_BUY, CLOSE_SELL: action, count, req_id, timestamp,
// volume; CLOSE_TICKET: action, ticket, timestamp; EXPORT_HISTORY: action, timestamp, volume.
// A close gets count 0, volume 0.0 and the write's milliseconds as req_id; timestamp is the write's
// whole seconds. Each time value is read from the clock when its key is written.

#include <expected>
#include <filesystem>
#include <string>

#include "commun/temps/horloge.hpp"
#include "etat_moteur/engine_state.hpp"
#include "strategies/commun/commun.hpp"
#include "strategies/kavor_step/core/step_order.hpp"

namespace strategies::kavor_step::bridge {

std::string texte_commande_step(const StepOrder& ordre, const ::commun::temps::Horloge& horloge);

// The order's debug text: "CloseAll", "Buy { volume: 0.01, count: 3, req_id: 42 }".
std::string forme_debug_ordre(const StepOrder& ordre);

// A strategy order: the folder is created when missing, then the file is written only while
// `execution` is still the current run (else `abandonnee`, nothing written) and no CLOSE_ALL waits in
// the slot unless this is one (else `slot_occupe`). Blocking: run it on the pool. Error: the file
// system's text.
std::expected<strategies::commun::IssueEcriture, std::string> ecrire_commande_step(
    const etat_moteur::Execution& execution, const std::filesystem::path& dossier, const StepOrder& ordre,
    const ::commun::temps::Horloge& horloge);

// The step's own CLOSE_ALL when the user stops the run: exempt from the run check, same lock; it may
// replace the CLOSE_ALL of STOP, to the same effect. Waits for the path lock: on the pool only.
std::expected<void, std::string> ecrire_close_all_arret(const std::filesystem::path& dossier,
                                                         const ::commun::temps::Horloge& horloge);

}  // namespace strategies::kavor_step::bridge
