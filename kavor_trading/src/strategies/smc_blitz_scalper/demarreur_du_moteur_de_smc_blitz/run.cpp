#include "strategies/smc_blitz_scalper/demarreur_du_moteur_de_smc_blitz/run.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "bridge/commande.hpp"
#include "bridge/dossiers_echange.hpp"
#include "commun/execution/pool.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "commun/texte/unicode.hpp"
#include "config/config.hpp"
#include "db/history.hpp"
#include "sauvegarde_parametre/secure.hpp"
#include "strategies/smc_blitz_scalper/bridge/lecteur_de_blitz/lecteur.hpp"
#include "strategies/smc_blitz_scalper/bridge/logique_de_decodage_des_json/parser.hpp"
#include "strategies/commun/panier.hpp"
#include "strategies/smc_blitz_scalper/core/moteur.hpp"
#include "taches/tache_detachee.hpp"
#include "plateforme/date_fichier.hpp"

namespace strategies::smc_blitz_scalper::demarreur_du_moteur_de_smc_blitz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::bridge::blitz::BlitzStatusPayload;
using bridge::executeur_ordre_reel_sur_mt5::ActionBlitz;
using bridge::executeur_ordre_reel_sur_mt5::BlitzCommand;
using bridge::executeur_ordre_reel_sur_mt5::executer_ordre_blitz;
using strategies::commun::IssueEcriture;
using InstantMonotone = ::commun::temps::InstantMonotone;

constexpr std::string_view cible = "kavor_trading::strategies::smc_blitz_scalper::demarreur_du_moteur_de_smc_blitz::run";
constexpr std::string_view nom_historique = "smc_blitz_history.json";
constexpr std::string_view nom_status = "smc_blitz_status.json";
constexpr auto intervalle_pensee = 2500ms;

spdlog::logger& journal() {
    static const auto j = ::commun::journal::journal(cible);
    return *j;
}

std::int32_t positions_de(const BlitzStatusPayload& s) {
    return s.positions_total ? *s.positions_total : static_cast<std::int32_t>(s.tickets.size());
}

std::optional<fs::file_time_type> date_modification(const fs::path& chemin) {
    std::error_code ec;
    const auto t = plateforme::date_modification(chemin, ec);
    if (ec) return std::nullopt;
    return t;
}

std::string texte_chemin(const fs::path& chemin) {
    return ::commun::fichiers::texte_chemin_unicode(chemin).value_or(std::string());
}

std::string_view libelle_tendance(core::M1Trend t) {
    switch (t) {
        case core::M1Trend::Bullish: return "🟢 Haussier M1";
        case core::M1Trend::Bearish: return "🔴 Baissier M1";
        case core::M1Trend::Neutral: return "🟡 Neutre M1";
    }
    return "🟡 Neutre M1";
}

void journaliser_abandon(ActionBlitz action) {
    journal().info("⏹️ [BLITZ DEMARREUR] {} : ordre abandonné : la session est terminée",
                   bridge::executeur_ordre_reel_sur_mt5::texte_action(action));
}

void lancer_envoi(const etat_moteur::Execution& execution, BlitzCommand commande,
                  const strategies::commun::ServicesStrategie& services, boost::asio::any_io_executor executeur) {
    taches::lancer_tache(executeur, envoyer_ordre_blitz(execution, std::move(commande), services), cible,
                         "envoi d'ordre blitz");
}

