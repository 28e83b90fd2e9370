#include "plateforme/systeme_hote.hpp"

#include <windows.h>

namespace plateforme {

bool sous_wine() {
    // wine's ntdll exports its own version call; Windows' does not.
    static const bool wine = [] {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

std::expected<void, std::string> permettre_descripteurs(std::size_t) { return {}; }

}  // namespace plateforme
