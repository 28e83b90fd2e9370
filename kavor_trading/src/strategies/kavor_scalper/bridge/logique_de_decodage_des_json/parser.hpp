#pragma once
// Readers of the files the scalper EA keeps in its folder: the status (also the step EA's status,
// same record) and the start-up history. Plain synchronous functions called inline by the starters.
// A reader never fails its caller: a file missing, caught half-written, badly encoded or not valid
// JSON gives nothing, and the caller tries again at its next occasion.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "bridge/enregistrements_scalper.hpp"
#include "strategies/commun/garde_status.hpp"

namespace strategies::kavor_scalper::bridge::logique_de_decodage_des_json {

using ScalperStatus = ::bridge::scalper::ScalperStatus;
using ScalperStartupPayload = ::bridge::scalper::ScalperStartupPayload;

// The pause between two attempts; the default puts the calling thread to sleep.
using PauseLecture = std::function<void(std::chrono::milliseconds)>;
void pause_fil(std::chrono::milliseconds duree);

// At most two attempts, 5 ms apart. Only the second attempt's JSON error is logged (ERROR, under
// `etiquette`). A status whose values describe no market is unreadable (WARN, same tag). With `suivi`,
// each of those lines is written once per content of the file.
std::optional<ScalperStatus> lire_status_scalper(const std::filesystem::path& chemin,
                                                 const PauseLecture& pause = pause_fil,
                                                 strategies::commun::SuiviFichier* suivi = nullptr,
                                                 std::string_view etiquette = "[SCALPER STATUS]");

// Why the status describes no market; none when its values are possible.
std::optional<std::string> valeurs_impossibles(const ScalperStatus& status);

// At most three attempts, 15 ms apart. A record that parses is logged and the file deleted (whether
// or not the caller then uses it); a file that never parses stays, and only the third JSON error is
// logged.
std::optional<ScalperStartupPayload> lire_startup_scalper(const std::filesystem::path& chemin,
                                                          const PauseLecture& pause = pause_fil);

}  // namespace strategies::kavor_scalper::bridge::logique_de_decodage_des_json
