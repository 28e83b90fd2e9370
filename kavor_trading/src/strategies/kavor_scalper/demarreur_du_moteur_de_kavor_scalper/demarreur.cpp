/*
 * Runs one session of the scalper: loads the settings, opens the session journal, builds the
 * strategy object and hands it to the shared run. That object answers the run's calls with this
 * strategy's readers, texts and figures, and passes the decisions on to the engine it owns. Engine
 * and session journal are the state its methods share: candles and realised profit live in the
 * first, the user's trace in the second. Orders leave through tasks that only log their outcome.
 * The journal is closed on failure, on a manual stop or when the objective ends the session.
 */
#include "strategies/kavor_scalper/demarreur_du_moteur_de_kavor_scalper/demarreur.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bridge/enregistrements_scalper.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "commun/texte/nombres.hpp"
#include "config/kavor_scalper_config.hpp"
#include "db/history.hpp"
#include "gestionnaire_logs/journal_session.hpp"
#include "gestionnaire_logs/session.hpp"
#include "sauvegarde_parametre/parametres_sur_pool.hpp"
#include "strategies/commun/run.hpp"
#include "strategies/kavor_scalper/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"
#include "strategies/kavor_scalper/bridge/lecteur_de_scalper/lecteur.hpp"
#include "strategies/kavor_scalper/bridge/logique_de_decodage_des_json/parser.hpp"
#include "strategies/kavor_scalper/core/indicateurs.hpp"
#include "strategies/kavor_scalper/core/scalper_engine.hpp"
#include "strategies/kavor_scalper/indicators/rsi.hpp"
#include "type_strategie/strategy_kind.hpp"

namespace strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper {
namespace {

namespace fs = std::filesystem;
namespace core = strategies::kavor_scalper::core;
namespace executeur = strategies::kavor_scalper::bridge::executeur_ordre_reel_sur_mt5;
namespace parser = strategies::kavor_scalper::bridge::logique_de_decodage_des_json;
using ::commun::texte::fixe;
using ::commun::texte::fixe_signe;
using core::ScalperOrder;
using strategies::commun::EchecDemarrage;
using strategies::commun::IssueEcriture;
using strategies::commun::OrigineHistorique;
using ScalperStatus = ::bridge::scalper::ScalperStatus;

spdlog::logger& journal() {
    // The lookup by name runs on the first call only; the static keeps its result for the later
    // ones.
    static const auto j =
        ::commun::journal::journal("kavor_trading::strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper::demarreur");
    return *j;
}

// Logged at INFO because a dropped order is a normal end: the run was already over when its turn
// to be written came. Shared by the start-up handshake and the send task.
void journaliser_abandon(std::string_view ordre) {
    journal().info("⏹️ [SCALPER DEMARREUR] {} : ordre abandonné : la session est terminée", ordre);
}

// The scalper's own pieces of the shared run, with its session journal.
class StrategieScalper {
public:
    using Status = ScalperStatus;
    using Ordre = ScalperOrder;

    static constexpr auto kind = type_strategie::StrategyKind::KavorScalper;
    static constexpr std::string_view etiquette = "[SCALPER DEMARREUR]";
    static constexpr std::string_view fichier_status = "Kavor_scalper_status.json";
    static constexpr std::string_view fichier_historique = "Kavorscalper_startup.json";
    static constexpr bool lecture_periodique = true;
    static constexpr bool solde_a_l_arret_toujours = false;

    // The configuration moves into the engine and is read back later through moteur_->config, so
    // the lot size in the texts is the one the engine works with.
    StrategieScalper(KavorScalperConfig config, gestionnaire_logs::JournalSession session,
                     const ::commun::temps::Horloge& horloge)
        : session_(std::move(session)), moteur_(std::make_unique<core::ScalperEngine>(std::move(config), horloge)) {}

    // The qualified name matters: an unqualified journal() would find this member first and call
    // itself without end.
    static spdlog::logger& journal() { return demarreur_du_moteur_de_kavor_scalper::journal(); }

