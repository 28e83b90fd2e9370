/*
 * Asks Windows for the running program's path and for the current folder, each through a
 * wide-character buffer that starts at MAX_PATH and grows in a loop until the answer fits.
 * Failures come back as French text ending with the system's message.
 */
#include "plateforme/chemins_processus.hpp"

#include <windows.h>

#include <fmt/format.h>

#include "plateforme/windows/erreur_win32.hpp"

namespace plateforme {

std::expected<std::filesystem::path, std::string> chemin_executable() {
    // The call truncates silently to the buffer's size: grow it until the path fits (long paths
    // run to 32767 characters).
    std::wstring tampon(MAX_PATH, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetModuleFileNameW(nullptr, tampon.data(), static_cast<DWORD>(tampon.size()));
        if (n == 0) {
            return std::unexpected(fmt::format("Impossible de lire le chemin de l'exécutable : {}",
                                               windows::texte_derniere_erreur()));
        }
        // A truncated path makes the call return the whole buffer size, so only a strictly smaller
        // count proves that the path and its terminating zero fitted.
        if (n < tampon.size() && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            tampon.resize(n);
            return std::filesystem::path(std::move(tampon));
        }
        // Doubling from 260 gives 520, 1040 and so on up to 33280, then 66560, the last size tried
        // before giving up.
        if (tampon.size() >= 65536) {
            return std::unexpected(fmt::format("Impossible de lire le chemin de l'exécutable : {}",
                                               windows::texte_erreur_win32(ERROR_INSUFFICIENT_BUFFER)));
        }
        tampon.resize(tampon.size() * 2);
    }
}

std::expected<std::filesystem::path, std::string> dossier_courant() {
    std::wstring tampon(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(tampon.size()), tampon.data());
        if (n == 0) {
            return std::unexpected(
                fmt::format("Impossible de lire le dossier courant : {}", windows::texte_derniere_erreur()));
        }
        // Looping rather than calling twice covers another thread switching to a longer folder
        // between two calls.
        if (n < tampon.size()) {
            tampon.resize(n);
            return std::filesystem::path(std::move(tampon));
        }
        tampon.resize(n);  // n counts the terminating zero here
    }
}

}  // namespace plateforme
