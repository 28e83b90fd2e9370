#pragma once
// Readers of the blitz EA's files: the live status `smc_blitz_status.json` and the candle history
// `smc_blitz_history.json` that the EA writes on EXPORT_HISTORY. The text is decoded strictly (an EA
// file in no known encoding is unreadable). Neither reader fails its caller: a missing, half-written,
// empty or invalid file gives nothing, after a short retry; only invalid JSON at the last attempt is
// logged. Neither touches the file it read.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "bridge/enregistrements_blitz.hpp"
#include "strategies/commun/garde_status.hpp"

namespace strategies::smc_blitz_scalper::bridge::logique_de_decodage_des_json {

// The pause between two attempts (a blocking sleep of the calling thread by default).
using Pause = std::function<void(std::chrono::milliseconds)>;
void dormir(std::chrono::milliseconds duree);

// 2 attempts, 5 ms apart. A status whose values describe no market is unreadable (WARN). With
// `suivi`, the JSON error and that WARN are written once per content of the file.
std::optional<::bridge::blitz::BlitzStatusPayload> lire_status_blitz(const std::filesystem::path& chemin,
                                                                     const Pause& pause = dormir,
                                                                     strategies::commun::SuiviFichier* suivi = nullptr);

// Why the status describes no market; none when its values are possible.
std::optional<std::string> valeurs_impossibles(const ::bridge::blitz::BlitzStatusPayload& status);
// 3 attempts, 15 ms apart; logs the number of candles read.
std::optional<::bridge::blitz::BlitzHistoryPayload> lire_historique_blitz(const std::filesystem::path& chemin,
                                                                          const Pause& pause = dormir);

}  // namespace strategies::smc_blitz_scalper::bridge::logique_de_decodage_des_json