    // Start-up failures: ERROR line, journal reason, journal closed with 0.0.
    void sur_echec_demarrage(EchecDemarrage echec, const std::string& detail) {
        // Each cause gives three things to echouer(): a closing code for the journal, the full log
        // line and a shorter reason for the user. There is no default case, so a compiler can warn
        // when a new cause is added to the enumeration.
        switch (echec) {
            case EchecDemarrage::dossier_introuvable:
                // The texts are fixed here and `detail` is not used: a missing folder is explained
                // by what the user has to do.
                echouer("ERREUR_MT5_INTROUVABLE",
                        "❌ [SCALPER DEMARREUR] Dossier MT5 KavorScalper introuvable. Assurez-vous que KAVOR_Scalper.ex5 "
                        "est attaché sur XAUUSD.",
                        "Dossier MT5 KavorScalper introuvable. L'EA KAVOR_Scalper doit être attaché sur le graphique.");
                break;
            case EchecDemarrage::poignee:
                echouer("ERREUR_HANDSHAKE_MT5", fmt::format("❌ [SCALPER DEMARREUR] Échec du handshake avec MT5 : {}", detail),
                        fmt::format("Échec du handshake avec MT5 : {}", detail));
                break;
            case EchecDemarrage::surveillance:
                echouer("ERREUR_WATCHER_MT5",
                        fmt::format("❌ [SCALPER DEMARREUR] Impossible d'activer le Watcher MT5 : {}", detail),
                        fmt::format("Impossible d'activer le Watcher MT5 : {}", detail));
                break;
        }
    }

    void sur_dossier(const fs::path& dossier) {
        const std::string texte = ::commun::fichiers::texte_chemin(dossier);
        journal().info("📁 [SCALPER DEMARREUR] Dossier MT5 actif connecté : {}", texte);
        gestionnaire_logs::ecrire_ligne_journal(session_, "INFO", fmt::format("Dossier MT5 connecté : {}", texte));
        // Only announces the request; the order itself is the one poignee() returns.
        journal().info("📡 [SCALPER DEMARREUR] Envoi de la commande EXPORT_HISTORY à MT5...");
    }

    // The first order of a run asks the EA for its history, which the engine needs before its
    // indicators mean anything.
    Ordre poignee() const { return ScalperOrder::ExportHistory{}; }

    // Not a coroutine itself: it returns the executor's awaitable with the arguments moved in. The
    // outcome goes back to the caller, who can tell a written order from an abandoned one, whereas
    // envoyer() below consumes the outcome and only logs it.
    static boost::asio::awaitable<std::expected<IssueEcriture, std::string>> ecrire(strategies::commun::EnvoiRun envoi,
                                                                                   Ordre ordre) {
        return executeur::executer_ordre_scalper(std::move(ordre), std::move(envoi.dossier), std::move(envoi.execution),
                                                 std::move(envoi.services));
    }

    // For orders nobody waits on: the returned task reports its own failure, so the caller gets no
    // result to check.
    static boost::asio::awaitable<void> envoyer(strategies::commun::EnvoiRun envoi, Ordre ordre) {
        return envoyer_ordre_scalper(std::move(ordre), std::move(envoi.dossier), std::move(envoi.execution),
                                     std::move(envoi.services));
    }

    void sur_poignee_abandonnee() {
        // STOP came during the start-up: nothing was written over its CLOSE_ALL, the run is over.
        journaliser_abandon(poignee().texte_debug());
        // Closes the journal exactly as a stop during the loop does; the realised profit it
        // reports is whatever the engine holds at that point.
        arret_manuel();
    }

    // Logged, not published.
    bool sur_status_initial(const Status& s) {
        journal().info(
            "📊 [SCALPER TICK LIVE] Symbole: {} | Bid: {} | Ask: {} | Spread: {} pts | Solde: {}$ | PnL: {}$ | "
            "Positions: {}",
            s.symbol, fixe(s.bid, 2), fixe(s.ask, 2), fixe(s.spread, 1), fixe(s.balance, 2), fixe(s.profit, 2),
            s.positions_total);
        // The journal was opened with a balance of 0.0, since no status had been read; this
        // supplies the account's real one.
        gestionnaire_logs::journal_solde_depart(session_, s.balance);
        return false;
    }

    static std::expected<strategies::commun::Radar, std::string> activer_radar(
        const fs::path& dossier, strategies::commun::NomsSuivis noms, boost::asio::any_io_executor executeur) {
        // The path is passed as Unicode text; when the conversion gives nothing, an empty string
        // is passed instead of dereferencing an empty optional.
        return bridge::lecteur_de_scalper::activer_radar_scalper(
            ::commun::fichiers::texte_chemin_unicode(dossier).value_or(std::string()), std::move(noms),
            std::move(executeur));
    }

