#pragma once
// Screenshot archiver: once a second, moves every PNG picture the EAs left in their `KavorCaptures`
// folders into `kavor_captures` under the data root and, while a trading session is open, into that
// session's `captures` folder as well. A name already taken in a destination gets a numeric suffix
// ("a.png", then "a_1.png", "a_2.png", ...), so pictures of the same name never replace each other.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "commun/execution/minuterie.hpp"
#include "plateforme/environnement.hpp"

namespace gestionnaire_captures {

// Each terminal's `MQL5/Files/KavorCaptures` (listing order of the terminals folder), then the shared
// `Common/Files/KavorCaptures`, each only when it exists. Empty without a roaming data folder.
std::vector<std::filesystem::path> dossiers_captures_mt5(
    const plateforme::Environnement& env = plateforme::environnement_systeme());

// One scan of the source folders; returns the number of pictures archived.
std::size_t balayer_captures(const std::filesystem::path& dossier_global,
                             const plateforme::Environnement& env = plateforme::environnement_systeme());

struct ReglagesArchiveur {
    commun::execution::Minuterie* minuterie = &commun::execution::minuterie_systeme();
    std::chrono::nanoseconds pause = std::chrono::seconds(1);
};

// The task body: never returns.
boost::asio::awaitable<void> surveiller_captures(ReglagesArchiveur reglages = {});

}  // namespace gestionnaire_captures