// The session state of one run and its loop turn.
class SessionBlitz {
public:
    SessionBlitz(etat_moteur::Execution execution, strategies::commun::ServicesStrategie services, core::BlitzEngine& moteur,
                 fs::path dossier, boost::asio::any_io_executor executeur, strategies::commun::SuiviFichier suivi_status)
        : suivi_status_(std::move(suivi_status)),
          execution_(std::move(execution)),
          services_(std::move(services)),
          moteur_(moteur),
          dossier_(std::move(dossier)),
          executeur_(std::move(executeur)),
          relance_historique_(maintenant()) {
        const InstantMonotone debut = maintenant();
        derniere_pensee_ = debut;
        debut_boucle_ = debut;
        debut_boucle_utc_ms_ = strategies::commun::unix_ms(*services_.horloge);
        panier_.identifier(kind, dossier_, debut_boucle_utc_ms_);
        // The baskets an earlier run or engine noted: taken over, or recorded once gone.
        panier_.reprendre(strategies::commun::reprendre_cloture(kind, dossier_), debut, debut_boucle_utc_ms_);
    }

    // STOP seen with a basket open: its close is kept on disk and, once the EA shows it gone, recorded.
    boost::asio::awaitable<void> solder_a_l_arret() {
        if (positions_precedentes_ < 1 || trade_enregistre_) co_return;
        strategies::commun::noter_cloture_envoyee(services_, kind, dossier_, panier_,
                                                  trade_du_panier(dernier_symbole_, dernier_bid_, positions_precedentes_,
                                                                  dernier_profit_),
                                                  debut_boucle_utc_ms_);
        std::function<bool()> solde = [this] {
            const auto status = bridge::logique_de_decodage_des_json::lire_status_blitz(dossier_ / nom_status);
            if (!status || positions_de(*status) != 0) return false;
            enregistrer_trade(*status);
            return true;
        };
        strategies::commun::LecteurReleve lire = [chemin = dossier_ / nom_status]() -> std::optional<strategies::commun::ReleveLu> {
            const auto status = bridge::logique_de_decodage_des_json::lire_status_blitz(chemin);
            if (!status) return std::nullopt;
            return strategies::commun::ReleveLu{positions_de(*status), status->balance, status->bid, status->tickets};
        };
        co_await strategies::commun::attendre_panier_solde(services_, std::move(solde), panier_.note_cloture(),
                                                           std::move(lire));
    }

    // Once the watcher runs: a history written before it brought no notice.
    boost::asio::awaitable<void> charger_historique_present() {
        const fs::path chemin = dossier_ / nom_historique;
        if (!strategies::commun::fichier_present(chemin)) co_return;
        auto historique = bridge::logique_de_decodage_des_json::lire_historique_blitz(chemin);
        if (!historique) co_return;
        journal().info("📦 [BLITZ DEMARREUR] Historique initial SMC chargé : {} bougies", historique->m1_history.size());
        co_await prendre_historique(std::move(*historique));
    }

    boost::asio::awaitable<void> tour(strategies::commun::IssueAttente issue) {
        bool status_du = false;
        if (issue.type == strategies::commun::IssueAttente::Type::tick) {
            status_du = true;
        } else if (issue.type == strategies::commun::IssueAttente::Type::notice && issue.notice) {
            for (const fs::path& chemin : issue.notice->chemins) {
                const std::string nom = ::commun::fichiers::texte_chemin_unicode(chemin.filename()).value_or(std::string());
                if (nom.empty()) continue;
                if (nom == nom_historique) {
                    co_await injecter(chemin);
                } else if (changement_status_.noter(issue.notice->type, chemin)) {
                    status_du = true;
                }
            }
        }
        if (status_du) co_await lire_et_decider();
        co_await redemander_historique();
    }

private:
    InstantMonotone maintenant() const { return services_.horloge->maintenant_monotone(); }

    boost::asio::awaitable<void> injecter(const fs::path& chemin) {
        auto historique = bridge::logique_de_decodage_des_json::lire_historique_blitz(chemin);
        if (!historique || historique->m1_history.empty()) co_return;
        journal().info("📦 [BLITZ DEMARREUR] Réception de smc_blitz_history.json ({} bougies) !",
                       historique->m1_history.size());
        co_await prendre_historique(std::move(*historique));
    }

    // Candles held once a history was taken: those the ticks built alone do not end the requests.
    std::size_t bougies_historique() const { return moteur_.historique_injecte() ? moteur_.bougies_m1() : 0; }

