#include "strategies/kavor_step/demarreur_du_moteur_de_kavor_step/demarreur.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "type_strategie/strategy_kind.hpp"
#include "bridge/bridge.hpp"
#include "commun/execution/pool.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "commun/texte/nombres.hpp"
#include "commun/texte/unicode.hpp"
#include "db/db_path.hpp"
#include "db/history.hpp"
#include "gestionnaire_logs/gestionnaire_logs.hpp"
#include "sauvegarde_parametre/secure.hpp"
#include "strategies/kavor_scalper/bridge/lecteur_de_scalper/lecteur.hpp"
#include "strategies/kavor_scalper/bridge/logique_de_decodage_des_json/parser.hpp"
#include "strategies/kavor_step/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"
#include "strategies/kavor_step/core/step_engine.hpp"
#include "strategies/kavor_step/demarreur_du_moteur_de_kavor_step/pensee.hpp"
#include "strategies/kavor_step/demarreur_du_moteur_de_kavor_step/tour_de_boucle.hpp"
#include "plateforme/date_fichier.hpp"

namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::bridge::scalper::ScalperStatus;
using ::commun::texte::fixe;
using ::commun::texte::fixe_signe;
using strategies::commun::ServicesStrategie;

namespace {

spdlog::logger& journal() {
    static const auto j =
        ::commun::journal::journal("kavor_trading::strategies::kavor_step::demarreur_du_moteur_de_kavor_step::demarreur");
    return *j;
}

constexpr auto periode_lecture = 2500ms;

std::string texte_dossier(const fs::path& dossier) {
    return ::commun::fichiers::texte_chemin_unicode(dossier).value_or(std::string());
}

std::int64_t millisecondes_utc(const ::commun::temps::Horloge& horloge) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(horloge.maintenant_utc().time_since_epoch()).count();
}

// Everything one run owns.
struct RunStep {
    etat_moteur::Execution execution;
    ServicesStrategie services;
    gestionnaire_logs::JournalSession journal_session;
    core::StepEngine moteur;
    fs::path dossier;
    fs::path chemin_status;
    VariablesBoucle v;
    std::int64_t debut_utc_ms = 0;
    // Set at the first turn that sees the objective guard stopped: whether it stopped at a loss.
    std::optional<bool> arret_en_perte;
    std::string dernier_symbole;
    double dernier_bid = 0.0;
    // Which wake-ups bring a new status file.
    strategies::commun::SuiviStatus changement_status{chemin_status};
    // The status file's contents as read, and whether its data are fresh enough to open positions.
    strategies::commun::SuiviFichier suivi_status;
    strategies::commun::GardeFraicheur fraicheur;
    // A reading that gave nothing stands for the periodic one.
    std::optional<::commun::temps::InstantMonotone> derniere_lecture_ratee;
    // Bursts and bullets sent and not shown yet: they count in the cap.
    strategies::commun::EntreesDuRun en_vol{dossier / ::bridge::fichier_commande(type_strategie::StrategyKind::KavorStep).json,
                                            "[STEP DEMARREUR]"};
};

void enregistrer_trade(const ServicesStrategie& services, kavor_trading::db::ClosedTrade trade) {
    const fs::path chemin = kavor_trading::db::resolve_db_path();
    const ::commun::temps::Horloge* horloge = services.horloge;
    ::commun::execution::poster_sur_pool(*services.pool, [chemin, trade = std::move(trade), horloge] {
        kavor_trading::db::save_trade_job(chemin, trade, *horloge);
    });
}

void lancer_envoi(const boost::asio::any_io_executor& executeur, const RunStep& run, const StepOrder& ordre) {
    boost::asio::co_spawn(executeur, envoyer_ordre_step(run.execution, run.dossier, ordre, run.services),
                          boost::asio::detached);
}

