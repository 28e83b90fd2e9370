#include "strategies/commun/ecriture_run.hpp"

#include "commun/fichiers/verrou_chemin.hpp"

namespace strategies::commun {

std::expected<IssueEcriture, std::string> ecrire_commande_du_run(const etat_moteur::Execution& execution,
                                                                 const std::filesystem::path& dossier,
                                                                 bridge::NomsFichierCommande noms,
                                                                 const std::function<std::string()>& construire_texte) {
    const auto fichier = dossier / noms.json;
    bridge::attendre_close_all_pris(fichier);
    const auto verrou = ::commun::fichiers::verrouiller_chemin(fichier);
    if (!execution.en_cours_bloquant()) return IssueEcriture::abandonnee;
    auto ecrit = bridge::ecrire_fichier_commande(dossier, noms, construire_texte());
    if (!ecrit) return std::unexpected(std::move(ecrit.error()));
    return IssueEcriture::ecrite;
}

std::expected<void, std::string> ecrire_commande_exempte(const std::filesystem::path& dossier,
                                                         bridge::NomsFichierCommande noms, std::string_view texte,
                                                         bool est_close_all) {
    const auto fichier = dossier / noms.json;
    // A CLOSE_ALL may replace a CLOSE_ALL: only other commands wait for the EA to take one.
    if (!est_close_all) bridge::attendre_close_all_pris(fichier);
    auto ecrit = bridge::ecrire_fichier_commande(dossier, noms, texte);
    if (ecrit && est_close_all) bridge::noter_close_all_ecrit(fichier);
    return ecrit;
}

}  // namespace strategies::commun