    boost::asio::awaitable<void> prendre_historique(::bridge::blitz::BlitzHistoryPayload historique) {
        moteur_.inject_history(std::move(historique.m1_history));
        relance_historique_.noter_chargement(bougies_historique());
        const auto bougies = static_cast<std::uint64_t>(moteur_.bougies_m1());
        auto acces = co_await execution_.etat->ecrire();
        acces->candles_loaded = bougies;
    }

    boost::asio::awaitable<void> lire_et_decider() {
        const fs::path& chemin = changement_status_.chemin();
        const bool change = changement_status_.a_change();
        const bool periodique = maintenant() - derniere_pensee_ >= intervalle_pensee &&
                                (!derniere_lecture_ratee_ || maintenant() - *derniere_lecture_ratee_ >= intervalle_pensee);
        if (!change && !periodique) co_return;
        namespace lecteur = bridge::logique_de_decodage_des_json;
        auto lu = lecteur::lire_status_blitz(chemin, lecteur::dormir, &suivi_status_);
        if (!lu) {
            derniere_lecture_ratee_ = maintenant();
            co_return;
        }
        const BlitzStatusPayload status = std::move(*lu);
        const std::int32_t positions = positions_de(status);
        // A new basket, whoever opened it, gets its own record.
        if (positions >= 1 && positions_precedentes_ == 0) trade_enregistre_ = false;
        strategies::commun::suivre_status(services_, panier_, {positions, status.balance, status.bid, &status.tickets},
                                          [this, &status, positions] {
                                              return trade_du_panier(status.symbol, status.bid, positions, status.profit);
                                          });

        if (maintenant() - derniere_pensee_ >= intervalle_pensee) {
            derniere_pensee_ = maintenant();
            penser(status, positions);
        }

        if (positions_precedentes_ >= 1 && positions == 0 && !trade_enregistre_) enregistrer_trade(status);

        moteur_.entrees_suspendues = !strategies::commun::autoriser_entrees(
            fraicheur_, journal(), "[BLITZ DEMARREUR]", maintenant(), suivi_status_.version(), status.timestamp,
            moteur_.minute_derniere_bougie());
        const auto en_vol = en_vol_.suivre(positions, suivi_status_.version(), maintenant(), journal());
        panier_.abandonner(en_vol.abandonnees);
        if (auto ordre = moteur_.on_tick(status, en_vol.comptees)) {
            std::uint64_t numero = 0;
            journal().info("⚡ [BLITZ ORDRE DÉCLENCHÉ] Action SMC: {}", core::forme_debug_ordre(*ordre));
            if (std::holds_alternative<core::OrdreBuy>(*ordre) || std::holds_alternative<core::OrdreSell>(*ordre)) {
                numero = en_vol_.noter(positions, 1, core::forme_debug_ordre(*ordre), maintenant());
            } else if (std::holds_alternative<core::OrdreCloseAll>(*ordre)) {
                en_vol_.oublier();
            }
            BlitzCommand commande = BlitzCommand::depuis_ordre(*ordre, dossier_);
            if (const auto* achat = std::get_if<core::OrdreBuy>(&*ordre)) {
                ouvrir_panier(true, status.ask, achat->lot, numero);
            } else if (const auto* vente = std::get_if<core::OrdreSell>(&*ordre)) {
                ouvrir_panier(false, status.bid, vente->lot, numero);
            } else if (std::holds_alternative<core::OrdreCloseAll>(*ordre) && positions >= 1) {
                // Kept on disk before the command goes out: a crash after it still records the basket.
                strategies::commun::noter_cloture_envoyee(
                    services_, kind, dossier_, panier_,
                    trade_du_panier(status.symbol, status.bid, positions, status.profit), debut_boucle_utc_ms_);
            }
            lancer_envoi(execution_, std::move(commande), services_, executeur_);
        }

        if (positions >= 1) dernier_profit_ = status.profit;
        positions_precedentes_ = positions;
        dernier_symbole_ = status.symbol;
        dernier_bid_ = status.bid;

        const auto bougies = static_cast<std::uint64_t>(moteur_.bougies_m1());
        auto acces = co_await execution_.etat->ecrire();
        acces->symbol = status.symbol;
        acces->basket_profit = status.profit;
        acces->open_positions = positions;
        acces->candles_loaded = bougies;
    }

