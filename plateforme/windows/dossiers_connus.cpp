// Known folders on Windows: the variable first, so that a user or a test can redirect the folder (on
// an ordinary session APPDATA and LOCALAPPDATA hold the known folders' paths), then the known folder.

#include "plateforme/dossiers_connus.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "plateforme/windows/texte_large.hpp"

namespace plateforme {

namespace {

// A value that is empty or not valid Unicode counts as unset.
std::optional<std::filesystem::path> depuis_variable(const Environnement& env, std::string_view nom) {
    const auto valeur = env.lire(nom);
    if (!valeur || valeur->empty()) return std::nullopt;
    auto large = windows::vers_utf16(*valeur);
    if (!large) return std::nullopt;
    return std::filesystem::path(std::move(*large));
}

std::optional<std::filesystem::path> dossier_connu(REFKNOWNFOLDERID id) {
    PWSTR chemin = nullptr;
    const HRESULT resultat = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &chemin);
    std::optional<std::filesystem::path> dossier;
    if (SUCCEEDED(resultat) && chemin != nullptr && chemin[0] != L'\0') dossier = std::filesystem::path(chemin);
    ::CoTaskMemFree(chemin);  // freed whether the call succeeded or not
    return dossier;
}

}  // namespace

std::optional<std::filesystem::path> dossier_donnees_itinerantes(const Environnement& env) {
    if (auto p = depuis_variable(env, "APPDATA")) return p;
    return dossier_connu(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> dossier_donnees_locales(const Environnement& env) {
    if (auto p = depuis_variable(env, "LOCALAPPDATA")) return p;
    return dossier_connu(FOLDERID_LocalAppData);
}

}  // namespace plateforme
