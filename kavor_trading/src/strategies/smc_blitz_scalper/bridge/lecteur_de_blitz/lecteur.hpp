#pragma once
// The blitz EA's folder watcher: a non-recursive watch of the instance folder whose events reach the
// starter through an unbounded channel. The run owns the returned radar; the watch ends when the run
// drops it.

#include <expected>
#include <string>
#include <string_view>

#include "plateforme/surveillance_dossier.hpp"
#include "strategies/commun/commun.hpp"

namespace strategies::smc_blitz_scalper::bridge::lecteur_de_blitz {

// Watches `dossier`; logs the start line, and one ERROR line for each error the running watcher reports.
// `noms`: the files the run reads (every file when empty); `executeur`: see `strategies::commun::activer_radar`.
std::expected<strategies::commun::Radar, std::string> activer_radar_blitz(std::string_view dossier,
                                                                          strategies::commun::NomsSuivis noms = {},
                                                                          std::optional<boost::asio::any_io_executor> executeur = std::nullopt);


}  // namespace strategies::smc_blitz_scalper::bridge::lecteur_de_blitz