    void sur_ecoute() const {
        journal().info("🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active. Analyse des signaux M1 en continu...");
    }

    // The M1 candles held once a history with them was read (0 when the file gave none).
    std::size_t sur_historique(const fs::path& chemin, OrigineHistorique origine) {
        // Only a file announced by the watcher is logged as received; the other origins go
        // straight to the loading.
        if (origine == OrigineHistorique::notice)
            journal().info("📦 [SCALPER DEMARREUR] Réception de Kavorscalper_startup.json !");
        auto historique = parser::lire_startup_scalper(chemin);
        // Leaves before touching the engine: a file that cannot be read, for instance one still
        // being written, does not erase candles already loaded. The 0 tells the run that no
        // history was obtained.
        if (!historique) return 0;
        moteur_->load_startup_payload(std::move(*historique));
        // Taken after the load, so the counts below are what the engine holds, not what the file
        // listed.
        const auto& m = moteur_->market;
        // The history found at the start also goes into the session journal; a later one is only
        // logged.
        if (origine == OrigineHistorique::depart) {
            journal().info("✅ [SCALPER DEMARREUR] Préchauffage initial instantané ! M1={}, M5={}, M15={}", m.m1.size(),
                           m.m5.size(), m.m15.size());
            gestionnaire_logs::ecrire_ligne_journal(
                session_, "INFO",
                fmt::format("Préchauffage initial réussi : M1={}, M5={}, M15={}", m.m1.size(), m.m5.size(), m.m15.size()));
        } else {
            journal().info("✅ [SCALPER DEMARREUR] Préchauffage terminé ! Ring M1={}, M5={}, M15={}", m.m1.size(),
                           m.m5.size(), m.m15.size());
        }
        return m.m1.size();
    }
    void sur_relance_historique() const {
        journal().info("📡 [SCALPER DEMARREUR] Historique toujours absent : nouvelle commande EXPORT_HISTORY à MT5...");
    }

    // `suivi` lets the reader record what it read of the file, which the run uses to recognise a
    // status it has already seen. lire_status_seul() below reads without a tracker, so an extra
    // reading leaves that record alone.
    std::optional<Status> lire_status(const fs::path& chemin, strategies::commun::SuiviFichier* suivi) const {
        return parser::lire_status_scalper(chemin, parser::pause_fil, suivi);
    }
    static std::optional<Status> lire_status_seul(const fs::path& chemin) { return parser::lire_status_scalper(chemin); }

    static strategies::commun::VueStatus vue(const Status& s) {
        // Filled by position, so this order has to follow the fields of VueStatus. The nullptr
        // stands where this strategy has nothing to supply.
        return {s.positions_total, s.balance, s.bid, s.profit, s.symbol, nullptr, s.timestamp};
    }

    // The balance is passed again with later readings, so a start without a usable first status
    // still gets its starting balance.
    void avant_decision(const Status& s, bool) { gestionnaire_logs::journal_solde_depart(session_, s.balance); }

    // Candles are held oldest first, so the last one is the newest. The empty test is required:
    // back() on an empty container is undefined behaviour.
    std::optional<std::int64_t> minute_derniere_bougie() const {
        const auto& m1 = moteur_->market.m1;
        if (m1.empty()) return std::nullopt;
        return m1.back().time;
    }

