#pragma once
// Where `kavor_history.db` lives: beside the executable in portable mode (an entry `.portable` there,
// file or folder) or when there is no roaming application-data folder, else in its `KAVOR` folder,
// created when missing. Never fails; logs the mode chosen.

#include <filesystem>
#include <optional>

namespace kavor_trading::db {

std::filesystem::path resolve_db_path();

// The same choice from given folders (`dossier_executable` none: the current folder ".").
std::filesystem::path resolve_db_path(const std::optional<std::filesystem::path>& dossier_executable,
                                      const std::optional<std::filesystem::path>& donnees_itinerantes);

}  // namespace kavor_trading::db
