#include "strategies/commun/ecriture_run.hpp"

#include "commun/fichiers/verrou_chemin.hpp"

namespace strategies::commun {

namespace {

// The command file's lock, taken once no CLOSE_ALL of the host waits in the file any more (one that
// came in while this writer waited is waited for too).
std::unique_lock<std::recursive_mutex> verrouiller_sans_close_all_en_attente(const std::filesystem::path& fichier) {
    for (;;) {
        bridge::attendre_close_all_pris(fichier);
        auto verrou = ::commun::fichiers::verrouiller_chemin(fichier);
        if (!bridge::close_all_en_attente(fichier)) return verrou;
    }
}

}  // namespace

std::expected<IssueEcriture, std::string> ecrire_commande_du_run(const etat_moteur::Execution& execution,
                                                                 const std::filesystem::path& dossier,
                                                                 bridge::NomsFichierCommande noms,
                                                                 const std::function<std::string()>& construire_texte,
                                                                 const FormeEchec& forme) {
    const auto fichier = dossier / noms.json;
    auto verrou = verrouiller_sans_close_all_en_attente(fichier);
    if (!execution.en_cours_bloquant()) return IssueEcriture::abandonnee;
    auto ecrit = bridge::ecrire_fichier_commande_par_etape(dossier, noms, construire_texte());
    if (!ecrit) return std::unexpected(forme ? forme(ecrit.error()) : std::move(ecrit.error().texte));
    return IssueEcriture::ecrite;
}

std::string texte_systeme_seul(const ::commun::fichiers::EchecEcriture& echec) { return echec.texte_systeme(); }

std::expected<void, std::string> ecrire_commande_exempte(const std::filesystem::path& dossier,
                                                         bridge::NomsFichierCommande noms, std::string_view texte,
                                                         bool est_close_all, const FormeEchec& forme) {
    const auto fichier = dossier / noms.json;
    // A CLOSE_ALL may replace a CLOSE_ALL: only other commands wait for the EA to take one.
    auto verrou = est_close_all ? ::commun::fichiers::verrouiller_chemin(fichier)
                                : verrouiller_sans_close_all_en_attente(fichier);
    auto ecrit = bridge::ecrire_fichier_commande_par_etape(dossier, noms, texte);
    if (!ecrit) return std::unexpected(forme ? forme(ecrit.error()) : std::move(ecrit.error().texte));
    if (est_close_all) bridge::noter_close_all_ecrit(fichier);
    return {};
}

}  // namespace strategies::commun