// An end of the start-up: journal closed with 0.0 and the start flag cleared (when still this run's).
boost::asio::awaitable<void> echec_demarrage(const etat_moteur::Execution& execution,
                                             gestionnaire_logs::JournalSession& journal_session,
                                             const std::string& ligne, const std::string& raison,
                                             std::string_view code) {
    journal().error("{}", ligne);
    gestionnaire_logs::journal_warn(journal_session, raison);
    gestionnaire_logs::fermer_session_journal(journal_session, 0.0, code);
    co_await execution.terminer();
}

void traiter_panier_clos(RunStep& run, const ScalperStatus& status);
void noter_cloture(RunStep& run, const ScalperStatus& status);

// STOP seen: the engine stops, the step's own CLOSE_ALL goes out, the basket gets about 2.5 s to settle
// and is recorded when it does, the journal closes ARRET_MANUEL.
boost::asio::awaitable<void> arreter(RunStep& run) {
    // Kept on disk before the step's own CLOSE_ALL goes out.
    const bool panier_ouvert = run.v.positions_precedentes >= 1 && !run.v.panier_enregistre;
    if (panier_ouvert) {
        ScalperStatus dernier;
        dernier.symbol = run.dernier_symbole;
        dernier.bid = run.dernier_bid;
        dernier.profit = run.v.dernier_profit_flottant;
        dernier.positions_total = run.v.positions_precedentes;
        noter_cloture(run, dernier);
    }
    run.moteur.stop();
    journal().info("🛑 [STEP DEMARREUR] Arrêt demandé : Envoi de CLOSE_ALL à MT5 pour solder toutes les positions.");
    gestionnaire_logs::ecrire_ligne_journal(run.journal_session, "INFO",
                                            "Arrêt demandé : Clôture de sécurité envoyée à MT5.");
    // On the pool: the command file's lock may be held by an order writer there.
    auto close_all = [&run] { return bridge::ecrire_close_all_arret(run.dossier, *run.services.horloge); };
    if (auto ecrit = co_await ::commun::execution::sur_pool(*run.services.pool, std::move(close_all)); !ecrit) {
        journal().warn("⚠️ [STEP DEMARREUR] CLOSE_ALL d'arrêt non écrit : {}", ecrit.error());
    }
    std::optional<double> ecart_solde;
    std::function<bool()> solde = [&run, &ecart_solde, panier_ouvert] {
        const auto status = strategies::kavor_scalper::bridge::logique_de_decodage_des_json::lire_status_scalper(
            run.chemin_status, strategies::kavor_scalper::bridge::logique_de_decodage_des_json::pause_fil, &run.suivi_status);
        if (!status || status->positions_total != 0) return false;
        if (run.journal_session.solde_depart > 0.0 && status->balance > 0.0) {
            ecart_solde = status->balance - run.journal_session.solde_depart;
        }
        // Recorded as the loop would have: the stop's close is a close like any other.
        if (panier_ouvert) traiter_panier_clos(run, *status);
        return true;
    };
    strategies::commun::LecteurReleve lire = [chemin = run.chemin_status]() -> std::optional<strategies::commun::ReleveLu> {
        const auto status = strategies::kavor_scalper::bridge::logique_de_decodage_des_json::lire_status_scalper(chemin);
        if (!status) return std::nullopt;
        return strategies::commun::ReleveLu{status->positions_total, status->balance, status->bid, std::nullopt};
    };
    co_await strategies::commun::attendre_panier_solde(run.services, std::move(solde), run.v.panier.note_cloture(),
                                                       std::move(lire));
    if (ecart_solde) run.moteur.objective.pnl_realise = *ecart_solde;
    gestionnaire_logs::fermer_session_journal(run.journal_session, run.moteur.objective.pnl_realise, "ARRET_MANUEL");
    journal().info("🏁 [STEP DEMARREUR] Fin de la session KAVOR Step.");
}

// Reloads the step record into the running engine; a missing record keeps the one in use.
void recharger_parametres(RunStep& run) {
    auto parametres = sauvegarde_parametre::charger_parametres();
    if (parametres.kavor_step) run.moteur.recharger(std::move(*parametres.kavor_step));
}

