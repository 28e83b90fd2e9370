#pragma once
// The settings file `kavor_core.sys` in the folder `KAVOR` under the roaming application-data folder.
//
// - Every load reads the file anew (`charger_parametres_memorises` aside). A load never fails: whatever goes wrong gives
//   AppConfig::defaut(). A file that exists but cannot be used is logged at WARN (once per state of
//   the file) and left as it is; only a save replaces it.
// - A save replaces the file in one step (temporary file in `KAVOR`, then rename), so a load running
//   meanwhile sees the old or the new content, never a part.
// - `modifier_parametres` holds the file's lock across load, change and save, so that two changes
//   made at once in this process never lose one another. Saves take the same lock.
// - The key comes from the setting KAVOR_CLE_PARAMETRES (see cle_parametres.hpp).
//
// Every operation runs in full in the calling thread and holds no lock across a co_await.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "plateforme/environnement.hpp"

namespace sauvegarde_parametre {

// Roaming application-data folder / KAVOR / kavor_core.sys, or none without that folder.
std::optional<std::filesystem::path> chemin_fichier_parametres(
    const plateforme::Environnement& env = plateforme::environnement_systeme());

// The stored settings, or AppConfig::defaut().
AppConfig charger_parametres(const plateforme::Environnement& env = plateforme::environnement_systeme());

// The stored settings as `charger_parametres` gives them, read and deciphered again only when the
// file's time, size or identity changed since the last call in the process (a save renames a new
// file over the old one, so it is seen from the next call on, even within one tick of the file's
// clock). For loops that want the settings at every status. Any thread.
std::shared_ptr<const AppConfig> charger_parametres_memorises(
    const plateforme::Environnement& env = plateforme::environnement_systeme());

// Replaces the file with the record. Errors: "Dossier AppData introuvable", "Impossible de créer le
// dossier KAVOR: <system text>", an invalid key setting, or the write's error text. On success logs
// one INFO event.
std::expected<void, std::string> sauvegarder_parametres(
    const AppConfig& config, const plateforme::Environnement& env = plateforme::environnement_systeme());

// Load, apply `modification`, save, all under the file's lock. Returns the record saved.
std::expected<AppConfig, std::string> modifier_parametres(
    const std::function<void(AppConfig&)>& modification,
    const plateforme::Environnement& env = plateforme::environnement_systeme());

// The settings' gold-sniper record, its own active_strategy set to the settings' active_strategy.
GoldSniperConfig config_demarrage(AppConfig parametres);

// config_demarrage of the loaded settings.
GoldSniperConfig charger_config_demarrage(const plateforme::Environnement& env = plateforme::environnement_systeme());

}  // namespace sauvegarde_parametre
