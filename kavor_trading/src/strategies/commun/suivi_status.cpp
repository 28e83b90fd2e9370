/*
 * Decides whether the status file deserves a fresh read, from two sources: folder notices, which
 * noter turns into a flag, and the file's fingerprint, which a_change compares with the last one
 * seen. Each a_change call uses up the flag.
 */
#include "strategies/commun/suivi_status.hpp"

#include <string_view>
#include <utility>

namespace strategies::commun {

bool meme_nom_de_fichier(const std::filesystem::path& chemin, const std::filesystem::path& nom) {
    using Vue = std::basic_string_view<std::filesystem::path::value_type>;
    // Named local because the view below points into it.
    const std::filesystem::path nom_chemin = chemin.filename();
    return plateforme::meme_nom_entree<std::filesystem::path::value_type>(Vue(nom_chemin.native()), Vue(nom.native()));
}

SuiviStatus::SuiviStatus(std::filesystem::path chemin_status)
    : chemin_(std::move(chemin_status)), nom_(chemin_.filename()) {}

bool SuiviStatus::noter(plateforme::TypeEvenementDossier type, const std::filesystem::path& chemin) {
    if (type == plateforme::TypeEvenementDossier::suppression) return false;
    if (!meme_nom_de_fichier(chemin, nom_)) return false;
    signale_ = true;
    return true;
}

bool SuiviStatus::noter(const plateforme::EvenementDossier& notice) {
    bool nomme = false;
    // The call stands left of the || so that no path is skipped after a match.
    for (const auto& chemin : notice.chemins) nomme = noter(notice.type, chemin) || nomme;
    return nomme;
}

bool SuiviStatus::a_change() {
    const auto empreinte = plateforme::empreinte_fichier(chemin_);
    const bool signale = std::exchange(signale_, false);
    if (!empreinte) return false;
    // Before the first successful reading vue_ is empty, so a reachable file counts as changed.
    const bool change = signale || empreinte != vue_;
    vue_ = empreinte;
    return change;
}

}  // namespace strategies::commun