    // Builds the periodic thought line for the log and the session journal. The indicators are
    // computed afresh from the engine's M1 closes for display only: nothing here is handed to
    // on_tick(), so changing a text or threshold does not change a trade.
    void penser(const Status& status) {
        std::vector<double> closes;
        closes.reserve(moteur_->market.m1.size());
        // Keeps the candles' order, oldest first, which the indicators and the momentum below rely
        // on.
        for (const auto& bougie : moteur_->market.m1) closes.push_back(bougie.close);
        const auto emas = core::ema_8_21(closes);
        // RSI over 14 periods. When it has no value, for instance with too few closes, 50.0 stands
        // in: the middle of the scale, which reads neither as overbought nor as oversold.
        const double rsi = strategies::kavor_scalper::indicators::rsi::rsi_scalper(closes, 14).value_or(50.0);
        std::string momentum = "Neutral";
        // Compares the last close with the one five candles earlier, hence six closes at least:
        // with 6 closes the indices are 5 and 0, with 20 they are 19 and 14. Below six, the
        // unsigned subtraction would wrap around and read outside the vector.
        if (closes.size() >= 6) {
            const double d = closes.back() - closes[closes.size() - 6];
            // Moves of 0.05 or less stay Neutral: from 2650.00 to 2650.10 is Bullish, to 2650.03
            // Neutral, to 2649.90 Bearish.
            if (d > 0.05) momentum = "Bullish";
            else if (d < -0.05) momentum = "Bearish";
        }
        std::string tendance = "En consolidation";
        // Both averages are tested for presence before being dereferenced. With either one
        // missing, or both equal, neither branch is taken and the text stays at consolidation.
        if (emas.ema8 && emas.ema21 && *emas.ema8 > *emas.ema21) {
            tendance = fmt::format("↗ Haussier (EMA8={} > EMA21={})", fixe(*emas.ema8, 2), fixe(*emas.ema21, 2));
        } else if (emas.ema8 && emas.ema21 && *emas.ema8 < *emas.ema21) {
            tendance = fmt::format("↘ Baissier (EMA8={} < EMA21={})", fixe(*emas.ema8, 2), fixe(*emas.ema21, 2));
        }
        const char* zone = rsi > 70.0 ? "Surachat (>70)" : rsi < 30.0 ? "Survente (<30)" : "Neutre (40-65)";
        const std::uint64_t capacite = moteur_->config.max_basket_size;
        journal().info("🧠 [PENSÉE DU ROBOT] Prix: {} | Tendance: {} | RSI: {} ({}) | Momentum: {} | Panier: {}/{} pos | "
                       "PnL: {}$",
                       fixe(status.bid, 2), tendance, fixe(rsi, 1), zone, momentum, status.positions_total, capacite,
                       fixe(status.profit, 2));
        // The journal receives two different profits: status.profit for the positions still open,
        // and pnl_realise for the baskets already closed, next to the gain it is measured against.
        const auto& objectif = moteur_->objective;
        gestionnaire_logs::journal_pensee_scalper(session_, status.bid, tendance, rsi, zone, momentum,
                                                  status.positions_total, capacite, status.profit, objectif.pnl_realise,
                                                  objectif.objectif_gain);
    }

    std::optional<Ordre> decider(const Status& status, const strategies::commun::ContexteTick& contexte) {
        // An empty optional means that this tick calls for no order.
        return moteur_->on_tick(status, contexte);
    }

    // Translates an order into what the shared run needs to follow the basket, without knowing the
    // scalper's order type. si<>() gives a pointer to the alternative or null, so at most one
    // branch fills an entry.
    static strategies::commun::FaitsOrdre faits(const Ordre& ordre, const Status& status) {
        strategies::commun::FaitsOrdre faits;
        faits.texte = ordre.texte_debug();
        if (const auto* b = ordre.si<ScalperOrder::Buy>()) {
            // A buy opens at the ask and a sell at the bid. Buy 0.02 with an ask of 2650.30 gives
            // {true, 2650.30, 0.02, 1}: buy side, price, volume, one position.
            faits.entree = {{true, status.ask, b->volume, 1}};
        } else if (const auto* v = ordre.si<ScalperOrder::Sell>()) {
            faits.entree = {{false, status.bid, v->volume, 1}};
        } else {
            // Reached by the three orders that open nothing. CloseAll sets the flag; CloseTicket
            // and ExportHistory leave it false, so neither counts as closing the whole basket.
            faits.fermeture_totale = ordre.est<ScalperOrder::CloseAll>();
        }
        return faits;
    }

