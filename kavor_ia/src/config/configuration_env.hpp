#pragma once
// The three settings of kavor_ia, read once at start-up from the environment and `.env` files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

struct ConfigurationEnv {
    std::string url_supabase;
    std::string cle_anon_supabase;
    std::vector<std::string> cles_gemini;  // trimmed, none empty, in the order given
};

// Where the `.env` search starts; production takes the process's own folders.
struct EmplacementsConfiguration {
    std::optional<std::filesystem::path> dossier_courant;
    std::optional<std::filesystem::path> chemin_executable;
};

EmplacementsConfiguration emplacements_du_processus();

// Loads the `.env` files into the process environment (a variable already set to valid Unicode text
// is never overwritten), then reads the settings. Never fails: every problem leads to the next source.
// Must run at start-up, before other threads read the environment.
ConfigurationEnv charger_configuration(const EmplacementsConfiguration& emplacements = emplacements_du_processus());

// Cuts at commas, trims Unicode White_Space, drops empty pieces.
std::vector<std::string> separer_cles(std::string_view texte);

// The installation's defaults live in this file beside the executable (same syntax as `.env`); they
// are used only for settings that neither the environment nor a `.env` file gives.
inline constexpr std::string_view kFichierInstallation = "kavor_ia.installation";

}  // namespace config
