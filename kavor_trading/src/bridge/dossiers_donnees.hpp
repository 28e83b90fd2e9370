#pragma once
// The data root, under which the engine keeps files meant for people (session journals, archived
// screenshots), and its working folders. Nothing is cached: every call resolves again and creates
// the folder it returns; a creation failure is dropped and the path returned all the same.

#include <filesystem>
#include <optional>
#include <string>

namespace bridge {

// What the resolution looks at; `depuis_systeme` fills it from the environment and the platform.
struct SourcesRacineDonnees {
    std::optional<std::string> kavor_data_dir;      // `KAVOR_DATA_DIR` when set and valid Unicode
    std::optional<std::filesystem::path> courant;     // current folder
    std::optional<std::filesystem::path> executable;  // the running program's file
    std::optional<std::filesystem::path> appdata;     // roaming application data

    static SourcesRacineDonnees depuis_systeme();
};

// File that marks the source tree in a `backend` folder.
inline constexpr const char* manifeste_sources = "CMakeLists.txt";

std::filesystem::path dossier_racine_donnees();
std::filesystem::path dossier_racine_donnees(const SourcesRacineDonnees& sources);
std::filesystem::path dossier_logs();                    // root / kavor_logs
std::filesystem::path dossier_logs(const SourcesRacineDonnees& sources);
std::filesystem::path dossier_captures();                // root / kavor_captures
std::filesystem::path dossier_captures(const SourcesRacineDonnees& sources);
std::filesystem::path dossier_sessions();                // root / kavor_logs / sessions
std::filesystem::path dossier_sessions(const SourcesRacineDonnees& sources);

}  // namespace bridge