bool lecture_demandee(RunStep& run, const strategies::commun::IssueAttente& issue) {
    switch (issue.type) {
        case strategies::commun::IssueAttente::Type::tick: return true;
        case strategies::commun::IssueAttente::Type::canal_ferme: return false;
        case strategies::commun::IssueAttente::Type::notice: return issue.notice && run.changement_status.noter(*issue.notice);
    }
    return false;
}

// Reads the status when the turn calls for it: a changed file at once, an unchanged one every 2.5 s.
std::optional<ScalperStatus> lire_status_du_tour(RunStep& run, bool& change) {
    const auto& horloge = *run.services.horloge;
    change = run.changement_status.a_change();
    const auto maintenant = horloge.maintenant_monotone();
    const bool periodique = maintenant - run.v.derniere_pensee >= periode_lecture &&
                            (!run.derniere_lecture_ratee || maintenant - *run.derniere_lecture_ratee >= periode_lecture);
    if (!change && !periodique) return std::nullopt;
    namespace lecteur = strategies::kavor_scalper::bridge::logique_de_decodage_des_json;
    auto status = lecteur::lire_status_scalper(run.chemin_status, lecteur::pause_fil, &run.suivi_status);
    if (!status) run.derniere_lecture_ratee = maintenant;
    return status;
}

void ecrire_pensee(RunStep& run, const ScalperStatus& status) {
    const PenseeStep p = composer_pensee(run.moteur, status, millisecondes_utc(*run.services.horloge));
    journal().info("{}", ligne_pensee(p));
    gestionnaire_logs::journal_pensee_step(run.journal_session, p.prix, p.distance_ancre, p.tendance, p.m1_h1,
                                           p.etat_30m, p.pause, p.duo, p.positions, p.pnl, p.resultat_session,
                                           p.objectif_session);
}

void traiter_panier_clos(RunStep& run, const ScalperStatus& status) {
    gestionnaire_logs::journal_trade_cloture(run.journal_session, run.v.dernier_profit_flottant,
                                             "Clôture Position(s) Step");
    if (run.v.panier_enregistre) return;
    strategies::commun::enregistrer_panier_clos(run.services, run.v.panier,
                                                trade_panier(run.v, status, run.services.horloge->maintenant_monotone()),
                                                status.balance);
    run.v.panier_enregistre = true;
}

// A close goes out for the open basket: its figures are kept on disk before the command is written.
void noter_cloture(RunStep& run, const ScalperStatus& status) {
    VariablesBoucle v = run.v;
    v.positions_precedentes = status.positions_total;
    v.dernier_profit_flottant = status.profit;
    strategies::commun::noter_cloture_envoyee(run.services, type_strategie::StrategyKind::KavorStep, run.dossier,
                                              run.v.panier,
                                              trade_panier(v, status, run.services.horloge->maintenant_monotone()),
                                              run.debut_utc_ms);
}

void expedier_ordre(RunStep& run, const StepOrder& ordre, const ScalperStatus& status,
                    const boost::asio::any_io_executor& executeur, std::uint64_t numero_en_vol) {
    const auto maintenant = run.services.horloge->maintenant_monotone();
    noter_ordre(run.v, ordre, status, maintenant, strategies::commun::unix_ms(*run.services.horloge), numero_en_vol);
    // A leg close sent again (the EA had not taken the first one) was recorded the first time.
    if ((ordre.est<StepOrder::CloseBuy>() || ordre.est<StepOrder::CloseSell>()) && !run.moteur.renvoi) {
        const bool achat = ordre.est<StepOrder::CloseBuy>();
        auto jambe = trade_jambe(achat, run.v, status, run.moteur.config.lot_size, maintenant);
        const double resultat = jambe.total_profit;
        enregistrer_trade(run.services, std::move(jambe));
        run.v.panier.solder_jambe(achat, resultat);
    }
    if (ordre.est<StepOrder::CloseAll>() && status.positions_total >= 1) noter_cloture(run, status);
    const std::string action = bridge::forme_debug_ordre(ordre);
    const std::string explication = explication_ordre(ordre, status);
    journal().info("🎯 [STEP ORDRE DÉCLENCHÉ] Action: {} | Explication: {}", action, explication);
    gestionnaire_logs::journal_ordre(run.journal_session, action, explication);
    lancer_envoi(executeur, run, ordre);
}