    void ouvrir_panier(bool achat, double prix, double lot, std::uint64_t numero) {
        panier_.ouverture(achat, prix, lot, 1, maintenant(), strategies::commun::unix_ms(*services_.horloge), numero);
        trade_enregistre_ = false;
    }

    void penser(const BlitzStatusPayload& s, std::int32_t positions) const {
        const auto& e8 = moteur_.ema8.value;
        const auto& e21 = moteur_.ema21.value;
        std::string emas;
        if (e8 && e21 && *e8 > *e21) {
            emas = fmt::format("↗ Haussier (EMA8={:.2f} > EMA21={:.2f})", *e8, *e21);
        } else if (e8 && e21 && *e8 < *e21) {
            emas = fmt::format("↘ Baissier (EMA8={:.2f} < EMA21={:.2f})", *e8, *e21);
        } else {
            emas = fmt::format("↔ Neutre ({:.2f})", e8.value_or(s.bid));
        }
        std::string verrou;
        if (moteur_.floor.floor > core::sans_plancher) {
            verrou = fmt::format(" | 🔒 Verrouillé: +{:.2f}$ (Pic: +{:.2f}$)", moteur_.floor.floor, moteur_.floor.peak);
        }
        journal().info(
            "🧠 [PENSÉE DU ROBOT SMC] Symbole: {} | Prix: {:.5f} | {} | {} | RSI(14): {:.1f} | FVG: {} | Pos: {}/1 | "
            "PnL: {:.2f}${}",
            s.symbol, s.bid, libelle_tendance(moteur_.trend.direction), emas, moteur_.rsi.last.value_or(50.0),
            moteur_.structure.gaps.size(), positions, s.profit, verrou);
    }

    kavor_trading::db::ClosedTrade trade_du_panier(const std::string& symbole, double bid, std::int32_t positions,
                                                   double profit) const {
        kavor_trading::db::ClosedTrade trade;
        trade.symbol = symbole;
        trade.strategy = "RER Evazi Doradur";
        trade.direction = panier_.direction();
        trade.nb_positions = static_cast<std::uint64_t>(std::max(positions, 1));
        trade.lot_size = moteur_.config.lot_size;
        trade.avg_entry = panier_.ouvert() ? panier_.prix_moyen() : bid;
        trade.avg_exit = bid;
        trade.total_profit = profit;
        trade.duration_secs = strategies::commun::duree_secondes(panier_.debut().value_or(debut_boucle_), maintenant());
        trade.is_emergency = profit < 0.0;
        return trade;
    }

    void enregistrer_trade(const BlitzStatusPayload& s) {
        auto trade = trade_du_panier(s.symbol, s.bid, positions_precedentes_, dernier_profit_);
        const double profit = strategies::commun::enregistrer_panier_clos(services_, panier_, std::move(trade), s.balance);
        trade_enregistre_ = true;
        journal().info("🗃️ [BLITZ DATABASE] Trade enregistré dans SQLite (PnL: {:.2f}$)", profit);
    }

    // While the engine holds no candles: the file that came without a notice, else a new request.
    boost::asio::awaitable<void> redemander_historique() {
        relance_historique_.noter_chargement(bougies_historique());
        if (!relance_historique_.relance_due(maintenant())) co_return;
        co_await charger_historique_present();
        if (relance_historique_.charge()) co_return;
        taches::lancer_tache(executeur_, envoyer_ordre_blitz_silencieux(execution_, dossier_, services_), cible,
                             "redemande d'historique blitz");
    }

