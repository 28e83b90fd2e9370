#pragma once
// Writing the gold sniper's orders into `kavorcommand.json` (through `kavorcommand.tmp`) in the EA's
// folder, on the pool for blocking work. A strategy order is written only while its run is the
// current one, under the command file's lock, so nothing follows the CLOSE_ALL of a STOP.

#include <expected>
#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "commun/temps/horloge.hpp"
#include "etat_moteur/engine_state.hpp"
#include "strategies/commun/commun.hpp"
#include "strategies/gold_sniper/core/ordre_sniper.hpp"

namespace strategies::gold_sniper::bridge::executeur_ordre_reel_sur_mt5 {

using strategies::commun::IssueEcriture;

// Blocking. Creates the folder when missing, then writes the order while `execution` holds
// (`abandonnee` once it is over) and no CLOSE_ALL waits in the slot unless this is one (`slot_occupe`);
// the timestamp is read when the text is built. Logs the order sent.
std::expected<IssueEcriture, std::string> ecrire_commande_sniper(const etat_moteur::Execution& execution,
                                                                 const std::filesystem::path& dossier,
                                                                 const core::SniperOrder& ordre,
                                                                 const ::commun::temps::Horloge& horloge);

// Blocking. The same without the run check: the start-up history request.
std::expected<void, std::string> ecrire_commande_sniper_exempte(const std::filesystem::path& dossier,
                                                                const core::SniperOrder& ordre,
                                                                const ::commun::temps::Horloge& horloge);

// Runs `ecrire_commande_sniper` on the services' pool until the slot lets it through (no CLOSE_ALL
// waits in it, or this is one) or the run is over; waits without blocking the task.
boost::asio::awaitable<std::expected<IssueEcriture, std::string>> executer_ordre_sniper(
    strategies::commun::ServicesStrategie services, etat_moteur::Execution execution, std::filesystem::path dossier,
    core::SniperOrder ordre);

// Same for the exempt start-up request.
boost::asio::awaitable<std::expected<void, std::string>> executer_ordre_sniper_exempte(
    boost::asio::thread_pool& pool, std::filesystem::path dossier, core::SniperOrder ordre,
    const ::commun::temps::Horloge& horloge);

}  // namespace strategies::gold_sniper::bridge::executeur_ordre_reel_sur_mt5
