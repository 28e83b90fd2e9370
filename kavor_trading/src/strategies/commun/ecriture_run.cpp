#include "strategies/commun/ecriture_run.hpp"

#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

#include "commun/execution/pool.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/fichiers/verrou_chemin.hpp"
#include "commun/journal/journal.hpp"

namespace strategies::commun {

namespace {

using namespace std::chrono_literals;

constexpr auto pas_attente = 50ms;
constexpr auto premier_avertissement = 2s;
constexpr auto avertissements = 10s;

spdlog::logger& journal() {
    static const auto j = ::commun::journal::journal("kavor_trading::strategies::commun::ecriture_run");
    return *j;
}

// Set while an attempt runs on a runtime thread: there the run's state is read only when its lock is
// free at once. A runtime thread that waited for the lock could be the very thread due to resume the
// task that is to take it next.
thread_local bool sur_le_runtime = false;

// One attempt on the calling (runtime) thread: a command file is a few bytes written in a local folder,
// and a trip to the pool and back would cost more than the write. The pool, which may wait for the
// state's lock, takes over when it is busy.
boost::asio::awaitable<std::expected<IssueEcriture, std::string>> tenter(ServicesStrategie& services,
                                                                        TentativeEcriture& tentative) {
    sur_le_runtime = true;
    auto issue = ::commun::execution::executer_ici(tentative);
    sur_le_runtime = false;
    if (issue && *issue == IssueEcriture::etat_occupe)
        issue = co_await ::commun::execution::sur_pool(*services.pool, tentative);
    co_return issue;
}

boost::asio::awaitable<std::expected<IssueEcriture, std::string>> attendre_le_slot(ServicesStrategie services,
                                                                                  std::string commande,
                                                                                  std::filesystem::path dossier,
                                                                                  TentativeEcriture tentative) {
    const auto debut = services.horloge->maintenant_monotone();
    auto prochain_avertissement = debut + premier_avertissement;
    for (;;) {
        auto issue = co_await tenter(services, tentative);
        if (!issue || *issue != IssueEcriture::slot_occupe) co_return issue;
        const auto maintenant = services.horloge->maintenant_monotone();
        if (maintenant >= prochain_avertissement) {
            prochain_avertissement = maintenant + avertissements;
            journal().warn("⏳ [COMMANDE MT5] {} en attente depuis {}s : un CLOSE_ALL n'a pas encore été pris par l'EA dans {}",
                           commande, std::chrono::duration_cast<std::chrono::seconds>(maintenant - debut).count(),
                           ::commun::fichiers::texte_chemin(dossier));
        }
        co_await services.minuterie->attendre(pas_attente);
    }
}

boost::asio::awaitable<bool> attendre_prise(ServicesStrategie services, std::filesystem::path fichier,
                                            std::chrono::milliseconds delai) {
    const auto limite = services.horloge->maintenant_monotone() + delai;
    for (;;) {
        std::error_code ec;
        if (!std::filesystem::exists(fichier, ec) && !ec) co_return true;
        if (services.horloge->maintenant_monotone() >= limite) co_return false;
        co_await services.minuterie->attendre(pas_attente);
    }
}

}  // namespace

std::expected<IssueEcriture, std::string> ecrire_commande_du_run(const etat_moteur::Execution& execution,
                                                                 const std::filesystem::path& dossier,
                                                                 bridge::NomsFichierCommande noms,
                                                                 const std::function<std::string()>& construire_texte,
                                                                 const FormeEchec& forme) {
    const auto fichier = dossier / noms.json;
    const auto verrou = ::commun::fichiers::verrouiller_chemin(fichier);
    const std::optional<bool> actif =
        sur_le_runtime ? execution.en_cours_sans_attendre() : std::optional<bool>(execution.en_cours_bloquant());
    if (!actif) return IssueEcriture::etat_occupe;
    if (!*actif) return IssueEcriture::abandonnee;
    const std::string texte = construire_texte();
    if (!bridge::est_close_all(texte) && bridge::close_all_dans_le_slot(fichier)) return IssueEcriture::slot_occupe;
    auto ecrit = bridge::ecrire_fichier_commande_par_etape(dossier, noms, texte, /*creer_dossier=*/true);
    if (!ecrit) return std::unexpected(forme ? forme(ecrit.error()) : std::move(ecrit.error().texte));
    return IssueEcriture::ecrite;
}

std::string texte_systeme_seul(const ::commun::fichiers::EchecEcriture& echec) { return echec.texte_systeme(); }

// A plain function in front of the coroutine: its arguments reach it moved, never as temporaries.
boost::asio::awaitable<std::expected<IssueEcriture, std::string>> ecrire_quand_le_slot_est_libre(
    ServicesStrategie services, std::string commande, std::filesystem::path dossier, TentativeEcriture tentative) {
    return attendre_le_slot(std::move(services), std::move(commande), std::move(dossier), std::move(tentative));
}

boost::asio::awaitable<bool> attendre_commande_prise(ServicesStrategie services, std::filesystem::path fichier,
                                                     std::chrono::milliseconds delai) {
    return attendre_prise(std::move(services), std::move(fichier), delai);
}

std::expected<void, std::string> ecrire_commande_exempte(const std::filesystem::path& dossier,
                                                         bridge::NomsFichierCommande noms, std::string_view texte,
                                                         const FormeEchec& forme) {
    const auto fichier = dossier / noms.json;
    const auto verrou = ::commun::fichiers::verrouiller_chemin(fichier);
    if (!bridge::est_close_all(texte) && bridge::close_all_dans_le_slot(fichier))
        return std::unexpected(bridge::refus_close_all_en_attente());
    auto ecrit = bridge::ecrire_fichier_commande_par_etape(dossier, noms, texte, /*creer_dossier=*/true);
    if (!ecrit) return std::unexpected(forme ? forme(ecrit.error()) : std::move(ecrit.error().texte));
    return {};
}

}  // namespace strategies::commun