// The session objective guard has stopped the session and no position is left.
void terminer_session(RunStep& run) {
    const double r = run.moteur.objective.pnl_realise;
    // A session stopped at its loss limit stays a loss, whatever the balance did afterwards.
    if (r < 0.0 || run.arret_en_perte.value_or(false)) {
        journal().warn("🛑 [STEP DEMARREUR] Limite de Perte Session atteinte ({}$). Arrêt de sécurité.", fixe(r, 2));
        gestionnaire_logs::ecrire_ligne_journal(run.journal_session, "WARN",
                                                fmt::format("Limite de perte de session atteinte ({}$).", fixe(r, 2)));
        gestionnaire_logs::fermer_session_journal(run.journal_session, r, "STOP_LOSS_SESSION");
    } else {
        journal().info("🏆 [STEP DEMARREUR] Objectif de Session validé (+{}$). Arrêt propre du moteur et mise en veille.",
                       fixe(r, 2));
        gestionnaire_logs::ecrire_ligne_journal(run.journal_session, "INFO",
                                                fmt::format("Objectif de session validé (+{}$).", fixe(r, 2)));
        gestionnaire_logs::fermer_session_journal(run.journal_session, r, "TARGET_ATTEINT");
    }
}

// One turn after the loop wait; true when the turn ended the run.
boost::asio::awaitable<bool> tour(RunStep& run, strategies::commun::IssueAttente issue) {
    if (!lecture_demandee(run, issue)) co_return false;
    bool change = false;
    const std::optional<ScalperStatus> lu = lire_status_du_tour(run, change);
    if (!lu) co_return false;
    const ScalperStatus& status = *lu;
    // A new basket, whoever opened it, gets its own record.
    if (status.positions_total >= 1 && run.v.positions_precedentes == 0) run.v.panier_enregistre = false;
    strategies::commun::suivre_status(run.services, run.v.panier,
                                      {status.positions_total, status.balance, status.bid, nullptr},
                                      [&run, &status] { return trade_panier(run.v, status, run.services.horloge->maintenant_monotone()); });
    gestionnaire_logs::journal_solde_depart(run.journal_session, status.balance);

    const auto& horloge = *run.services.horloge;
    if (horloge.maintenant_monotone() - run.v.derniere_pensee >= periode_lecture) {
        run.v.derniere_pensee = horloge.maintenant_monotone();
        recharger_parametres(run);
        ecrire_pensee(run, status);
    }
    if (change) {
        journal().info(
            "📊 [STEP TICK LIVE] Symbole: {} | Bid: {} | Ask: {} | Spread: {} pts | Solde: {}$ | PnL: {}$ | Positions: {}",
            status.symbol, fixe(status.bid, 2), fixe(status.ask, 2), fixe(status.spread, 1), fixe(status.balance, 2),
            fixe_signe(status.profit, 2), status.positions_total);
    }
    if (run.v.positions_precedentes >= 1 && status.positions_total == 0) traiter_panier_clos(run, status);

    run.moteur.entrees_suspendues = !strategies::commun::autoriser_entrees(
        run.fraicheur, journal(), "[STEP DEMARREUR]", horloge.maintenant_monotone(), run.suivi_status.version(),
        status.timestamp, std::nullopt);
    const auto instant = horloge.maintenant_monotone();
    const auto en_vol = run.en_vol.suivre(status.positions_total, run.suivi_status.version(), instant, journal());
    run.v.panier.abandonner(en_vol.abandonnees);
    const std::optional<StepOrder> ordre = run.moteur.on_tick(status, en_vol.comptees);
    std::uint64_t numero = 0;
    if (ordre) {
        if (const auto* achat = std::get_if<StepOrder::Buy>(&ordre->variante)) {
            numero = run.en_vol.noter(status.positions_total, static_cast<std::int64_t>(achat->count), bridge::forme_debug_ordre(*ordre), instant);
        } else if (const auto* vente = std::get_if<StepOrder::Sell>(&ordre->variante)) {
            numero = run.en_vol.noter(status.positions_total, static_cast<std::int64_t>(vente->count), bridge::forme_debug_ordre(*ordre), instant);
        } else if (ordre->est<StepOrder::CloseAll>()) {
            run.en_vol.oublier();
        }
    }
    for (const auto& [niveau, message] : run.moteur.journal_lines) {
        gestionnaire_logs::ecrire_ligne_journal(run.journal_session, niveau, message);
    }
    run.moteur.journal_lines.clear();
    if (ordre) {
        const auto executeur = co_await boost::asio::this_coro::executor;
        expedier_ordre(run, *ordre, status, executeur, numero);
    }

    if (status.positions_total >= 1) run.v.dernier_profit_flottant = status.profit;
    run.v.positions_precedentes = status.positions_total;
    run.dernier_symbole = status.symbol;
    run.dernier_bid = status.bid;
    const auto& objectif = run.moteur.objective;
    if (objectif.session_verrouillee && !run.arret_en_perte) run.arret_en_perte = objectif.pnl_realise < 0.0;

    {
        auto acces = co_await run.execution.etat->ecrire();
        if (!etat_moteur::execution_active(*acces, run.execution.generation)) co_return false;
        acces->symbol = status.symbol;
        acces->open_positions = status.positions_total;
        acces->basket_profit = status.profit;
        if (!objectif.session_verrouillee || status.positions_total != 0) co_return false;
        // The session is over: journal closed and start flag cleared under the same write lock.
        terminer_session(run);
        acces->engine_running = false;
    }
    journal().info("🏁 [STEP DEMARREUR] Fin de la session KAVOR Step.");
    co_return true;
}

