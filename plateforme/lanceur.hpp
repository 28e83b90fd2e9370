#pragma once
// Launcher: opens an address or starts a program, without waiting for it and without any shell.
//
// Contract:
// - `ouvrir` hands the address (a web URL or a URI such as "spotify:") to the desktop's handler as
//   one argument (POSIX: `xdg-open`); `lancer` starts the named program, looked up on the search path,
//   with the given arguments. Texts are passed as an argument vector, never through a command
//   interpreter, so no character in them has any special meaning.
// - Success means the process was started; what it does afterwards is not followed (it is reaped in
//   the background). The error is the system's description of why it could not be started.
// - `lancer_application` starts the installed desktop application whose entry id or name is the
//   whole of `nom`, spaces included, in any case (see applications_bureau.hpp), with its entry's
//   command line; `application_introuvable` when no installed application has that name. Never a
//   program merely found on the search path.
// - The started process gets /dev/null for its three standard streams, no descriptor of ours, and
//   its own session.
// - Windows: `ouvrir` uses the shell's open operation (ShellExecuteExW) and takes only an address with
//   a URI scheme other than file: (anything else would start the program it names); `lancer` looks a
//   bare name up on the search path (never the current folder; .exe and .com only, never a batch file,
//   which would go through cmd.exe), then among the registered applications as the shell does, and
//   starts it with CreateProcessW (no console window, no handle of ours, its own process group);
//   `lancer_application` takes only a registered application ("App Paths" of the current user, then
//   of the machine).
// - Callable from any thread.

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace plateforme {

// Why `lancer_application` started nothing when no installed application has the name.
inline constexpr std::string_view application_introuvable = "aucune application installée ne porte ce nom";

class Lanceur {
public:
    virtual ~Lanceur() = default;
    virtual std::expected<void, std::string> ouvrir(std::string_view adresse) = 0;
    virtual std::expected<void, std::string> lancer(std::string_view programme,
                                                    std::span<const std::string> arguments = {}) = 0;
    virtual std::expected<void, std::string> lancer_application(std::string_view nom) = 0;
};

Lanceur& lanceur_par_defaut();

}  // namespace plateforme
