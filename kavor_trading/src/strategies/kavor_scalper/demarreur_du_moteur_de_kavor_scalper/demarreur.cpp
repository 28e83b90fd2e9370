#include "strategies/kavor_scalper/demarreur_du_moteur_de_kavor_scalper/demarreur.hpp"

#include <chrono>
#include <string>
#include <system_error>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "commun/execution/canal.hpp"

#include "type_strategie/strategy_kind.hpp"
#include "bridge/commande.hpp"
#include "bridge/dossiers_echange.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "commun/texte/nombres.hpp"
#include "commun/texte/unicode.hpp"
#include "gestionnaire_logs/session.hpp"
#include "sauvegarde_parametre/secure.hpp"
#include "strategies/kavor_scalper/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"
#include "strategies/kavor_scalper/bridge/lecteur_de_scalper/lecteur.hpp"
#include "strategies/kavor_scalper/bridge/logique_de_decodage_des_json/parser.hpp"
#include "strategies/kavor_scalper/demarreur_du_moteur_de_kavor_scalper/session_scalper.hpp"

namespace strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper {
namespace fs = std::filesystem;
namespace executeur = strategies::kavor_scalper::bridge::executeur_ordre_reel_sur_mt5;
namespace lecteur = strategies::kavor_scalper::bridge::lecteur_de_scalper;
namespace parser = strategies::kavor_scalper::bridge::logique_de_decodage_des_json;
using strategies::kavor_scalper::core::ScalperOrder;

namespace {

spdlog::logger& journal() {
    static const auto j = ::commun::journal::journal(cible_demarreur);
    return *j;
}

constexpr int essais_recherche = 15;
constexpr auto pause_recherche = std::chrono::milliseconds(200);

std::optional<fs::path> chercher_dossier(const strategies::commun::ServicesStrategie& services) {
    constexpr auto kind = type_strategie::StrategyKind::KavorScalper;
    auto trouve = services.base ? ::bridge::lire_status_ea_recent(kind, services.base)
                                : ::bridge::lire_status_ea_recent(kind);
    if (!trouve) return std::nullopt;
    return std::move(trouve->dossier);
}

// Start-up failures: ERROR line, journal reason, journal closed with 0.0, start flag cleared.
boost::asio::awaitable<void> echouer_demarrage(SessionScalper& session, std::string_view code,
                                               const std::string& ligne, const std::string& raison) {
    journal().error("{}", ligne);
    gestionnaire_logs::journal_warn(session.journal, raison);
    gestionnaire_logs::fermer_session_journal(session.journal, 0.0, code);
    co_await session.execution.terminer();
}

void arret_manuel(SessionScalper& session) {
    journal().info("🛑 [SCALPER DEMARREUR] Arrêt du moteur KAVOR Scalper demandé.");
    gestionnaire_logs::ecrire_ligne_journal(session.journal, "INFO", "Arrêt manuel demandé par l'utilisateur.");
    gestionnaire_logs::fermer_session_journal(session.journal, session.moteur->objective.pnl_realise, "ARRET_MANUEL");
    journal().info("🏁 [SCALPER DEMARREUR] Fin de la session KAVOR Scalper.");
}

}  // namespace

boost::asio::awaitable<void> envoyer_ordre_scalper(ScalperOrder ordre, fs::path dossier, etat_moteur::Execution execution,
                                                   strategies::commun::ServicesStrategie services) {
    const std::string debug = ordre.texte_debug();
    auto resultat = co_await executeur::executer_ordre_scalper(std::move(ordre), std::move(dossier),
                                                               std::move(execution), services);
    if (!resultat) {
        journal().error("❌ [SCALPER DEMARREUR] Erreur d'envoi d'ordre à MT5 : {}", resultat.error());
    } else if (*resultat == strategies::commun::IssueEcriture::abandonnee) {
        journal().info("⏹️ [SCALPER DEMARREUR] {} : ordre abandonné : la session est terminée", debug);
    }
}

boost::asio::awaitable<void> demarrer_kavor_scalper(etat_moteur::Execution execution,
                                                    strategies::commun::ServicesStrategie services) {
    co_await demarrer_kavor_scalper(std::move(execution), services, ReglagesBoucle{});
}

boost::asio::awaitable<void> demarrer_kavor_scalper(etat_moteur::Execution execution,
                                                    strategies::commun::ServicesStrategie services,
                                                    ReglagesBoucle reglages) {
    journal().info("🚀 [SCALPER DEMARREUR] Démarrage du moteur KAVOR Scalper (boucle HFT asynchrone 100 ms + radar MT5)");
    SessionScalper session{.execution = std::move(execution), .services = services};
    session.config = sauvegarde_parametre::charger_parametres().kavor_scalper;
    session.journal =
        gestionnaire_logs::ouvrir_session_journal("KAVOR_SCALPER", session.config.symbol, 0.0, *services.horloge);
    session.moteur = std::make_unique<strategies::kavor_scalper::core::ScalperEngine>(session.config, *services.horloge);

    std::optional<fs::path> dossier;
    for (int essai = 1; essai <= essais_recherche && !dossier; ++essai) {
        dossier = chercher_dossier(services);
        if (!dossier) co_await services.minuterie->attendre(pause_recherche);
    }
    if (!dossier) {
        co_await echouer_demarrage(
            session, "ERREUR_MT5_INTROUVABLE",
            "❌ [SCALPER DEMARREUR] Dossier MT5 KavorScalper introuvable. Assurez-vous que KAVOR_Scalper.ex5 est "
            "attaché sur XAUUSD.",
            "Dossier MT5 KavorScalper introuvable. L'EA KAVOR_Scalper doit être attaché sur le graphique.");
        co_return;
    }
    session.dossier = std::move(*dossier);
    co_await session.execution.noter_dossier(session.dossier);
    session.chemin_status = session.dossier / "Kavor_scalper_status.json";
    session.chemin_startup = session.dossier / "Kavorscalper_startup.json";
    session.en_vol.emplace(session.dossier / ::bridge::fichier_commande(type_strategie::StrategyKind::KavorScalper).json,
                           "[SCALPER DEMARREUR]");
    const std::string texte_dossier = ::commun::fichiers::texte_chemin(session.dossier);
    journal().info("📁 [SCALPER DEMARREUR] Dossier MT5 actif connecté : {}", texte_dossier);
    gestionnaire_logs::ecrire_ligne_journal(session.journal, "INFO", fmt::format("Dossier MT5 connecté : {}", texte_dossier));

    journal().info("📡 [SCALPER DEMARREUR] Envoi de la commande EXPORT_HISTORY à MT5...");
    const ScalperOrder poignee = strategies::kavor_scalper::core::ScalperOrder::ExportHistory{};
    auto handshake = co_await executeur::executer_ordre_scalper(poignee, session.dossier, session.execution, services);
    if (!handshake) {
        co_await echouer_demarrage(session, "ERREUR_HANDSHAKE_MT5",
                                   fmt::format("❌ [SCALPER DEMARREUR] Échec du handshake avec MT5 : {}", handshake.error()),
                                   fmt::format("Échec du handshake avec MT5 : {}", handshake.error()));
        co_return;
    }
    if (*handshake == strategies::commun::IssueEcriture::abandonnee) {
        // STOP came during the start-up: nothing was written over its CLOSE_ALL, the run is over.
        journal().info("⏹️ [SCALPER DEMARREUR] {} : ordre abandonné : la session est terminée", poignee.texte_debug());
        arret_manuel(session);
        co_return;
    }

    std::error_code ec;
    if (fs::exists(session.chemin_status, ec)) {
        if (auto status = parser::lire_status_scalper(session.chemin_status, parser::pause_fil, &session.suivi_status)) {
            journal().info(
                "📊 [SCALPER TICK LIVE] Symbole: {} | Bid: {} | Ask: {} | Spread: {} pts | Solde: {}$ | PnL: {}$ | "
                "Positions: {}",
                status->symbol, ::commun::texte::fixe(status->bid, 2), ::commun::texte::fixe(status->ask, 2),
                ::commun::texte::fixe(status->spread, 1), ::commun::texte::fixe(status->balance, 2),
                ::commun::texte::fixe(status->profit, 2), status->positions_total);
            gestionnaire_logs::journal_solde_depart(session.journal, status->balance);
        }
    }

    const std::string texte_radar = ::commun::fichiers::texte_chemin_unicode(session.dossier).value_or(std::string());
    const auto executeur_radar = co_await boost::asio::this_coro::executor;
    auto radar = lecteur::activer_radar_scalper(
        texte_radar, {session.chemin_status.filename(), session.chemin_startup.filename()}, executeur_radar);
    if (!radar) {
        co_await echouer_demarrage(session, "ERREUR_WATCHER_MT5",
                                   fmt::format("❌ [SCALPER DEMARREUR] Impossible d'activer le Watcher MT5 : {}", radar.error()),
                                   fmt::format("Impossible d'activer le Watcher MT5 : {}", radar.error()));
        co_return;
    }
    journal().info("🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active. Analyse des signaux M1 en continu...");

    const auto maintenant = services.horloge->maintenant_monotone();
    session.relance_historique = strategies::commun::RelanceHistorique(maintenant);
    // Only now that the watcher runs: a history written from here on brings a notice.
    if (strategies::commun::fichier_present(session.chemin_startup)) {
        if (auto historique = parser::lire_startup_scalper(session.chemin_startup)) {
            session.moteur->load_startup_payload(std::move(*historique));
            const auto& marche = session.moteur->market;
            session.relance_historique.noter_chargement(marche.m1.size());
            journal().info("✅ [SCALPER DEMARREUR] Préchauffage initial instantané ! M1={}, M5={}, M15={}",
                           marche.m1.size(), marche.m5.size(), marche.m15.size());
            gestionnaire_logs::ecrire_ligne_journal(
                session.journal, "INFO",
                fmt::format("Préchauffage initial réussi : M1={}, M5={}, M15={}", marche.m1.size(), marche.m5.size(),
                            marche.m15.size()));
        }
    }

    session.derniere_pensee = maintenant;
    session.debut_boucle = maintenant;
    session.debut_boucle_utc_ms = strategies::commun::unix_ms(*services.horloge);
    session.panier.identifier(type_strategie::StrategyKind::KavorScalper, session.dossier,
                              session.debut_boucle_utc_ms);
    // The baskets an earlier run or engine noted: taken over, or recorded once gone.
    session.panier.reprendre(
        strategies::commun::reprendre_cloture(type_strategie::StrategyKind::KavorScalper, session.dossier),
        maintenant, session.debut_boucle_utc_ms);
    session.changement_status.emplace(session.chemin_status);
    auto notices = std::move(radar->notices);
    if (!reglages.notices) {
        // Polling only: the loop waits on a channel that never delivers (its sender stays with the run).
        const auto executeur = co_await boost::asio::this_coro::executor;
        auto [emetteur, recepteur] = ::commun::execution::creer_canal<plateforme::EvenementDossier>(
            executeur, ::commun::execution::capacite_illimitee);
        session.emetteur_muet = std::move(emetteur);
        notices = std::move(recepteur);
    }
    session.attente = std::make_unique<strategies::commun::AttenteBoucle>(*services.minuterie, std::move(notices),
                                                                          services.graine);
    session.radar = std::move(*radar);

    for (;;) {
        const bool actif = co_await session.execution.en_cours();
        if (!actif) {
            co_await solder_a_l_arret(session);
            arret_manuel(session);
            co_return;
        }
        auto issue = co_await strategies::commun::attendre_tick_ou_evenement(*session.attente);
        const SuiteTour suite = co_await executer_tour(session, std::move(issue));
        if (suite == SuiteTour::fin_de_session) co_return;
    }
}

}  // namespace strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper
