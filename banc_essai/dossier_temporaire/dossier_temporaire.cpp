/*
 * Builds a uniquely named folder tree under the system's temporary folder and can point the home
 * and data variables of this process at it. One table of variables serves both this process and
 * the environment list for a child, so the two agree. Applying saves the former values, restoring
 * puts them back, and the destructor restores before deleting the tree.
 */
#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"

#include <fmt/format.h>
#include <random>
#include <stdexcept>

#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/environnement.hpp"

namespace banc_essai {

namespace fs = std::filesystem;

namespace {

fs::path creer_racine_unique() {
    std::random_device source;
    const auto base = fs::temp_directory_path();
    for (int essai = 0; essai < 100; ++essai) {
        auto candidat = base / fmt::format("kavor-essai-{:08x}{:08x}", source(), source());
        std::error_code erreur;
        // False without an error means the name is already taken, so another is drawn; a real
        // error throws at once.
        if (fs::create_directory(candidat, erreur)) return candidat;
        if (erreur)
            throw std::runtime_error(
                fmt::format("dossier temporaire {} : {}", commun::fichiers::texte_chemin(candidat), erreur.message()));
    }
    throw std::runtime_error("dossier temporaire : aucun nom libre");
}

}  // namespace

DossierTemporaire::DossierTemporaire() : racine_(creer_racine_unique()) {
    try {
        for (const auto& d : {home() / ".config", home() / ".local" / "share", roaming(), local(), runtime(), donnees()}) {
            fs::create_directories(d);
        }
        fs::permissions(racine_, fs::perms::owner_all, fs::perm_options::replace);
        fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the partial tree is removed
        // here. The error code keeps a failed removal from replacing the original exception.
        std::error_code ignore;
        fs::remove_all(racine_, ignore);
        throw;
    }
}

DossierTemporaire::~DossierTemporaire() {
    restaurer_environnement();
    std::error_code ignore;
    fs::remove_all(racine_, ignore);
}

std::map<std::string, std::string> DossierTemporaire::variables() const {
    return {
        {"HOME", commun::fichiers::texte_chemin(home())},
        {"APPDATA", commun::fichiers::texte_chemin(roaming())},
        {"XDG_CONFIG_HOME", commun::fichiers::texte_chemin(roaming())},
        {"LOCALAPPDATA", commun::fichiers::texte_chemin(local())},
        {"XDG_DATA_HOME", commun::fichiers::texte_chemin(local())},
        {"XDG_RUNTIME_DIR", commun::fichiers::texte_chemin(runtime())},
        {"KAVOR_DATA_DIR", commun::fichiers::texte_chemin(donnees())},
    };
}

void DossierTemporaire::appliquer_environnement() {
    for (const auto& [nom, valeur] : variables()) {
        // Only the first call saves: a second one before a restore would record the temporary
        // values as the former ones.
        if (!applique_) precedentes_[nom] = plateforme::variable_environnement(nom);
        plateforme::definir_variable_environnement(nom, valeur);
    }
    applique_ = true;
}

void DossierTemporaire::restaurer_environnement() {
    if (!applique_) return;
    for (const auto& [nom, valeur] : precedentes_) {
        // An empty optional marks a variable that was not set before; it is removed, not set to an
        // empty text.
        if (valeur) {
            plateforme::definir_variable_environnement(nom, *valeur);
        } else {
            plateforme::retirer_variable_environnement(nom);
        }
    }
    precedentes_.clear();
    applique_ = false;
}

std::vector<std::string> DossierTemporaire::environnement_enfant() const {
    const auto remplacees = variables();
    std::vector<std::string> liste;
    for (auto& entree : plateforme::lister_environnement()) {
        const auto nom = entree.substr(0, entree.find('='));
        // The inherited entry is dropped so that a replaced name appears once in the list.
        if (!remplacees.contains(nom)) liste.push_back(std::move(entree));
    }
    for (const auto& [nom, valeur] : remplacees) liste.push_back(nom + "=" + valeur);
    return liste;
}

}  // namespace banc_essai
