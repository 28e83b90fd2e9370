/*
 * Plugs the blitz engine into the run shared by the strategies. session loads the settings, builds
 * StrategieBlitz around one engine and hands it to executer_run. Candles enter the engine through
 * sur_historique and statuses through decider, the two methods that change it; decider turns the
 * engine's order into a command, and envoyer writes it and logs a failure. The other methods only
 * log, convert or read the engine's state.
 */
#include "strategies/smc_blitz_scalper/demarreur_du_moteur_de_smc_blitz/run.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "config/config.hpp"
#include "db/history.hpp"
#include "sauvegarde_parametre/parametres_sur_pool.hpp"
#include "strategies/commun/run.hpp"
#include "strategies/smc_blitz_scalper/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"
#include "strategies/smc_blitz_scalper/bridge/lecteur_de_blitz/lecteur.hpp"
#include "strategies/smc_blitz_scalper/bridge/logique_de_decodage_des_json/parser.hpp"
#include "strategies/smc_blitz_scalper/core/moteur.hpp"

namespace strategies::smc_blitz_scalper::demarreur_du_moteur_de_smc_blitz {
namespace {

namespace fs = std::filesystem;
namespace lecteur = bridge::logique_de_decodage_des_json;
using ::bridge::blitz::BlitzStatusPayload;
using bridge::executeur_ordre_reel_sur_mt5::ActionBlitz;
using bridge::executeur_ordre_reel_sur_mt5::BlitzCommand;
using strategies::commun::EchecDemarrage;
using strategies::commun::IssueEcriture;
using strategies::commun::OrigineHistorique;

// The EA's own total wins whenever it is present, even at 0 with tickets listed; the ticket count
// serves only when the total is absent. The view, the log line and the published state all count
// through here, so they agree with each other.
std::int32_t positions_de(const BlitzStatusPayload& s) {
    return s.positions_total ? *s.positions_total : static_cast<std::int32_t>(s.tickets.size());
}

std::string_view libelle_tendance(core::M1Trend t) {
    switch (t) {
        case core::M1Trend::Bullish: return "🟢 Haussier M1";
        case core::M1Trend::Bearish: return "🔴 Baissier M1";
        case core::M1Trend::Neutral: return "🟡 Neutre M1";
    }
    return "🟡 Neutre M1";
}

// The blitz's own pieces of the shared run.
class StrategieBlitz {
public:
    using Status = BlitzStatusPayload;
    // The command as written, and the engine order's debug form that names it in the log.
    struct Ordre {
        // Both are built from the same engine order in decider: the command is what gets written,
        // the text is what the logs and faits show.
        BlitzCommand commande;
        std::string forme;
    };

    static constexpr auto kind = type_strategie::StrategyKind::RizOrodiVudered;
    static constexpr std::string_view etiquette = "[BLITZ DEMARREUR]";
    static constexpr std::string_view fichier_status = "smc_blitz_status.json";
    static constexpr std::string_view fichier_historique = "smc_blitz_history.json";
    static constexpr bool lecture_periodique = true;
    static constexpr bool solde_a_l_arret_toujours = false;

    StrategieBlitz(SmcBlitzConfig config, const ::commun::temps::Horloge& horloge) : moteur_(std::move(config), horloge) {}

    static spdlog::logger& journal() {
        static const auto j =
            ::commun::journal::journal("kavor_trading::strategies::smc_blitz_scalper::demarreur_du_moteur_de_smc_blitz::run");
        return *j;
    }

    void sur_echec_demarrage(EchecDemarrage echec, const std::string& detail) {
        switch (echec) {
            case EchecDemarrage::dossier_introuvable:
                journal().error(
                    "❌ [BLITZ DEMARREUR] Dossier MT5 RizOrodiVudered/ introuvable. Assurez-vous que l'EA est attaché "
                    "sur le graphique MT5.");
                break;
            case EchecDemarrage::poignee:
                journal().error("❌ [BLITZ DEMARREUR] Échec du handshake avec MT5 : {}", detail);
                break;
            case EchecDemarrage::surveillance:
                journal().error("❌ [BLITZ DEMARREUR] Impossible d'activer le Watcher MT5 : {}", detail);
                break;
        }
    }

