#include "strategies/kavor_step/demarreur_du_moteur_de_kavor_step/demarreur.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "commun/execution/pool.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "commun/texte/nombres.hpp"
#include "db/db_path.hpp"
#include "db/history.hpp"
#include "gestionnaire_logs/gestionnaire_logs.hpp"
#include "sauvegarde_parametre/parametres_sur_pool.hpp"
#include "strategies/commun/run.hpp"
#include "strategies/kavor_scalper/bridge/lecteur_de_scalper/lecteur.hpp"
#include "strategies/kavor_scalper/bridge/logique_de_decodage_des_json/parser.hpp"
#include "strategies/kavor_step/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"
#include "strategies/kavor_step/core/step_engine.hpp"
#include "strategies/kavor_step/demarreur_du_moteur_de_kavor_step/pensee.hpp"
#include "strategies/kavor_step/demarreur_du_moteur_de_kavor_step/tour_de_boucle.hpp"

namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step {
namespace {

namespace fs = std::filesystem;
namespace lecteur = strategies::kavor_scalper::bridge::logique_de_decodage_des_json;
using ::bridge::scalper::ScalperStatus;
using ::commun::texte::fixe;
using ::commun::texte::fixe_signe;
using strategies::commun::EchecDemarrage;
using strategies::commun::IssueEcriture;
using strategies::commun::ServicesStrategie;

// The step's own pieces of the shared run.
class StrategieStep {
public:
    using Status = ScalperStatus;
    using Ordre = StepOrder;

    static constexpr auto kind = type_strategie::StrategyKind::KavorStep;
    static constexpr std::string_view etiquette = "[STEP DEMARREUR]";
    static constexpr std::string_view fichier_status = "Kavor_step_status.json";
    static constexpr bool lecture_periodique = true;
    // STOP sends the step's own CLOSE_ALL and waits for a flat account whatever the run opened: the
    // settled balance is the session's result.
    static constexpr bool solde_a_l_arret_toujours = true;
    // The step EA's status is the scalper's record; its reader's lines keep the scalper's tag, which
    // the logs are searched by.
    static constexpr std::string_view etiquette_status = "[SCALPER STATUS]";

    StrategieStep(KavorStepConfig reglages, gestionnaire_logs::JournalSession journal_session, ServicesStrategie services)
        : services_(std::move(services)),
          journal_session_(std::move(journal_session)),
          derniere_{1, reglages.lot_size},
          moteur_(std::move(reglages), *services_.horloge) {}

    static spdlog::logger& journal() {
        static const auto j =
            ::commun::journal::journal("kavor_trading::strategies::kavor_step::demarreur_du_moteur_de_kavor_step::demarreur");
        return *j;
    }

    // The two start-up failures close the journal with 0.0 (the step has no handshake).
    void sur_echec_demarrage(EchecDemarrage echec, const std::string& detail) {
        switch (echec) {
            case EchecDemarrage::dossier_introuvable:
                echouer("❌ [STEP DEMARREUR] Dossier MT5 KavorStep introuvable. Assurez-vous que l'EA KAVOR_Step est attaché.",
                        "Dossier MT5 KavorStep introuvable. L'EA KAVOR_Step doit être attaché sur le graphique.",
                        "ERREUR_MT5_INTROUVABLE");
                break;
            case EchecDemarrage::surveillance:
                echouer(fmt::format("❌ [STEP DEMARREUR] Impossible d'activer le Watcher MT5 : {}", detail),
                        fmt::format("Impossible d'activer le Watcher MT5 : {}", detail), "ERREUR_WATCHER_MT5");
                break;
            case EchecDemarrage::poignee: break;
        }
    }

    void sur_dossier(const fs::path& dossier) {
        journal().info("📁 [STEP DEMARREUR] Dossier MT5 actif connecté : {}", ::commun::fichiers::texte_chemin(dossier));
        gestionnaire_logs::ecrire_ligne_journal(journal_session_, "INFO",
                                                fmt::format("Dossier MT5 connecté : {}", ::commun::fichiers::texte_chemin(dossier)));
        moteur_.start();
    }

    static std::expected<strategies::commun::Radar, std::string> activer_radar(
        const fs::path& dossier, strategies::commun::NomsSuivis noms, boost::asio::any_io_executor executeur) {
        return strategies::kavor_scalper::bridge::lecteur_de_scalper::activer_radar_scalper(
            ::commun::fichiers::texte_chemin_unicode(dossier).value_or(std::string()), std::move(noms),
            std::move(executeur));
    }

    void sur_ecoute() const { journal().info("🎧 [STEP DEMARREUR] Moteur mathématique en écoute active..."); }

    std::optional<Status> lire_status(const fs::path& chemin, strategies::commun::SuiviFichier* suivi) const {
        return lecteur::lire_status_scalper(chemin, lecteur::pause_fil, suivi, etiquette_status);
    }
    static std::optional<Status> lire_status_seul(const fs::path& chemin) {
        return lecteur::lire_status_scalper(chemin, lecteur::pause_fil, nullptr, etiquette_status);
    }

    static strategies::commun::VueStatus vue(const Status& s) {
        return {s.positions_total, s.balance, s.bid, s.profit, s.symbol, nullptr, s.timestamp};
    }

    kavor_trading::db::ClosedTrade trade(const strategies::commun::FiguresTrade& f) const { return trade_panier(f, derniere_); }

    void avant_decision(const Status& status, bool) { gestionnaire_logs::journal_solde_depart(journal_session_, status.balance); }

    // Before each thought line, the saved step record reaches the running engine (read on the pool); a
    // missing record keeps the one in use.
    boost::asio::awaitable<void> recharger_reglages() {
        auto parametres = co_await sauvegarde_parametre::charger_parametres_sur_pool(*services_.pool);
        if (parametres.kavor_step) moteur_.recharger(std::move(*parametres.kavor_step));
    }

    void penser(const Status& status) {
        const PenseeStep p = composer_pensee(moteur_, status, strategies::commun::unix_ms(*services_.horloge));
        journal().info("{}", ligne_pensee(p));
        gestionnaire_logs::journal_pensee_step(journal_session_, p.prix, p.distance_ancre, p.tendance, p.m1_h1,
                                               p.etat_30m, p.pause, p.duo, p.positions, p.pnl, p.resultat_session,
                                               p.objectif_session);
    }

    void apres_pensee(const Status& s, bool change) const {
        if (!change) return;
        journal().info(
            "📊 [STEP TICK LIVE] Symbole: {} | Bid: {} | Ask: {} | Spread: {} pts | Solde: {}$ | PnL: {}$ | Positions: {}",
            s.symbol, fixe(s.bid, 2), fixe(s.ask, 2), fixe(s.spread, 1), fixe(s.balance, 2), fixe_signe(s.profit, 2),
            s.positions_total);
    }

    // The basket's record goes with the journal's line, at the last floating profit seen.
    void sur_panier_enregistre(double, double dernier_profit) {
        gestionnaire_logs::journal_trade_cloture(journal_session_, dernier_profit, "Clôture Position(s) Step");
    }

    std::optional<Ordre> decider(const Status& status, const strategies::commun::ContexteTick& contexte) {
        core::DecisionStep decision = moteur_.on_tick(status, contexte);
        for (const auto& [niveau, message] : decision.lignes_journal) {
            gestionnaire_logs::ecrire_ligne_journal(journal_session_, niveau, message);
        }
        const auto& objectif = moteur_.objective;
        if (objectif.session_verrouillee && !arret_en_perte_) arret_en_perte_ = objectif.pnl_realise < 0.0;
        return std::move(decision.ordre);
    }

    static strategies::commun::FaitsOrdre faits(const Ordre& ordre, const Status& status) {
        return faits_ordre(ordre, status);
    }

    // A leg cashed in is recorded at once; one sent again (the EA had not taken it) was recorded the
    // first time.
    void sur_ordre(const Ordre& ordre, const Status& status, strategies::commun::SuiviPanier& panier,
                   ::commun::temps::InstantMonotone debut_boucle) {
        derniere_.noter(ordre);
        const auto* achat = ordre.si<StepOrder::CloseBuy>();
        const auto* vente = ordre.si<StepOrder::CloseSell>();
        if ((achat && !achat->renvoi) || (vente && !vente->renvoi)) {
            auto jambe = trade_jambe(achat != nullptr, panier, debut_boucle, status, moteur_.config.lot_size,
                                     services_.horloge->maintenant_monotone());
            strategies::commun::enregistrer_jambe_close(services_, panier, achat != nullptr, std::move(jambe));
        }
        const std::string action = bridge::forme_debug_ordre(ordre);
        const std::string explication = explication_ordre(ordre, status);
        journal().info("🎯 [STEP ORDRE DÉCLENCHÉ] Action: {} | Explication: {}", action, explication);
        gestionnaire_logs::journal_ordre(journal_session_, action, explication);
    }

    // The write on the pool; a failure is logged at ERROR, an order of a run that is over at INFO.
    static boost::asio::awaitable<void> envoyer(strategies::commun::EnvoiRun envoi, Ordre ordre) {
        const std::string forme = bridge::forme_debug_ordre(ordre);
        const ::commun::temps::Horloge* horloge = envoi.services.horloge;
        strategies::commun::TentativeEcriture ecriture = [execution = envoi.execution, dossier = envoi.dossier, ordre,
                                                          horloge] {
            return bridge::ecrire_commande_step(execution, dossier, ordre, *horloge);
        };
        const auto issue = co_await strategies::commun::ecrire_quand_le_slot_est_libre(envoi.services, forme, envoi.dossier,
                                                                                     std::move(ecriture));
        if (!issue) {
            journal().error("❌ [STEP DEMARREUR] Erreur d'envoi d'ordre à MT5 : {}", issue.error());
        } else if (*issue == IssueEcriture::abandonnee) {
            journal().info("⏹️ [STEP DEMARREUR] {} : ordre abandonné : la session est terminée", forme);
        }
    }

    void publier(etat_moteur::EngineState& etat, const Status& status) const {
        etat.symbol = status.symbol;
        etat.open_positions = status.positions_total;
        etat.basket_profit = status.profit;
    }

    // The objective guard has stopped the session and no position is left: the journal closes under the
    // run's write lock. A session stopped at its loss limit stays a loss, whatever the balance did since.
    bool terminer_session(const Status& status) {
        if (!moteur_.objective.session_verrouillee || status.positions_total != 0) return false;
        const double r = moteur_.objective.pnl_realise;
        if (r < 0.0 || arret_en_perte_.value_or(false)) {
            journal().warn("🛑 [STEP DEMARREUR] Limite de Perte Session atteinte ({}$). Arrêt de sécurité.", fixe(r, 2));
            gestionnaire_logs::ecrire_ligne_journal(journal_session_, "WARN",
                                                    fmt::format("Limite de perte de session atteinte ({}$).", fixe(r, 2)));
            gestionnaire_logs::fermer_session_journal(journal_session_, r, "STOP_LOSS_SESSION");
        } else {
            journal().info("🏆 [STEP DEMARREUR] Objectif de Session validé (+{}$). Arrêt propre du moteur et mise en veille.",
                           fixe(r, 2));
            gestionnaire_logs::ecrire_ligne_journal(journal_session_, "INFO",
                                                    fmt::format("Objectif de session validé (+{}$).", fixe(r, 2)));
            gestionnaire_logs::fermer_session_journal(journal_session_, r, "TARGET_ATTEINT");
        }
        return true;
    }
    void apres_fin_de_session() const { journal().info("🏁 [STEP DEMARREUR] Fin de la session KAVOR Step."); }

    // STOP seen: the engine stops and the step's own CLOSE_ALL goes out.
    boost::asio::awaitable<void> a_l_arret(strategies::commun::EnvoiRun envoi) {
        moteur_.stop();
        journal().info("🛑 [STEP DEMARREUR] Arrêt demandé : Envoi de CLOSE_ALL à MT5 pour solder toutes les positions.");
        gestionnaire_logs::ecrire_ligne_journal(journal_session_, "INFO", "Arrêt demandé : Clôture de sécurité envoyée à MT5.");
        // On the pool: the command file's lock may be held by an order writer there.
        const ::commun::temps::Horloge* horloge = envoi.services.horloge;
        auto close_all = [dossier = envoi.dossier, horloge] { return bridge::ecrire_close_all_arret(dossier, *horloge); };
        if (auto ecrit = co_await ::commun::execution::sur_pool(*envoi.services.pool, std::move(close_all)); !ecrit) {
            journal().warn("⚠️ [STEP DEMARREUR] CLOSE_ALL d'arrêt non écrit : {}", ecrit.error());
        }
    }

    // The account shows no position any more: the balance since the start is the session's result.
    void sur_solde(const Status& status) {
        if (journal_session_.solde_depart > 0.0 && status.balance > 0.0) {
            ecart_solde_ = status.balance - journal_session_.solde_depart;
        }
    }

    void apres_arret() {
        if (ecart_solde_) moteur_.objective.pnl_realise = *ecart_solde_;
        gestionnaire_logs::fermer_session_journal(journal_session_, moteur_.objective.pnl_realise, "ARRET_MANUEL");
        journal().info("🏁 [STEP DEMARREUR] Fin de la session KAVOR Step.");
    }

private:
    void echouer(const std::string& ligne, const std::string& raison, std::string_view code) {
        journal().error("{}", ligne);
        gestionnaire_logs::journal_warn(journal_session_, raison);
        gestionnaire_logs::fermer_session_journal(journal_session_, 0.0, code);
    }


    ServicesStrategie services_;
    gestionnaire_logs::JournalSession journal_session_;
    DerniereOuverture derniere_;
    core::StepEngine moteur_;
    // Set at the first tick that sees the objective guard stopped: whether it stopped at a loss.
    std::optional<bool> arret_en_perte_;
    // At STOP: the balance difference once the account shows no position.
    std::optional<double> ecart_solde_;
};

boost::asio::awaitable<void> session(etat_moteur::Execution execution, ServicesStrategie services) {
    StrategieStep::journal().info(
        "🚀 [STEP DEMARREUR] Démarrage du moteur KAVOR Step (boucle haute fréquence sur le runtime asynchrone)");
    const AppConfig parametres = co_await sauvegarde_parametre::charger_parametres_sur_pool(*services.pool);
    KavorStepConfig reglages = parametres.kavor_step.value_or(KavorStepConfig::defaut());
    auto journal_session = gestionnaire_logs::ouvrir_session_journal("KAVOR_STEP", reglages.symbol, 0.0, *services.horloge);
    StrategieStep strategie(std::move(reglages), std::move(journal_session), services);
    co_await strategies::commun::executer_run(std::move(strategie), std::move(execution), std::move(services));
}

}  // namespace

// A plain function in front of the coroutine: g++ 12 corrupts a braced or lambda argument handed
// straight to a coroutine, so the coroutine only ever receives moved values.
boost::asio::awaitable<void> demarrer_kavor_step(etat_moteur::Execution execution, ServicesStrategie services) {
    return session(std::move(execution), std::move(services));
}

}  // namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step
