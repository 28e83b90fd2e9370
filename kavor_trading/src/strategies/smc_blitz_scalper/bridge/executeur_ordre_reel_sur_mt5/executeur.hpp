#pragma once
// The blitz EA's command file `smc_blitz_command.json`: one compact JSON object, keys in ascending
// order, written whole under `smc_blitz_command.tmp` and renamed over the final name. Every blitz
// command belongs to its run: it is written only while that run is the current one (checked under
// the command file's lock), so nothing the strategy sends can replace the CLOSE_ALL of a STOP, and
// only a CLOSE_ALL replaces a CLOSE_ALL the EA has not taken yet.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "commun/temps/horloge.hpp"
#include "etat_moteur/engine_state.hpp"
#include "strategies/commun/commun.hpp"
#include "strategies/smc_blitz_scalper/core/ordre.hpp"

namespace strategies::smc_blitz_scalper::bridge::executeur_ordre_reel_sur_mt5 {

enum class ActionBlitz { Buy, Sell, CloseAll, CloseTicket, ExportHistory };

struct BlitzCommand {
    ActionBlitz action = ActionBlitz::ExportHistory;
    double lot = 0.0;            // Buy, Sell
    std::uint64_t magic = 0;     // Buy, Sell
    std::uint64_t ticket = 0;    // CloseTicket
    std::filesystem::path dossier;  // the EA's instance folder

    // Buy and Sell keep their lot and magic (their stops are not sent); a Breakeven closes the
    // position it names.
    static BlitzCommand depuis_ordre(const core::BlitzOrder& ordre, std::filesystem::path dossier);
    static BlitzCommand export_history(std::filesystem::path dossier);
};

// "BUY", "SELL", "CLOSE_ALL", "CLOSE_TICKET", "EXPORT_HISTORY".
std::string_view texte_action(ActionBlitz action);

// The command object as written.
std::string texte_commande_blitz(const BlitzCommand& commande, std::int64_t req_id_ms, std::int64_t timestamp_s);

// Blocking: creates the folder when missing, then writes the command if the run is still current.
std::expected<strategies::commun::IssueEcriture, std::string> ecrire_commande_blitz(
    const etat_moteur::Execution& execution, const BlitzCommand& commande, const ::commun::temps::Horloge& horloge);

// Runs `ecrire_commande_blitz` on the blocking pool until the slot lets it through (or the run is over).
boost::asio::awaitable<std::expected<strategies::commun::IssueEcriture, std::string>> executer_ordre_blitz(
    etat_moteur::Execution execution, BlitzCommand commande, strategies::commun::ServicesStrategie services);

}  // namespace strategies::smc_blitz_scalper::bridge::executeur_ordre_reel_sur_mt5