    void sur_dossier(const fs::path& dossier) {
        journal().info("📁 [BLITZ DEMARREUR] Dossier MT5 actif connecté : {}", ::commun::fichiers::texte_chemin(dossier));
        journal().info("📡 [BLITZ DEMARREUR] Envoi de la commande EXPORT_HISTORY à MT5...");
    }

    // No folder is known here; ecrire puts it into the command just before the write.
    Ordre poignee() const { return {BlitzCommand::export_history({}), "ExportHistory"}; }

    // Static and fed by value: the coroutine owns its command and its services across the
    // suspension and does not touch the engine, which may move on to later ticks meanwhile.
    static boost::asio::awaitable<std::expected<IssueEcriture, std::string>> ecrire(strategies::commun::EnvoiRun envoi,
                                                                                   Ordre ordre) {
        // Overwrites whatever folder the command carried, so an order has to go out through here
        // and not straight to the executor.
        ordre.commande.dossier = std::move(envoi.dossier);
        co_return co_await bridge::executeur_ordre_reel_sur_mt5::executer_ordre_blitz(
            std::move(envoi.execution), std::move(ordre.commande), std::move(envoi.services));
    }

    // Each order in a short task of its own; a failure is logged, not retried. A history asked for
    // again logs nothing whatever the outcome.
    static boost::asio::awaitable<void> envoyer(strategies::commun::EnvoiRun envoi, Ordre ordre) {
        // Must be copied before the order is moved into ecrire, since both the silence test and
        // the abandon message need it afterwards.
        const ActionBlitz action = ordre.commande.action;
        const bool silencieux = action == ActionBlitz::ExportHistory;
        const auto resultat = co_await ecrire(std::move(envoi), std::move(ordre));
        if (silencieux) co_return;
        if (!resultat) {
            journal().error("❌ [BLITZ DEMARREUR] Erreur d'envoi d'ordre à MT5 : {}", resultat.error());
        } else if (*resultat == IssueEcriture::abandonnee) {
            journaliser_abandon(action);
        }
    }

    void sur_poignee_abandonnee() const {
        // STOP came during the start-up: nothing was written, the run is over.
        journaliser_abandon(ActionBlitz::ExportHistory);
        journaliser_fin_sur_arret();
    }

    // Logs the first prices and returns true whatever the status holds.
    bool sur_status_initial(const Status& s) const {
        journal().info(
            "📊 [BLITZ TICK LIVE] Symbole: {} | Bid: {:.5f} | Ask: {:.5f} | Spread: {:.1f} pts | Solde: {:.2f}$ | "
            "PnL: {:.2f}$",
            s.symbol, s.bid, s.ask, s.spread, s.balance, s.profit);
        return true;
    }

    static std::expected<strategies::commun::Radar, std::string> activer_radar(
        const fs::path& dossier, strategies::commun::NomsSuivis noms, boost::asio::any_io_executor executeur) {
        return bridge::lecteur_de_blitz::activer_radar_blitz(
            ::commun::fichiers::texte_chemin_unicode(dossier).value_or(std::string()), std::move(noms),
            std::move(executeur));
    }

    void sur_ecoute() const {
        journal().info("🎧 [BLITZ DEMARREUR] Moteur HFT en écoute active. Analyse des ticks SMC en continu...");
    }

    // Candles held once a history was taken: those the ticks built alone do not end the requests.
    std::size_t sur_historique(const fs::path& chemin, OrigineHistorique origine) {
        auto historique = lecteur::lire_historique_blitz(chemin);
        // An unreadable file leaves the engine as it was and reports the count already held.
        if (!historique) return bougies_historique();
        if (origine == OrigineHistorique::notice) {
            // An empty history that came by notice is dropped without a log line; from any other
            // origin it is logged with 0 candles and still passed on to the engine.
            if (historique->m1_history.empty()) return bougies_historique();
            journal().info("📦 [BLITZ DEMARREUR] Réception de smc_blitz_history.json ({} bougies) !",
                           historique->m1_history.size());
        } else {
            journal().info("📦 [BLITZ DEMARREUR] Historique initial SMC chargé : {} bougies",
                           historique->m1_history.size());
        }
        // The list is moved away here, so its size has to be logged before this line.
        moteur_.inject_history(std::move(historique->m1_history));
        return bougies_historique();
    }
    void sur_relance_historique() const {}

