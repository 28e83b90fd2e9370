#include "plateforme/lecture_partagee.hpp"

#include <windows.h>

namespace plateforme {

std::optional<std::string> lire_fichier_partage(const std::filesystem::path& chemin) {
    // The C runtime's opening shares no deletion: a writer's rename over the file would fail meanwhile.
    const HANDLE h = ::CreateFileW(chemin.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string contenu;
    char tampon[8192];
    bool ok = true;
    for (;;) {
        DWORD lus = 0;
        if (!::ReadFile(h, tampon, sizeof tampon, &lus, nullptr)) {
            ok = false;
            break;
        }
        if (lus == 0) break;
        contenu.append(tampon, lus);
    }
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    return contenu;
}

}  // namespace plateforme
