#pragma once
// The scalper's command file `kavorscalpercommand.json`: the exact text of each order, and its
// writing into the EA's instance folder (whole to `kavorscalpercommand.tmp`, then renamed over the
// final name, under the file's per-path lock). Every order, the start-up EXPORT_HISTORY handshake too,
// is written only while its run is still the current one, and never over a CLOSE_ALL the EA has not
// taken.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "commun/temps/horloge.hpp"
#include "etat_moteur/engine_state.hpp"
#include "strategies/commun/commun.hpp"
#include "strategies/kavor_scalper/core/scalper_order.hpp"

namespace strategies::kavor_scalper::bridge::executeur_ordre_reel_sur_mt5 {

using strategies::kavor_scalper::core::ScalperOrder;
using strategies::commun::IssueEcriture;

// Compact JSON, keys in byte order: BUY/SELL {action, req_id, timestamp, volume}; CLOSE_ALL and
// EXPORT_HISTORY {action, timestamp, volume 0.0}; CLOSE_TICKET {action, ticket, timestamp}. A volume
// that is not finite is null.
std::string texte_commande_scalper(const ScalperOrder& ordre, std::int64_t timestamp_s);

// Blocking. Creates the folder when missing (a failure shows in the write), then writes the command
// with the clock read when the text is built. `abandonnee`: the run is over, nothing written;
// `slot_occupe`: a CLOSE_ALL waits in the slot, nothing written. Error: the file system's text.
std::expected<IssueEcriture, std::string> ecrire_commande_scalper(const etat_moteur::Execution& execution,
                                                                  const std::filesystem::path& dossier,
                                                                  const ScalperOrder& ordre,
                                                                  const ::commun::temps::Horloge& horloge);

// Runs `ecrire_commande_scalper` on the services' pool until the slot lets it through (or the run is
// over); a job that failed gives its text.
boost::asio::awaitable<std::expected<IssueEcriture, std::string>> executer_ordre_scalper(
    ScalperOrder ordre, std::filesystem::path dossier, etat_moteur::Execution execution,
    strategies::commun::ServicesStrategie services);

}  // namespace strategies::kavor_scalper::bridge::executeur_ordre_reel_sur_mt5