    std::optional<Status> lire_status(const fs::path& chemin, strategies::commun::SuiviFichier* suivi) const {
        return lecteur::lire_status_blitz(chemin, lecteur::dormir, suivi);
    }
    static std::optional<Status> lire_status_seul(const fs::path& chemin) { return lecteur::lire_status_blitz(chemin); }

    // The view carries a pointer to the status's tickets instead of a copy, so it must not outlive
    // the status it was made from.
    static strategies::commun::VueStatus vue(const Status& s) {
        return {positions_de(s), s.balance, s.bid, s.profit, s.symbol, &s.tickets, s.timestamp};
    }

    std::optional<std::int64_t> minute_derniere_bougie() const { return moteur_.minute_derniere_bougie(); }

    // Only describes the engine as its last call left it; const, so logging more or less often
    // cannot alter a decision.
    void penser(const Status& s) const {
        const auto& e8 = moteur_.ema8.value;
        const auto& e21 = moteur_.ema21.value;
        std::string emas;
        if (e8 && e21 && *e8 > *e21) {
            emas = fmt::format("↗ Haussier (EMA8={:.2f} > EMA21={:.2f})", *e8, *e21);
        } else if (e8 && e21 && *e8 < *e21) {
            emas = fmt::format("↘ Baissier (EMA8={:.2f} < EMA21={:.2f})", *e8, *e21);
        } else {
            // Also reached when either EMA is still unknown, not just when the two are equal; the
            // figure shown is then EMA8 if there is one, else the bid.
            emas = fmt::format("↔ Neutre ({:.2f})", e8.value_or(s.bid));
        }
        std::string verrou;
        // A new or reset basket has its floor at -999, which must not be printed as a locked
        // profit.
        if (moteur_.floor.floor > core::sans_plancher) {
            verrou = fmt::format(" | 🔒 Verrouillé: +{:.2f}$ (Pic: +{:.2f}$)", moteur_.floor.floor, moteur_.floor.peak);
        }
        // An RSI not yet known is printed as 50.0, so that figure alone does not prove that one
        // was computed. The gap count covers both directions.
        journal().info(
            "🧠 [PENSÉE DU ROBOT SMC] Symbole: {} | Prix: {:.5f} | {} | {} | RSI(14): {:.1f} | FVG: {} | Pos: {}/1 | "
            "PnL: {:.2f}${}",
            s.symbol, s.bid, libelle_tendance(moteur_.trend.direction), emas, moteur_.rsi.last.value_or(50.0),
            moteur_.structure.gaps.size(), positions_de(s), s.profit, verrou);
    }

    std::optional<Ordre> decider(const Status& status, const strategies::commun::ContexteTick& contexte) {
        // on_tick advances the engine even when it returns nothing, so calling decider twice for
        // one status would feed that tick twice.
        auto ordre = moteur_.on_tick(status, contexte);
        if (!ordre) return std::nullopt;
        std::string forme = core::forme_debug_ordre(*ordre);
        journal().info("⚡ [BLITZ ORDRE DÉCLENCHÉ] Action SMC: {}", forme);
        // The text is moved out here, after the log line above has used it.
        return Ordre{BlitzCommand::depuis_ordre(*ordre, {}), std::move(forme)};
    }

