#pragma once
// The gold sniper's side of its EA folder: the watcher that relays every change to the starter,
// and the loader of the start-up history `Kavorsniper_startup.json`.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "plateforme/surveillance_dossier.hpp"
#include "strategies/commun/commun.hpp"
#include "strategies/gold_sniper/core/superviseur.hpp"

namespace strategies::gold_sniper::bridge::lecteur_de_sniper {

inline constexpr std::string_view fichier_historique = "Kavorsniper_startup.json";
inline constexpr std::string_view fichier_status = "Kavor_sniper_status.json";

// Watches the folder (not recursively) for the files `noms`; watcher errors are logged at ERROR. The
// run owns the radar: the watch ends when it is dropped. `executeur`: see `strategies::commun::activer_radar`.
std::expected<strategies::commun::Radar, std::string> activer_bridge_sniper(
    const std::filesystem::path& dossier, strategies::commun::NomsSuivis noms,
    std::optional<boost::asio::any_io_executor> executeur = std::nullopt);

// Reads the file (decoded leniently), replaces the M15, M5 and M1 lists with its candles, oldest
// first, then deletes it (the outcome is printed on standard output and does not change the
// result). A read or parse failure leaves the lists and the file as they were.
std::expected<void, std::string> charger_historique_sniper(const std::filesystem::path& chemin,
                                                           core::SniperBuffers& buffers);

}  // namespace strategies::gold_sniper::bridge::lecteur_de_sniper
