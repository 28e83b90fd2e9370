#pragma once
// Screenshot archiver: once a second, moves every PNG picture the EAs left in their `KavorCaptures`
// folders into `kavor_captures` under the data root and, while a trading session is open, into that
// session's `captures` folder as well. A name already taken in a destination gets a numeric suffix
// ("a.png", then "a_1.png", "a_2.png", ...), so pictures of the same name never replace each other.
// Copies keep the picture's modification time; a picture that could not be removed from its folder
// and is found again is not copied again (one of its names already holds the same size and time),
// and its removal failure is reported once as a WARN line.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "commun/execution/minuterie.hpp"
#include "plateforme/environnement.hpp"

namespace gestionnaire_captures {

// Each terminal's `MQL5/Files/KavorCaptures` (listing order of the terminals folder), then the shared
// `Common/Files/KavorCaptures`, each only when it exists. Empty without a roaming data folder.
std::vector<std::filesystem::path> dossiers_captures_mt5(
    const plateforme::Environnement& env = plateforme::environnement_systeme());

class ArchiveurCaptures {
public:
    // Removes a picture from the EA's folder; the error when it cannot (tests replace it).
    using Retrait = std::function<std::error_code(const std::filesystem::path&)>;
    explicit ArchiveurCaptures(std::filesystem::path dossier_global, Retrait retirer = {});

    // One scan of the source folders; returns the number of pictures newly archived.
    std::size_t balayer(const plateforme::Environnement& env = plateforme::environnement_systeme());

private:
    bool archiver(const std::filesystem::path& image);

    std::filesystem::path dossier_global_;
    Retrait retirer_;
    std::set<std::string> signalees_;  // pictures whose removal failure was reported
};

// One scan by a new archiver; returns the number of pictures archived.
std::size_t balayer_captures(const std::filesystem::path& dossier_global,
                             const plateforme::Environnement& env = plateforme::environnement_systeme());

struct ReglagesArchiveur {
    commun::execution::Minuterie* minuterie = &commun::execution::minuterie_systeme();
    std::chrono::nanoseconds pause = std::chrono::seconds(1);
};

// The task body: never returns.
boost::asio::awaitable<void> surveiller_captures(ReglagesArchiveur reglages = {});

}  // namespace gestionnaire_captures