    // The order's log and journal lines; a CLOSE_ALL sent again gets no new journal line.
    void sur_ordre(const Ordre& ordre, const Status& status, const strategies::commun::SuiviPanier&,
                   ::commun::temps::InstantMonotone) {
        // Written for every order, including a close sent again; only the session journal lines
        // below are selective.
        journal().info("🎯 [SCALPER ORDRE DÉCLENCHÉ] Commande: {}", ordre.texte_debug());
        // The price shown is the quote of the status that triggered the order, not the fill price,
        // which is unknown until the EA has executed it.
        const auto ouverture = [&](std::string_view direction, double prix) {
            gestionnaire_logs::journal_ordre(session_, direction,
                                             fmt::format("Prix: {} | Lot: {}", fixe(prix, 2), fixe(moteur_->config.lot_size, 2)));
        };
        if (ordre.est<ScalperOrder::Buy>()) {
            ouverture("BUY", status.ask);
        } else if (ordre.est<ScalperOrder::Sell>()) {
            ouverture("SELL", status.bid);
        } else if (const auto* fermeture = ordre.si<ScalperOrder::CloseAll>(); fermeture && !fermeture->renvoi) {
            // The profit is the floating one at the moment of the decision; the realised figure is
            // written later by sur_panier_enregistre().
            gestionnaire_logs::journal_ordre(session_, "CLOSE_ALL",
                                             fmt::format("Sortie Panier | PnL flottant: {}$", fixe_signe(status.profit, 2)));
        }
    }

    kavor_trading::db::ClosedTrade trade(const strategies::commun::FiguresTrade& f) const {
        // A negative position count is raised to 0 before it reaches the record: -1 becomes 0.
        return strategies::commun::trade_du_panier(f, "KAVOR Scalper Pro", moteur_->config.lot_size,
                                                   std::max<std::int64_t>(f.positions, 0));
    }

    // Only the run's own baskets count in the session's objective: one an earlier run left is its own.
    void sur_panier_enregistre(double realise, double) {
        // Adds to the engine's objective, whose pnl_realise later supplies the session's closing
        // figure. A basket left out here would be missing from that total.
        moteur_->compter_resultat_realise(realise);
        gestionnaire_logs::journal_trade_cloture(session_, realise, "Clôture Panier Scalper");
    }

    // Copies the status's figures into the shared engine state; only the candle count comes from
    // the engine, as the size of its M1 series.
    void publier(etat_moteur::EngineState& etat, const Status& status) const {
        etat.symbol = status.symbol;
        etat.open_positions = status.positions_total;
        etat.basket_profit = status.profit;
        etat.candles_loaded = moteur_->market.m1.size();
    }

    // Under the write lock: the objective guard has stopped the session and no position is left.
    bool terminer_session(const Status& status) const {
        // The lock alone is not enough: while positions remain, the run must go on so that their
        // close can be followed and recorded.
        return moteur_->objective.session_verrouillee && status.positions_total == 0;
    }

    // Out of the lock: the session journal closes with the guard's reason.
    void apres_fin_de_session() {
        const auto& objectif = moteur_->objective;
        const double pnl = objectif.pnl_realise;
        // The sign of the realised profit tells the two endings apart, as the lock itself does not
        // say why it was set. With -50.00 the journal closes on STOP_LOSS_SESSION, with +30.00 on
        // TARGET_ATTEINT.
        if (pnl < 0.0) {
            // The guard stopped on its loss limit: never reported as a reached target.
            journal().warn("🛑 [SCALPER DEMARREUR] Limite de perte de session atteinte ({}$ / limite -{}$). Arrêt propre "
                           "du moteur et mise en veille.",
                           fixe(pnl, 2), fixe(objectif.perte_max, 2));
            // perte_max is held as a positive amount: the minus sign before it comes from the
            // text, whereas pnl brings its own.
            gestionnaire_logs::ecrire_ligne_journal(
                session_, "WARN",
                fmt::format("Limite de perte de session atteinte ({}$ / limite -{}$).", fixe(pnl, 2),
                            fixe(objectif.perte_max, 2)));
            gestionnaire_logs::fermer_session_journal(session_, pnl, "STOP_LOSS_SESSION");
        } else {
            journal().info("🏆 [SCALPER DEMARREUR] Objectif de Session validé (+{}$). Arrêt propre du moteur et mise en "
                           "veille.",
                           fixe(pnl, 2));
            gestionnaire_logs::ecrire_ligne_journal(session_, "INFO",
                                                    fmt::format("Objectif de session validé (+{}$).", fixe(pnl, 2)));
            // Closed last, once the reason line is in the journal.
            gestionnaire_logs::fermer_session_journal(session_, pnl, "TARGET_ATTEINT");
        }
        journal().info("🏁 [SCALPER DEMARREUR] Fin de la session KAVOR Scalper.");
    }

