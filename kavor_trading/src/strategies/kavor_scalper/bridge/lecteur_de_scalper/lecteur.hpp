#pragma once
// The radar of the scalper and step starters: a watcher on the EA's instance folder whose notices
// (kind of change, paths) reach the starter's loop through an unbounded channel, unchanged; the
// starter names the files it reads, and notices of other files are dropped. The run owns the returned radar; once it drops it,
// the watcher stops and nothing more is reported.

#include <expected>
#include <string>
#include <string_view>

#include "plateforme/surveillance_dossier.hpp"
#include "strategies/commun/commun.hpp"

namespace strategies::kavor_scalper::bridge::lecteur_de_scalper {

// Watches `dossier` (the caller passes "" for a path that is not valid Unicode) for the files named in
// `noms` (every file when empty); logs the INFO line on success. Error: the watcher's text (folder
// missing, not watchable), with nothing logged. `executeur`: see `strategies::commun::activer_radar`.
std::expected<strategies::commun::Radar, std::string> activer_radar_scalper(std::string_view dossier,
                                                                            strategies::commun::NomsSuivis noms = {},
                                                                            std::optional<boost::asio::any_io_executor> executeur = std::nullopt);

// Errors reported by a running watcher: logged at ERROR in their debug form, never forwarded.
void relayer_evenement_scalper(const plateforme::ErreurSurveillance& erreur);


}  // namespace strategies::kavor_scalper::bridge::lecteur_de_scalper
