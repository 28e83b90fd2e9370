/*
 * Turns Win32 error codes into UTF-8 text, with the number appended for the full form, and falls
 * back to the bare number when the system has no message.
 */
#include "plateforme/windows/erreur_win32.hpp"

#include <windows.h>

#include <fmt/format.h>

#include "plateforme/windows/texte_large.hpp"

namespace plateforme::windows {

std::string message_win32(unsigned long code) {
    wchar_t* tampon = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in tampon, hence
    // the cast and the LocalFree.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&tampon), 0, nullptr);
    std::wstring message;
    if (n != 0 && tampon != nullptr) message.assign(tampon, n);
    if (tampon != nullptr) ::LocalFree(tampon);
    // System messages usually end with a line break, which would split the sentence they are
    // inserted into.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
        message.pop_back();
    }
    if (message.empty()) return fmt::format("erreur système {}", code);
    return vers_utf8(message);
}

std::string texte_erreur_win32(unsigned long code) { return fmt::format("{} (os error {})", message_win32(code), code); }

std::string texte_derniere_erreur() { return texte_erreur_win32(::GetLastError()); }

}  // namespace plateforme::windows
