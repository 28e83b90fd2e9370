#include "strategies/commun/suivi_status.hpp"

#include <utility>

namespace strategies::commun {

namespace {

template <class C>
C minuscule_ascii(C c) {
    return (c >= C('A') && c <= C('Z')) ? static_cast<C>(c - C('A') + C('a')) : c;
}

}  // namespace

bool meme_nom_de_fichier(const std::filesystem::path& chemin, const std::filesystem::path& nom) {
    const std::filesystem::path nom_chemin = chemin.filename();
    const auto& a = nom_chemin.native();
    const auto& b = nom.native();
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (minuscule_ascii(a[i]) != minuscule_ascii(b[i])) return false;
    return true;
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
    for (const auto& chemin : notice.chemins) nomme = noter(notice.type, chemin) || nomme;
    return nomme;
}

bool SuiviStatus::a_change() {
    const auto empreinte = plateforme::empreinte_fichier(chemin_);
    const bool signale = std::exchange(signale_, false);
    if (!empreinte) return false;
    const bool change = signale || empreinte != vue_;
    vue_ = empreinte;
    return change;
}

}  // namespace strategies::commun