    // The status file's contents as read (from the start-up reading on), and whether its data are
    // fresh enough to open positions.
    strategies::commun::SuiviFichier suivi_status_;
    strategies::commun::GardeFraicheur fraicheur_;
    etat_moteur::Execution execution_;
    strategies::commun::ServicesStrategie services_;
    core::BlitzEngine& moteur_;
    fs::path dossier_;
    boost::asio::any_io_executor executeur_;

    // Which wake-ups bring a new status file.
    strategies::commun::SuiviStatus changement_status_{dossier_ / nom_status};
    // Entries and reinforcements sent and not shown yet: they count in the basket cap.
    strategies::commun::EntreesDuRun en_vol_{dossier_ / ::bridge::fichier_commande(kind).json, "[BLITZ DEMARREUR]"};
    InstantMonotone derniere_pensee_;
    static constexpr auto kind = type_strategie::StrategyKind::RizOrodiVudered;
    InstantMonotone debut_boucle_;
    std::int64_t debut_boucle_utc_ms_ = 0;
    strategies::commun::SuiviPanier panier_;
    std::string dernier_symbole_;
    double dernier_bid_ = 0.0;
    std::int32_t positions_precedentes_ = 0;
    double dernier_profit_ = 0.0;
    bool trade_enregistre_ = false;
    // A reading that gave nothing stands for the periodic one.
    std::optional<InstantMonotone> derniere_lecture_ratee_;
    strategies::commun::RelanceHistorique relance_historique_;
};

boost::asio::awaitable<void> echec_demarrage(const etat_moteur::Execution& execution) {
    co_await execution.terminer();
}

void journaliser_fin_sur_arret() {
    journal().info("🛑 [BLITZ DEMARREUR] Signal d'arrêt reçu. Fin de la session DUR Izoru.");
    journal().info("🏁 [BLITZ DEMARREUR] Fin de la session RER Evazi Doradur.");
}