boost::asio::awaitable<void> executer_run(etat_moteur::Execution execution, ServicesStrategie services) {
    journal().info("🚀 [STEP DEMARREUR] Démarrage du moteur KAVOR Step (boucle haute fréquence sur le runtime asynchrone)");
    const AppConfig parametres = sauvegarde_parametre::charger_parametres();
    const KavorStepConfig reglages = parametres.kavor_step.value_or(KavorStepConfig::defaut());
    auto journal_session =
        gestionnaire_logs::ouvrir_session_journal("KAVOR_STEP", reglages.symbol, 0.0, *services.horloge);
    core::StepEngine moteur(reglages, *services.horloge);

    const std::optional<fs::path> base = services.base ? services.base : ::bridge::base_donnees_partagee();
    std::optional<fs::path> dossier;
    for (int essai = 0; essai < 15 && !dossier; ++essai) {
        if (auto trouve = ::bridge::lire_status_ea_recent(type_strategie::StrategyKind::KavorStep, base)) {
            dossier = std::move(trouve->dossier);
        } else {
            co_await services.minuterie->attendre(200ms);
        }
    }
    if (!dossier) {
        co_await echec_demarrage(
            execution, journal_session,
            "❌ [STEP DEMARREUR] Dossier MT5 KavorStep introuvable. Assurez-vous que l'EA KAVOR_Step est attaché.",
            "Dossier MT5 KavorStep introuvable. L'EA KAVOR_Step doit être attaché sur le graphique.",
            "ERREUR_MT5_INTROUVABLE");
        co_return;
    }
    journal().info("📁 [STEP DEMARREUR] Dossier MT5 actif connecté : {}", ::commun::fichiers::texte_chemin(*dossier));
    co_await execution.noter_dossier(*dossier);
    gestionnaire_logs::ecrire_ligne_journal(
        journal_session, "INFO", fmt::format("Dossier MT5 connecté : {}", ::commun::fichiers::texte_chemin(*dossier)));
    moteur.start();

    const auto executeur_radar = co_await boost::asio::this_coro::executor;
    auto radar = strategies::kavor_scalper::bridge::lecteur_de_scalper::activer_radar_scalper(
        texte_dossier(*dossier), {fs::path(::bridge::fichier_status(type_strategie::StrategyKind::KavorStep))},
        executeur_radar);
    if (!radar) {
        co_await echec_demarrage(execution, journal_session,
                                 fmt::format("❌ [STEP DEMARREUR] Impossible d'activer le Watcher MT5 : {}", radar.error()),
                                 fmt::format("Impossible d'activer le Watcher MT5 : {}", radar.error()),
                                 "ERREUR_WATCHER_MT5");
        co_return;
    }
    journal().info("🎧 [STEP DEMARREUR] Moteur mathématique en écoute active...");

    strategies::commun::AttenteBoucle attente(*services.minuterie, std::move(radar->notices), services.graine);
    const auto depart = services.horloge->maintenant_monotone();
    RunStep run{execution,       services, std::move(journal_session), std::move(moteur), *dossier,
                *dossier / ::bridge::fichier_status(type_strategie::StrategyKind::KavorStep),
                VariablesBoucle::au_depart(depart, reglages.lot_size),
                strategies::commun::unix_ms(*services.horloge), std::nullopt};
    run.v.panier.identifier(type_strategie::StrategyKind::KavorStep, *dossier, run.debut_utc_ms);
    // The baskets an earlier run or engine noted: taken over, or recorded once gone.
    run.v.panier.reprendre(strategies::commun::reprendre_cloture(type_strategie::StrategyKind::KavorStep, *dossier),
                           depart, run.debut_utc_ms);

    for (;;) {
        const bool actif = co_await run.execution.en_cours();
        if (!actif) {
            co_await arreter(run);
            co_return;
        }
        strategies::commun::IssueAttente issue = co_await strategies::commun::attendre_tick_ou_evenement(attente);
        const bool fini = co_await tour(run, std::move(issue));
        if (fini) co_return;
    }
}

