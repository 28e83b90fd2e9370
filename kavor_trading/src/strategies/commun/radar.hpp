#pragma once
// The folder watcher of a strategy run: every event of the EA's instance folder (or of the files it
// names) goes unchanged into an unbounded channel that the run's loop reads; errors of the running watcher go to `sur_erreur` (each
// strategy logs its own line). The run owns the watcher: dropping the `Radar` stops it, and what it
// reported meanwhile is discarded with the channel.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commun/execution/canal.hpp"
#include "plateforme/surveillance_dossier.hpp"

namespace strategies::commun {

struct Radar {
    ::commun::execution::Recepteur<plateforme::EvenementDossier> notices;
    std::unique_ptr<plateforme::SurveillanceDossier> surveillance;
};

using RappelErreurRadar = std::function<void(const plateforme::ErreurSurveillance&)>;

// The debug form of a watcher error, as the strategies' error lines show it:
// ErreurSurveillance { message: "…", chemins: ["/a/b"] }.
std::string forme_debug_erreur_surveillance(const plateforme::ErreurSurveillance& erreur);

// The file names a run reads (whole names, ASCII case aside); notices of any other entry (the EA's
// temporaries, the engine's own command files) are dropped where they are read and never wake
// the run's loop. Empty: every notice.
using NomsSuivis = plateforme::NomsEntrees;

// Error: the watcher's own text (missing folder, not a folder, cannot be watched). Given the run's
// executor, the changes are read, and `sur_erreur` called, on it (see `SurveillanceDossier::demarrer`);
// without one, on Asio's system executor.
std::expected<Radar, std::string> activer_radar(const std::filesystem::path& dossier, RappelErreurRadar sur_erreur,
                                                NomsSuivis noms = {},
                                                std::optional<boost::asio::any_io_executor> executeur = std::nullopt);

}  // namespace strategies::commun
