// Entry point of the trading engine: runtime, logging, banner, start-up settings, trade-history
// database, the one engine state, then the router, the pipe listener and the screenshot archiver.
// The process then runs until it is ended from outside.

#include <cstdio>
#include <random>
#include <string>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "aiguilleur_strategie/demarreurs.hpp"
#include "aiguilleur_strategie/reconciliation.hpp"
#include "aiguilleur_strategie/routeur.hpp"
#include "commun/execution/runtime.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "commun/texte/nombres.hpp"
#include "db/history.hpp"
#include "etat_moteur/engine_state.hpp"
#include "gestionnaire_captures/archiveur.hpp"
#include "ipc/server.hpp"
#include "plateforme/environnement.hpp"
#include "sauvegarde_parametre/parametres_sur_pool.hpp"
#include "sauvegarde_parametre/secure.hpp"
#include "taches/tache_detachee.hpp"

namespace {

// Console lines of the start-up go straight to standard output, without time stamp or level.
void ecrire_console(const std::string& ligne) { commun::journal::ecrire_ligne_console(ligne); }

// The pattern is text rather than one char because "═" takes three bytes in UTF-8: 50 repeats give
// 150 bytes. Zero or a negative n gives an empty string.
std::string repete(std::string_view motif, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += motif;
    return s;
}

// Holds the runtime by reference across its suspensions, so the runtime must outlive it; main
// keeps it alive by blocking on this coroutine.
boost::asio::awaitable<void> corps_principal(commun::execution::Runtime& runtime) {
    commun::journal::installer_journal_trading(
        commun::journal::couleurs_selon_no_color(plateforme::variable_environnement("NO_COLOR")));
    auto journal = commun::journal::journal("kavor_trading");

    // The 50 bars match the title line's inside width, counting the rocket as two columns; a
    // longer title needs a larger count in both borders.
    ecrire_console("╔" + repete("═", 50) + "╗");
    ecrire_console("║  🚀 KAVOR Trading Robot v2.0 — Pro Architecture  ║");
    ecrire_console("╚" + repete("═", 50) + "╝");

    // The settings are read on the pool while this coroutine is suspended, and nothing below
    // starts until they are there.
    auto config = sauvegarde_parametre::config_demarrage(
        co_await sauvegarde_parametre::charger_parametres_sur_pool(runtime.pool()));
    ecrire_console(fmt::format("⚙️  Config chargée : lot={} | rsi_threshold={}",
                               commun::texte::affichage_flottant(config.lot_size),
                               commun::texte::affichage_flottant(config.rsi_entry_threshold)));

    // This one path serves the initialisation, the reconciliation and the strategies' services, so
    // all three work on the same database.
    const auto chemin_db = kavor_trading::db::resolve_db_path();
    // A failed initialisation is logged and does not stop the start-up: the steps below still run
    // with the same path.
    if (auto init = kavor_trading::db::init_db(chemin_db)) {
        ecrire_console(
            fmt::format("🗃️  Base de données SQLite prête → {}", ::commun::fichiers::texte_chemin(chemin_db)));
    } else {
        journal->error("❌ Erreur init SQLite : {}", init.error());
    }
    // Baskets closed while the engine was down are recorded before anything trades again.
    aiguilleur_strategie::reconcilier_clotures(chemin_db, commun::temps::horloge_systeme());

    // The settings are moved into the state here, so config must not be read after this line.
    auto etat = etat_moteur::partager_etat(etat_moteur::creer_etat_moteur(std::move(config)));
    const auto executeur = co_await boost::asio::this_coro::executor;

    strategies::commun::ServicesStrategie services;
    services.pool = &runtime.pool();
    services.graine = std::random_device{}();
    services.chemin_db = chemin_db;
    // The orchestrator's settings carry a pool pointer of their own, set apart from the router's.
    aiguilleur_strategie::ReglagesAiguilleur reglages_aiguilleur;
    reglages_aiguilleur.pool = &runtime.pool();
    reglages_aiguilleur.orchestrateur.pool = &runtime.pool();
    // The router runs as its own task and the start-up goes on without waiting for it. It gets
    // etat without a move because the pipe needs the same state below.
    taches::lancer_tache(executeur,
                         aiguilleur_strategie::executer_aiguilleur(etat, aiguilleur_strategie::demarreurs_du_moteur(services),
                                                                   std::move(reglages_aiguilleur)),
                         "kavor_trading::aiguilleur_strategie::routeur", "aiguilleur");
    ecrire_console("🔥 Moteur trading lancé en arrière-plan (thread indépendant du runtime asynchrone)");

    // The pool has to be set, as its default is null and the START and STOP handlers dereference
    // it. Clock, timer, environment and pipe name keep their defaults.
    ipc::ContexteIpc contexte;
    contexte.etat = etat;
    contexte.pool = &runtime.pool();
    taches::lancer_tache(executeur, ipc::ecouter_pipe_ipc(contexte), "kavor_trading::ipc::server", "écoute IPC");

    taches::lancer_tache(executeur, gestionnaire_captures::surveiller_captures(), "kavor_trading::gestionnaire_captures",
                         "archiveur de captures");
    ecrire_console("📸 Surveillance automatique des captures d'écran MT5 active → kavor_captures/");

    journal->info("✅ L'API REST est désactivée. Utilisation exclusive de l'IPC (Named Pipe).");

    // Waits for ever: the tasks run until the process is ended.
    for (;;) co_await commun::execution::minuterie_systeme().attendre(std::chrono::hours(24));
}

}  // namespace

int main() {
    // The log is only installed inside corps_principal, so a failure here goes to standard error
    // and ends the process with code 1.
    auto runtime = commun::execution::Runtime::creer();
    if (!runtime) {
        std::fprintf(stderr, "Failed building the Runtime: %s\n", runtime.error().c_str());
        return 1;
    }
    (*runtime)->bloquer_sur(corps_principal(**runtime));
    // The endless wait in corps_principal keeps a normal run from getting here.
    return 0;
}
