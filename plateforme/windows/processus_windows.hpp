#pragma once
// Starting programs on Windows without a command interpreter: the command line is quoted so that the C
// runtime and CommandLineToArgvW cut it back into exactly the arguments given, and a bare program name
// is looked up by us (never in the current folder, never a .bat or .cmd, which CreateProcessW would hand
// to cmd.exe).

#include <windows.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plateforme::windows {

// argv[0] between plain quotes (a program path holds no quote), then each argument, quoted where needed.
std::wstring ligne_de_commande(std::span<const std::wstring> argv);

// The UTF-8 arguments in UTF-16; none when one is not valid UTF-8 or holds a zero byte.
std::optional<std::vector<std::wstring>> arguments_larges(std::span<const std::string> arguments);

// A name with a folder part is taken as it is; a bare name is looked for in the folders of `path`
// (';'-separated), with ".exe" then ".com" added when it has no extension. Only .exe and .com files.
std::optional<std::filesystem::path> chercher_programme(std::wstring_view nom, std::wstring_view path);

// The program registered for `nom` under `sous_cle` ("App Paths": a key "<nom>.exe" whose default value
// is the program's full path), looked up under HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE.
inline constexpr std::wstring_view cle_chemins_applications = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";
std::optional<std::filesystem::path> application_enregistree(std::wstring_view nom,
                                                            std::wstring_view sous_cle = cle_chemins_applications);

// Starts the program without waiting: no console window of ours for it (a console program gets a hidden
// one of its own), no handle of ours, its own process group. The error is the system's code.
std::expected<void, DWORD> demarrer_detache(const std::filesystem::path& programme,
                                            std::span<const std::wstring> arguments);

}  // namespace plateforme::windows
