/*
 * Turns a sniper order into the command file and logs it as sent once the write has succeeded.
 * There are two routes: a run's order goes through the run and slot checks and may come back
 * unwritten, while the exempt one consults no run. Each route has a blocking function and a
 * coroutine that hands a job calling that function to a pool. Both routes share the text, the
 * failure wording and the send log, so they differ only in the guard around the write.
 */
#include "strategies/gold_sniper/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"

#include <chrono>
#include <system_error>

#include "bridge/commande.hpp"
#include "commun/execution/pool.hpp"
#include "commun/journal/journal.hpp"

namespace strategies::gold_sniper::bridge::executeur_ordre_reel_sur_mt5 {

namespace {

namespace fs = std::filesystem;

spdlog::logger& journal() {
    static const auto j =
        ::commun::journal::journal("kavor_trading::strategies::gold_sniper::bridge::executeur_ordre_reel_sur_mt5::executeur");
    return *j;
}

::bridge::NomsFichierCommande noms() { return ::bridge::fichier_commande(type_strategie::StrategyKind::GoldSniper); }

// The clock is floored to whole seconds, so an order built at 17.9 s carries 17.
std::string texte(const core::SniperOrder& ordre, const ::commun::temps::Horloge& horloge) {
    const auto secondes =
        std::chrono::floor<std::chrono::seconds>(horloge.maintenant_utc()).time_since_epoch().count();
    return core::texte_commande_sniper(ordre, secondes);
}

// The gold writer's own words for each step, before the system's text.
std::string forme_echec(const ::commun::fichiers::EchecEcriture& echec) {
    const char* etape = echec.etape == ::commun::fichiers::EtapeEcriture::temporaire ? "Erreur écriture tmp: "
                                                                                     : "Erreur rename commande: ";
    return etape + echec.texte_systeme();
}

void journaliser_envoi(const core::SniperOrder& ordre) {
    journal().info("📤 Ordre MT5 envoyé : {}", core::forme_texte(ordre));
}

// The job's own result, kept apart from the pool's failure to run it.
template <class R>
struct ResultatJob {
    R resultat;
};

std::string echec_pool(const std::string& texte) { return "Échec du lancement de la tâche bloquante : " + texte; }

}  // namespace

std::expected<IssueEcriture, std::string> ecrire_commande_sniper(const etat_moteur::Execution& execution,
                                                                 const fs::path& dossier,
                                                                 const core::SniperOrder& ordre,
                                                                 const ::commun::temps::Horloge& horloge) {
    // The text is passed as a callable, so the clock is read when the helper builds it; a string
    // built here would carry the time of the call instead.
    auto issue = strategies::commun::ecrire_commande_du_run(
        execution, dossier, noms(), [&] { return texte(ordre, horloge); }, forme_echec);
    // A result without error is not enough: `abandonnee` and `slot_occupe` are also values, and in
    // those cases no order went out to be logged.
    if (issue && *issue == IssueEcriture::ecrite) journaliser_envoi(ordre);
    return issue;
}

std::expected<void, std::string> ecrire_commande_sniper_exempte(const fs::path& dossier,
                                                                const core::SniperOrder& ordre,
                                                                const ::commun::temps::Horloge& horloge) {
    auto ecrit = strategies::commun::ecrire_commande_exempte(dossier, noms(), texte(ordre, horloge), forme_echec);
    if (ecrit) journaliser_envoi(ordre);
    return ecrit;
}

boost::asio::awaitable<std::expected<IssueEcriture, std::string>> executer_ordre_sniper(
    strategies::commun::ServicesStrategie services, etat_moteur::Execution execution, fs::path dossier,
    core::SniperOrder ordre) {
    const ::commun::temps::Horloge* horloge = services.horloge;
    // The label and the second copy of the folder are taken before the lambda below moves `ordre`
    // and `dossier` away.
    std::string quoi = core::forme_texte(ordre);
    fs::path dossier_ordre = dossier;
    // The attempt owns its run, folder and order and does not modify them, so it can be called
    // again with the same content and a fresh timestamp. The clock is only a pointer and must
    // outlive the last attempt.
    strategies::commun::TentativeEcriture tentative = [execution = std::move(execution), dossier = std::move(dossier),
                                                        ordre = std::move(ordre), horloge] {
        return ecrire_commande_sniper(execution, dossier, ordre, *horloge);
    };
    co_return co_await strategies::commun::ecrire_quand_le_slot_est_libre(services, std::move(quoi),
                                                                          std::move(dossier_ordre), std::move(tentative));
}

boost::asio::awaitable<std::expected<void, std::string>> executer_ordre_sniper_exempte(
    boost::asio::thread_pool& pool, fs::path dossier, core::SniperOrder ordre, const ::commun::temps::Horloge& horloge) {
    // The job owns its folder and order but refers to the caller's clock, which must stay alive
    // until the await ends.
    auto job = [dossier = std::move(dossier), ordre = std::move(ordre), &horloge] {
        return ResultatJob<std::expected<void, std::string>>{ecrire_commande_sniper_exempte(dossier, ordre, horloge)};
    };
    auto r = co_await ::commun::execution::sur_pool(pool, std::move(job));
    // An error at this level means the pool did not run the job; a failed write travels inside
    // `resultat` and is returned below with its own text.
    if (!r) co_return std::unexpected(echec_pool(r.error()));
    co_return std::move(r->resultat);
}

}  // namespace strategies::gold_sniper::bridge::executeur_ordre_reel_sur_mt5
