#include "strategies/commun/ecriture_run.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "commun/execution/pool.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/fichiers/verrou_chemin.hpp"
#include "commun/journal/journal.hpp"
#include "strategies/commun/historique_demarrage.hpp"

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

// Set while an attempt runs on a runtime thread: there the command file's lock and the run's state are
// taken only when they are free at once. A runtime thread that waited for either could be the very
// thread due to resume the task that is to let them go.
thread_local bool sur_le_runtime = false;

// One attempt on the calling (runtime) thread: a command file is a few bytes written in a local folder,
// and a trip to the pool and back would cost more than the write. The pool, which may wait for the
// locks, takes over when one of them is busy.
boost::asio::awaitable<std::expected<IssueEcriture, std::string>> tenter(ServicesStrategie& services,
                                                                        TentativeEcriture& tentative) {
    sur_le_runtime = true;
    auto issue = ::commun::execution::executer_ici(tentative);
    sur_le_runtime = false;
    if (issue && *issue == IssueEcriture::occupe)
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

namespace {

// The run known, under the command file's lock: the order, unless the run is over or a CLOSE_ALL the EA
// has not taken holds the slot.
std::expected<IssueEcriture, std::string> ecrire_si_en_cours(bool actif, const std::filesystem::path& dossier,
                                                            bridge::NomsFichierCommande noms,
                                                            const std::function<std::string()>& construire_texte,
                                                            const FormeEchec& forme) {
    if (!actif) return IssueEcriture::abandonnee;
    const std::string texte = construire_texte();
    if (!bridge::est_close_all(texte) && bridge::close_all_dans_le_slot(dossier / noms.json))
        return IssueEcriture::slot_occupe;
    auto ecrit = bridge::ecrire_fichier_commande_par_etape(dossier, noms, texte, /*creer_dossier=*/true);
    if (!ecrit) return std::unexpected(forme ? forme(ecrit.error()) : std::move(ecrit.error().texte));
    return IssueEcriture::ecrite;
}

}  // namespace

std::expected<IssueEcriture, std::string> ecrire_commande_du_run(const etat_moteur::Execution& execution,
                                                                 const std::filesystem::path& dossier,
                                                                 bridge::NomsFichierCommande noms,
                                                                 const std::function<std::string()>& construire_texte,
                                                                 const FormeEchec& forme) {
    const auto fichier = dossier / noms.json;
    if (sur_le_runtime) {
        // Neither lock is waited for: a pool job may hold the file's, and the state's may be handed to a
        // task this very thread is due to resume.
        std::unique_lock verrou(::commun::fichiers::verrou_chemin(fichier), std::try_to_lock);
        if (!verrou.owns_lock()) return IssueEcriture::occupe;
        const std::optional<bool> actif = execution.en_cours_sans_attendre();
        if (!actif) return IssueEcriture::occupe;
        return ecrire_si_en_cours(*actif, dossier, noms, construire_texte, forme);
    }
    // The state first, waited for in line, then the file: the read guard held across the write keeps STOP
    // from ending the run between the check and the write. Never the other way round: a thread that
    // waited for the state under the file's lock would hold STOP's CLOSE_ALL back behind every task
    // queued on the state.
    const auto acces = execution.etat->lire_en_bloquant();
    const auto verrou = ::commun::fichiers::verrouiller_chemin(fichier);
    return ecrire_si_en_cours(etat_moteur::execution_active(*acces, execution.generation), dossier, noms,
                              construire_texte, forme);
}

bool commande_dans_le_slot(const std::filesystem::path& fichier) { return fichier_present(fichier); }

bool CommandeNonPrise::en_attente() {
    if (ecrite_ && !commande_dans_le_slot(fichier_)) ecrite_ = false;
    return ecrite_;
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
    const auto verrou = ::commun::fichiers::verrouiller_chemin(dossier / noms.json);
    auto issue = ecrire_si_en_cours(true, dossier, noms, [texte] { return std::string(texte); }, forme);
    if (!issue) return std::unexpected(std::move(issue.error()));
    if (*issue == IssueEcriture::slot_occupe) return std::unexpected(bridge::refus_close_all_en_attente());
    return {};
}

}  // namespace strategies::commun