boost::asio::awaitable<void> envoi(etat_moteur::Execution execution, fs::path dossier, StepOrder ordre,
                                   ServicesStrategie services) {
    const ::commun::temps::Horloge* horloge = services.horloge;
    strategies::commun::TentativeEcriture ecriture = [execution, dossier, ordre, horloge] {
        return bridge::ecrire_commande_step(execution, dossier, ordre, *horloge);
    };
    const auto issue = co_await strategies::commun::ecrire_quand_le_slot_est_libre(
        services, bridge::forme_debug_ordre(ordre), dossier, std::move(ecriture));
    if (!issue) {
        journal().error("❌ [STEP DEMARREUR] Erreur d'envoi d'ordre à MT5 : {}", issue.error());
    } else if (*issue == strategies::commun::IssueEcriture::abandonnee) {
        journal().info("⏹️ [STEP DEMARREUR] {} : ordre abandonné : la session est terminée",
                       bridge::forme_debug_ordre(ordre));
    }
}

}  // namespace

// Plain functions in front of the coroutines: g++ 12 corrupts a braced or lambda argument handed
// straight to a coroutine, so the coroutines only ever receive moved values.
boost::asio::awaitable<void> demarrer_kavor_step(etat_moteur::Execution execution, ServicesStrategie services) {
    return executer_run(std::move(execution), std::move(services));
}

boost::asio::awaitable<void> envoyer_ordre_step(etat_moteur::Execution execution, fs::path dossier, StepOrder ordre,
                                                ServicesStrategie services) {
    return envoi(std::move(execution), std::move(dossier), std::move(ordre), std::move(services));
}

}  // namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step