    // The entry price is the side of the quote an order of that direction trades at: with a bid of
    // 99.9 and an ask of 100.1, a Buy is noted at 100.1 and a Sell at 99.9. These are the quotes
    // of the deciding status, not a fill reported by the EA.
    static strategies::commun::FaitsOrdre faits(const Ordre& ordre, const Status& status) {
        strategies::commun::FaitsOrdre faits;
        faits.texte = ordre.forme;
        const auto& c = ordre.commande;
        if (c.action == ActionBlitz::Buy) {
            faits.entree = {{true, status.ask, c.lot, 1}};
        } else if (c.action == ActionBlitz::Sell) {
            faits.entree = {{false, status.bid, c.lot, 1}};
        } else {
            // Closing one ticket or setting a breakeven leaves this false and the entry unset: the
            // basket may live on after either.
            faits.fermeture_totale = c.action == ActionBlitz::CloseAll;
        }
        return faits;
    }

    // The lot comes from the engine's settings, the strategy's only copy since the constructor
    // moved them there. The position count is raised to at least 1, so a basket whose figures say
    // 0 is still recorded with one.
    kavor_trading::db::ClosedTrade trade(const strategies::commun::FiguresTrade& f) const {
        return strategies::commun::trade_du_panier(f, "RER Evazi Doradur", moteur_.config.lot_size,
                                                   std::max<std::int64_t>(f.positions, 1));
    }

    void sur_panier_enregistre(double realise, double) const {
        journal().info("🗃️ [BLITZ DATABASE] Trade enregistré dans SQLite (PnL: {:.2f}$)", realise);
    }

    void publier(etat_moteur::EngineState& etat, const Status& status) const {
        etat.symbol = status.symbol;
        etat.basket_profit = status.profit;
        etat.open_positions = positions_de(status);
        publier_historique(etat);
    }
    // Also as soon as a history is injected.
    void publier_historique(etat_moteur::EngineState& etat) const {
        etat.candles_loaded = static_cast<std::uint64_t>(moteur_.bougies_m1());
    }

    void apres_arret() const { journaliser_fin_sur_arret(); }

private:
    static void journaliser_abandon(ActionBlitz action) {
        journal().info("⏹️ [BLITZ DEMARREUR] {} : ordre abandonné : la session est terminée",
                       bridge::executeur_ordre_reel_sur_mt5::texte_action(action));
    }
    static void journaliser_fin_sur_arret() {
        journal().info("🛑 [BLITZ DEMARREUR] Signal d'arrêt reçu. Fin de la session DUR Izoru.");
        journal().info("🏁 [BLITZ DEMARREUR] Fin de la session RER Evazi Doradur.");
    }

    // Differs on purpose from the published candle count: with 12 closed candles held and no
    // history taken, this returns 0 while publier_historique shows 12.
    std::size_t bougies_historique() const { return moteur_.historique_injecte() ? moteur_.bougies_m1() : 0; }

    core::BlitzEngine moteur_;
};

boost::asio::awaitable<void> session(etat_moteur::Execution execution, strategies::commun::ServicesStrategie services) {
    StrategieBlitz::journal().info(
        "🚀 [BLITZ DEMARREUR] Démarrage du moteur RER Evazi Doradur (boucle asynchrone haute fréquence)");
    const AppConfig parametres = co_await sauvegarde_parametre::charger_parametres_sur_pool(*services.pool);
    // Settings without a blitz section fall back to the defaults, so the session starts either
    // way. They are read once here; a later change in the store does not reach this engine.
    SmcBlitzConfig config = parametres.smc_blitz_scalper ? *parametres.smc_blitz_scalper : SmcBlitzConfig::defaut();
    // The clock is taken from the services before the next line moves them away. The engine keeps
    // a pointer to it, so the clock must live as long as the strategy.
    StrategieBlitz strategie(std::move(config), *services.horloge);
    co_await strategies::commun::executer_run(std::move(strategie), std::move(execution), std::move(services));
}

}  // namespace

// Not a coroutine itself: it moves its arguments into session's frame and returns the awaitable,
// and nothing runs, not even the start-up log line, until that is awaited or spawned.
boost::asio::awaitable<void> demarrer_smc_blitz(etat_moteur::Execution execution,
                                                strategies::commun::ServicesStrategie services) {
    return session(std::move(execution), std::move(services));
}

}  // namespace strategies::smc_blitz_scalper::demarreur_du_moteur_de_smc_blitz