boost::asio::awaitable<void> session(etat_moteur::Execution execution, strategies::commun::ServicesStrategie services) {
    journal().info("🚀 [BLITZ DEMARREUR] Démarrage du moteur RER Evazi Doradur (boucle asynchrone haute fréquence)");
    const AppConfig parametres = sauvegarde_parametre::charger_parametres();
    SmcBlitzConfig config = parametres.smc_blitz_scalper ? *parametres.smc_blitz_scalper : SmcBlitzConfig::defaut();
    core::BlitzEngine moteur(std::move(config), *services.horloge);

    const std::optional<fs::path> base = services.base ? services.base : ::bridge::base_donnees_partagee();
    std::optional<fs::path> dossier;
    for (int essai = 0; essai < 15 && !dossier; ++essai) {
        if (auto trouve = ::bridge::lire_status_ea_recent(type_strategie::StrategyKind::RizOrodiVudered, base)) {
            dossier = std::move(trouve->dossier);
        } else {
            co_await services.minuterie->attendre(200ms);
        }
    }
    if (!dossier) {
        journal().error(
            "❌ [BLITZ DEMARREUR] Dossier MT5 RizOrodiVudered/ introuvable. Assurez-vous que l'EA est attaché sur le "
            "graphique MT5.");
        co_await echec_demarrage(execution);
        co_return;
    }
    journal().info("📁 [BLITZ DEMARREUR] Dossier MT5 actif connecté : {}", ::commun::fichiers::texte_chemin(*dossier));
    co_await execution.noter_dossier(*dossier);

    journal().info("📡 [BLITZ DEMARREUR] Envoi de la commande EXPORT_HISTORY à MT5...");
    BlitzCommand poignee = BlitzCommand::export_history(*dossier);
    const auto handshake = co_await executer_ordre_blitz(execution, std::move(poignee), services);
    if (!handshake) {
        journal().error("❌ [BLITZ DEMARREUR] Échec du handshake avec MT5 : {}", handshake.error());
        co_await echec_demarrage(execution);
        co_return;
    }
    if (*handshake == IssueEcriture::abandonnee) {
        // STOP came during the start-up: nothing was written, the run is over.
        journaliser_abandon(ActionBlitz::ExportHistory);
        journaliser_fin_sur_arret();
        co_return;
    }

    const fs::path chemin_status = *dossier / nom_status;
    strategies::commun::SuiviFichier suivi_status;
    if (date_modification(chemin_status)) {
        namespace lecteur = bridge::logique_de_decodage_des_json;
        if (auto s = lecteur::lire_status_blitz(chemin_status, lecteur::dormir, &suivi_status)) {
            journal().info(
                "📊 [BLITZ TICK LIVE] Symbole: {} | Bid: {:.5f} | Ask: {:.5f} | Spread: {:.1f} pts | Solde: {:.2f}$ | "
                "PnL: {:.2f}$",
                s->symbol, s->bid, s->ask, s->spread, s->balance, s->profit);
            auto acces = co_await execution.etat->ecrire();
            acces->symbol = s->symbol;
            acces->basket_profit = s->profit;
            acces->open_positions = positions_de(*s);
        }
    }

    const auto executeur_radar = co_await boost::asio::this_coro::executor;
    auto radar = bridge::lecteur_de_blitz::activer_radar_blitz(texte_chemin(*dossier),
                                                               {fs::path(nom_status), fs::path(nom_historique)},
                                                               executeur_radar);
    if (!radar) {
        journal().error("❌ [BLITZ DEMARREUR] Impossible d'activer le Watcher MT5 : {}", radar.error());
        co_await echec_demarrage(execution);
        co_return;
    }
    journal().info("🎧 [BLITZ DEMARREUR] Moteur HFT en écoute active. Analyse des ticks SMC en continu...");

    const auto executeur = co_await boost::asio::this_coro::executor;
    SessionBlitz tours(execution, services, moteur, *dossier, executeur, std::move(suivi_status));
    co_await tours.charger_historique_present();
    strategies::commun::AttenteBoucle attente(*services.minuterie, std::move(radar->notices), services.graine);
    for (;;) {
        const bool en_cours = co_await execution.en_cours();
        if (!en_cours) {
            co_await tours.solder_a_l_arret();
            journaliser_fin_sur_arret();
            co_return;
        }
        auto issue = co_await strategies::commun::attendre_tick_ou_evenement(attente);
        co_await tours.tour(std::move(issue));
    }
}

}  // namespace

boost::asio::awaitable<void> demarrer_smc_blitz(etat_moteur::Execution execution,
                                                strategies::commun::ServicesStrategie services) {
    return session(std::move(execution), std::move(services));
}

boost::asio::awaitable<void> envoyer_ordre_blitz(etat_moteur::Execution execution, BlitzCommand commande,
                                                 strategies::commun::ServicesStrategie services) {
    const ActionBlitz action = commande.action;
    const auto resultat = co_await executer_ordre_blitz(std::move(execution), std::move(commande), std::move(services));
    if (!resultat) {
        journal().error("❌ [BLITZ DEMARREUR] Erreur d'envoi d'ordre à MT5 : {}", resultat.error());
    } else if (*resultat == IssueEcriture::abandonnee) {
        journaliser_abandon(action);
    }
}

boost::asio::awaitable<void> envoyer_ordre_blitz_silencieux(etat_moteur::Execution execution, fs::path dossier,
                                                            strategies::commun::ServicesStrategie services) {
    BlitzCommand commande = BlitzCommand::export_history(std::move(dossier));
    (void)co_await executer_ordre_blitz(std::move(execution), std::move(commande), std::move(services));
}

}  // namespace strategies::smc_blitz_scalper::demarreur_du_moteur_de_smc_blitz