    void apres_arret() { arret_manuel(); }

private:
    // Common end of the failed start-ups. The reason is written before the journal is closed, and
    // the result is 0.0 because no order to open a position has been sent.
    void echouer(std::string_view code, const std::string& ligne, const std::string& raison) {
        journal().error("{}", ligne);
        gestionnaire_logs::journal_warn(session_, raison);
        gestionnaire_logs::fermer_session_journal(session_, 0.0, code);
    }

    void arret_manuel() {
        journal().info("🛑 [SCALPER DEMARREUR] Arrêt du moteur KAVOR Scalper demandé.");
        gestionnaire_logs::ecrire_ligne_journal(session_, "INFO", "Arrêt manuel demandé par l'utilisateur.");
        // Reports realised profit only: the floating result of a basket still open at the stop is
        // not in this figure.
        gestionnaire_logs::fermer_session_journal(session_, moteur_->objective.pnl_realise, "ARRET_MANUEL");
        journal().info("🏁 [SCALPER DEMARREUR] Fin de la session KAVOR Scalper.");
    }

    gestionnaire_logs::JournalSession session_;
    // Held by pointer: the run moves its strategy in.
    std::unique_ptr<core::ScalperEngine> moteur_;
};

// The parameters are taken by value so that the coroutine's frame owns them across its
// suspensions; references could outlive what the caller passed.
boost::asio::awaitable<void> session(etat_moteur::Execution execution, strategies::commun::ServicesStrategie services,
                                     ReglagesBoucle reglages) {
    journal().info("🚀 [SCALPER DEMARREUR] Démarrage du moteur KAVOR Scalper (boucle HFT asynchrone 100 ms + radar MT5)");
    // Read once per session through the pool, the coroutine being suspended meanwhile. The engine
    // then works on its own copy of the scalper's part.
    const AppConfig parametres = co_await sauvegarde_parametre::charger_parametres_sur_pool(*services.pool);
    KavorScalperConfig config = parametres.kavor_scalper;
    // Must come before the next line, which moves `config` away: the journal needs its symbol. The
    // 0.0 balance is provisional until the first status arrives.
    auto journal_session = gestionnaire_logs::ouvrir_session_journal("KAVOR_SCALPER", config.symbol, 0.0, *services.horloge);
    StrategieScalper strategie(std::move(config), std::move(journal_session), *services.horloge);
    // `services` can be moved here because the clock has already been taken from it above; the
    // strategy was given the clock itself, not the services.
    co_await strategies::commun::executer_run(std::move(strategie), std::move(execution), std::move(services),
                                              {.notices = reglages.notices});
}

}  // namespace

// By value throughout: the task is detached from the loop turn that created it and must not refer
// to that turn's variables.
boost::asio::awaitable<void> envoyer_ordre_scalper(ScalperOrder ordre, fs::path dossier, etat_moteur::Execution execution,
                                                   strategies::commun::ServicesStrategie services) {
    // Taken before the order is moved into the executor; afterwards there would be nothing
    // reliable left to describe in the abandoned line.
    const std::string debug = ordre.texte_debug();
    auto resultat = co_await executeur::executer_ordre_scalper(std::move(ordre), std::move(dossier),
                                                               std::move(execution), services);
    // The error is tested first, since *resultat is only valid on success. An order that was
    // written logs nothing here.
    if (!resultat) {
        journal().error("❌ [SCALPER DEMARREUR] Erreur d'envoi d'ordre à MT5 : {}", resultat.error());
    } else if (*resultat == IssueEcriture::abandonnee) {
        journaliser_abandon(debug);
    }
}

// Default entry point: ReglagesBoucle{} leaves the watcher's notices on. It simply returns
// session()'s awaitable, so nothing runs until the caller awaits or spawns it.
boost::asio::awaitable<void> demarrer_kavor_scalper(etat_moteur::Execution execution,
                                                    strategies::commun::ServicesStrategie services) {
    return session(std::move(execution), std::move(services), ReglagesBoucle{});
}

// Same session with the wake-up mode chosen by the caller; `notices` false leaves the loop to its
// polling interval alone.
boost::asio::awaitable<void> demarrer_kavor_scalper(etat_moteur::Execution execution,
                                                    strategies::commun::ServicesStrategie services,
                                                    ReglagesBoucle reglages) {
    return session(std::move(execution), std::move(services), reglages);
}

}  // namespace strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper
