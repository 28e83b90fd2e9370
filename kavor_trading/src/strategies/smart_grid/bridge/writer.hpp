#pragma once
// Writing one grid order into its chart's `kavorcommand.json`, through the run-guarded command
// writer: an order is written only while its run is the current one, never over a CLOSE_ALL that
// STOP has left and the EA has not taken yet.

#include <expected>
#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "commun/temps/horloge.hpp"
#include "etat_moteur/engine_state.hpp"
#include "strategies/commun/commun.hpp"
#include "strategies/smart_grid/bridge/grid_order.hpp"

namespace strategies::smart_grid::bridge {

using ResultatEcriture = std::expected<strategies::commun::IssueEcriture, std::string>;

// Blocking: creates the chart folder when missing (a failure shows at the write), then writes the
// order with its timestamp read at the write. `abandonnee` when the run is over, `slot_occupe` when a
// CLOSE_ALL waits in the slot and this is not one; an error is the file system's text. Logs nothing.
ResultatEcriture write_grid_command_file(const etat_moteur::Execution& execution, const std::filesystem::path& dossier,
                                         const GridOrder& ordre, const ::commun::temps::Horloge& horloge);

// The same on the services' blocking pool, awaited, until the slot lets the order through or the run
// is over; a job that could not complete gives its text.
boost::asio::awaitable<ResultatEcriture> write_grid_command(etat_moteur::Execution execution,
                                                            strategies::commun::ServicesStrategie services,
                                                            std::filesystem::path dossier, GridOrder ordre);

}  // namespace strategies::smart_grid::bridge
