#pragma once
// Reading a file that another process replaces while it is read (the EA's status and history files,
// the engine's command files read back by the EA simulator).
//
// Contract: `lire_fichier_partage` gives the file's bytes, or nothing when it cannot be opened or read
// (missing, a folder...). It stands as little as it can in the writer's way: on Windows the file is
// opened with read, write and delete sharing, so that its removal succeeds meanwhile (a rename over it
// still waits for the reader, except with POSIX rename semantics). On POSIX nothing is in the way.

#include <filesystem>
#include <optional>
#include <string>

namespace plateforme {

std::optional<std::string> lire_fichier_partage(const std::filesystem::path& chemin);

}  // namespace plateforme
