/*
 * Chooses the roaming and local data folders from environment variables alone; the folders are
 * neither created nor checked.
 */
#include "plateforme/dossiers_connus.hpp"

namespace plateforme {

namespace {

std::optional<std::filesystem::path> non_vide(const Environnement& env, std::string_view nom) {
    auto valeur = env.lire(nom);
    if (!valeur || valeur->empty()) return std::nullopt;
    return std::filesystem::path(*valeur);
}

// The first non-empty variable wins, the Windows one before the XDG one. With only HOME=/home/u
// set, the roaming folder is /home/u/.config; without HOME either, there is none.
std::optional<std::filesystem::path> premier(const Environnement& env, std::string_view windows,
                                             std::string_view xdg, const char* sous_home) {
    if (auto p = non_vide(env, windows)) return p;
    if (auto p = non_vide(env, xdg)) return p;
    if (auto home = non_vide(env, "HOME")) return *home / sous_home;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> dossier_donnees_itinerantes(const Environnement& env) {
    return premier(env, "APPDATA", "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> dossier_donnees_locales(const Environnement& env) {
    return premier(env, "LOCALAPPDATA", "XDG_DATA_HOME", ".local/share");
}

}  // namespace plateforme
