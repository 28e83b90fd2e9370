#pragma once
// Paths of the running process.
//
// Contract: both return absolute paths or a French error text with the system's text.
// - `chemin_executable`: the program file of this process, symbolic links resolved (POSIX:
//   /proc/self/exe; Windows: GetModuleFileNameW).
// - `dossier_courant`: the current working folder at the time of the call (getcwd).

#include <expected>
#include <filesystem>
#include <string>

namespace plateforme {

std::expected<std::filesystem::path, std::string> chemin_executable();
std::expected<std::filesystem::path, std::string> dossier_courant();

}  // namespace plateforme
