// One turn of the scalper loop: which wake-ups read the status, the thought line, the record of a
// basket that has just closed, the engine's tick and its order, the publication into the engine
// state, and the session objective's end.
#include <algorithm>
#include <functional>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "commun/execution/pool.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "commun/texte/nombres.hpp"
#include "commun/texte/unicode.hpp"
#include "db/history.hpp"
#include "gestionnaire_logs/session.hpp"
#include "strategies/kavor_scalper/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"
#include "strategies/kavor_scalper/bridge/logique_de_decodage_des_json/parser.hpp"
#include "strategies/kavor_scalper/core/indicateurs.hpp"
#include "strategies/kavor_scalper/indicators/rsi.hpp"
#include "strategies/kavor_scalper/demarreur_du_moteur_de_kavor_scalper/demarreur.hpp"
#include "strategies/kavor_scalper/demarreur_du_moteur_de_kavor_scalper/session_scalper.hpp"
#include "type_strategie/strategy_kind.hpp"
#include "taches/tache_detachee.hpp"
#include "plateforme/date_fichier.hpp"

namespace strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper {
namespace fs = std::filesystem;
namespace core = strategies::kavor_scalper::core;
namespace parser = strategies::kavor_scalper::bridge::logique_de_decodage_des_json;
namespace executeur = strategies::kavor_scalper::bridge::executeur_ordre_reel_sur_mt5;
using ::commun::texte::fixe;
using ::commun::texte::fixe_signe;
using ScalperStatus = ::bridge::scalper::ScalperStatus;

namespace {

// Uses the same logger name as the starter, so the lines of a turn and of the start-up can be
// filtered together.
spdlog::logger& journal() {
    static const auto j = ::commun::journal::journal(cible_demarreur);
    return *j;
}

// Shared by the thought line and the periodic status reading, which both count from
// derniere_pensee.
constexpr std::int64_t periode_pensee_ms = 2500;

// Elapsed time in whole milliseconds, cut rather than rounded: 2499.9 ms gives 2499 and is still
// short of the 2500 period. An instant later than now gives 0 instead of a negative duration.
std::int64_t ms_depuis(const SessionScalper& s, ::commun::temps::InstantMonotone depuis) {
    const auto ecoule = s.services.horloge->maintenant_monotone() - depuis;
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(ecoule).count());
}

// A. The notice's paths: the start-up history is loaded at once; the status file asks for a reading.
bool traiter_notice(SessionScalper& s, const plateforme::EvenementDossier& notice) {
    // One notice can carry several paths, so all are examined: a history and a status arriving
    // together are both handled, and `lire` stays true once set.
    bool lire = false;
    for (const fs::path& chemin : notice.chemins) {
        const std::string nom = ::commun::fichiers::texte_chemin_unicode(chemin.filename()).value_or(std::string());
        // A file name that has no Unicode text cannot be one of the two awaited files.
        if (nom.empty()) continue;
        if (nom == "Kavorscalper_startup.json") {
            journal().info("📦 [SCALPER DEMARREUR] Réception de Kavorscalper_startup.json !");
            // The result can be ignored: if the load gives no candles, relancer_historique() tries
            // again later. A history alone does not ask for a status reading.
            charger_historique(s, chemin);
        } else if (s.changement_status->noter(notice.type, chemin)) {
            lire = true;
        }
    }
    return lire;
}

// While no history with candles is loaded: the file that came without a notice, else a new request.
void relancer_historique(SessionScalper& s, boost::asio::any_io_executor ex) {
    // The pace is kept by relance_historique, which charger_historique() informs of every load.
    if (!s.relance_historique.relance_due(s.services.horloge->maintenant_monotone())) return;
    // A file already on disk is tried before asking again, as its notice may have been missed. If
    // it is absent, unreadable or without M1 candles, the request below goes out.
    if (strategies::commun::fichier_present(s.chemin_startup) && charger_historique(s, s.chemin_startup)) return;
    journal().info("📡 [SCALPER DEMARREUR] Historique toujours absent : nouvelle commande EXPORT_HISTORY à MT5...");
    core::ScalperOrder demande = core::ScalperOrder::ExportHistory{};
    // The task gets its own copies of the folder, the execution and the services, so it does not
    // depend on this turn. It is built before `ex` is moved into the launch.
    auto envoi = envoyer_ordre_scalper(std::move(demande), s.dossier, s.execution, s.services);
    taches::lancer_tache(std::move(ex), std::move(envoi), cible_demarreur, "redemande d'historique scalper");
}

// B. The status, when the file has changed (a notice named it, or its time, size or identity moved)
// or 2.5 s have passed since the last thought line.
std::optional<ScalperStatus> lire_status(SessionScalper& s) {
    // Evaluated on every call, even when the periodic reading is due anyway, so the file's
    // tracking is consulted at each wake-up that asks for a reading.
    const bool change = s.changement_status->a_change();
    // Both delays must have passed. Last thought at 0 ms, failed reading at 2600 ms: the next
    // periodic attempt waits until 5100 ms, where the first test alone would retry at every 100 ms
    // tick. A detected change skips this wait.
    const bool periodique = ms_depuis(s, s.derniere_pensee) >= periode_pensee_ms &&
                            (!s.derniere_lecture_ratee || ms_depuis(s, *s.derniere_lecture_ratee) >= periode_pensee_ms);
    if (!change && !periodique) return std::nullopt;
    // The reader also updates suivi_status, whose version executer_tour() uses afterwards to judge
    // freshness and to follow the entries in flight.
    auto status = parser::lire_status_scalper(s.chemin_status, parser::pause_fil, &s.suivi_status);
    if (!status) {
        // A later success does not clear this instant; it stops counting once it is 2.5 s old.
        s.derniere_lecture_ratee = s.services.horloge->maintenant_monotone();
        return std::nullopt;
    }
    gestionnaire_logs::journal_solde_depart(s.journal, status->balance);
    return status;
}

// C. The thought line, at most every 2.5 s.
void penser(SessionScalper& s, const ScalperStatus& status) {
    if (ms_depuis(s, s.derniere_pensee) < periode_pensee_ms) return;
    // Also restarts the periodic reading's delay in lire_status(). A reading that comes sooner,
    // brought by a file change, leaves the instant alone, so frequent changes cannot hold the
    // thought line back.
    s.derniere_pensee = s.services.horloge->maintenant_monotone();
    std::vector<double> closes;
    closes.reserve(s.moteur->market.m1.size());
    for (const auto& bougie : s.moteur->market.m1) closes.push_back(bougie.close);
    const auto emas = core::ema_8_21(closes);
    // Without enough closes for 14 periods the value falls back to 50.0, the neutral middle, so
    // the line can still be written.
    const double rsi = strategies::kavor_scalper::indicators::rsi::rsi_scalper(closes, 14).value_or(50.0);
    std::string momentum = "Neutral";
    // Guards the index below: closes.size() - 6 is unsigned and would wrap with fewer closes. With
    // exactly 6, the newest close is compared with the oldest.
    if (closes.size() >= 6) {
        const double d = closes.back() - closes[closes.size() - 6];
        if (d > 0.05) momentum = "Bullish";
        else if (d < -0.05) momentum = "Bearish";
    }
    std::string tendance = "En consolidation";
    // A missing average leaves the consolidation text, as equal ones do.
    if (emas.ema8 && emas.ema21 && *emas.ema8 > *emas.ema21) {
        tendance = fmt::format("↗ Haussier (EMA8={} > EMA21={})", fixe(*emas.ema8, 2), fixe(*emas.ema21, 2));
    } else if (emas.ema8 && emas.ema21 && *emas.ema8 < *emas.ema21) {
        tendance = fmt::format("↘ Baissier (EMA8={} < EMA21={})", fixe(*emas.ema8, 2), fixe(*emas.ema21, 2));
    }
    const char* zone = rsi > 70.0 ? "Surachat (>70)" : rsi < 30.0 ? "Survente (<30)" : "Neutre (40-65)";
    const std::uint64_t capacite = s.moteur->config.max_basket_size;
    journal().info("🧠 [PENSÉE DU ROBOT] Prix: {} | Tendance: {} | RSI: {} ({}) | Momentum: {} | Panier: {}/{} pos | "
                   "PnL: {}$",
                   fixe(status.bid, 2), tendance, fixe(rsi, 1), zone, momentum, status.positions_total, capacite,
                   fixe(status.profit, 2));
    const auto& objectif = s.moteur->objective;
    gestionnaire_logs::journal_pensee_scalper(s.journal, status.bid, tendance, rsi, zone, momentum,
                                              status.positions_total, capacite, status.profit, objectif.pnl_realise,
                                              objectif.objectif_gain);
}

// D. A basket that the last reading still showed open and this one shows closed: recorded once.
void enregistrer_panier(SessionScalper& s, const ScalperStatus& status) {
    // Needs the previous turn's count, so executer_tour() may update positions_precedentes only
    // after this call. From 3 to 0 is recorded; 0 to 0 is not, nor is a basket already recorded.
    if (s.positions_precedentes < 1 || status.positions_total != 0 || s.panier_enregistre) return;
    // The count and the profit come from the last reading with the basket open, since the current
    // status shows no position any more.
    auto trade = trade_du_panier(s, status.symbol, status.bid, s.positions_precedentes, s.dernier_profit_flottant);
    // The result returned here, worked out with the new account balance at hand, is the one
    // counted and journaled, not the last floating profit placed in the record.
    const double realise = strategies::commun::enregistrer_panier_clos(s.services, s.panier, std::move(trade),
                                                                       status.balance);
    s.moteur->compter_resultat_realise(realise);
    s.panier_enregistre = true;
    gestionnaire_logs::journal_trade_cloture(s.journal, realise, "Clôture Panier Scalper");
}

// E. The engine's order: its own send task, then the log and journal lines and the loop variables (the
// write does not wait for the journal's file writes). A CLOSE_ALL sent again gets no new journal line.
void expedier(SessionScalper& s, const ScalperStatus& status, core::ScalperOrder ordre, boost::asio::any_io_executor ex,
              std::uint64_t numero_en_vol) {
    // Everything needed later is read from the order now, because it is moved into the send task
    // further down.
    const std::string debug = ordre.texte_debug();
    const bool achat = ordre.est<core::ScalperOrder::Buy>();
    const bool vente = ordre.est<core::ScalperOrder::Sell>();
    const bool fermeture = ordre.est<core::ScalperOrder::CloseAll>();
    // The configured lot is only a starting value: a Buy or a Sell replaces it with the volume it
    // really carries. It is copied out, as the pointers into the order do not survive the move.
    double volume = s.moteur->config.lot_size;
    if (const auto* b = ordre.si<core::ScalperOrder::Buy>()) volume = b->volume;
    if (const auto* v = ordre.si<core::ScalperOrder::Sell>()) volume = v->volume;
    // Done before the send task is launched, so the close is noted with the figures of this status
    // even if the run stops right after. Without an open position there is no basket to note.
    if (fermeture && status.positions_total >= 1) {
        // The note's new figures go to the pool: the command does not wait for the disk.
        strategies::commun::noter_cloture_envoyee(
            s.services, type_strategie::StrategyKind::KavorScalper, s.dossier, s.panier,
            trade_du_panier(s, status.symbol, status.bid, status.positions_total, status.profit),
            s.debut_boucle_utc_ms);
    }
    auto envoi = envoyer_ordre_scalper(std::move(ordre), s.dossier, s.execution, s.services);
    // Detached: the loop goes on while the order is written, and a failure appears only in the
    // task's own log line.
    taches::lancer_tache(std::move(ex), std::move(envoi), cible_demarreur, "envoi d'ordre scalper");

    journal().info("🎯 [SCALPER ORDRE DÉCLENCHÉ] Commande: {}", debug);
    const double lot = s.moteur->config.lot_size;
    auto ouverture = [&](std::string_view direction, double prix) {
        // Adds the entry to the basket at the quoted price, before the EA has confirmed it. The
        // in-flight number links both, so executer_tour() can take the entry out again if it is
        // abandoned.
        s.panier.ouverture(direction == "BUY", prix, volume, 1, s.services.horloge->maintenant_monotone(),
                           strategies::commun::unix_ms(*s.services.horloge), numero_en_vol);
        // An entry makes the basket recordable again; otherwise the flag left by the previous one
        // would block its record.
        s.panier_enregistre = false;
        gestionnaire_logs::journal_ordre(s.journal, direction,
                                         fmt::format("Prix: {} | Lot: {}", fixe(prix, 2), fixe(lot, 2)));
    };
    if (achat) {
        // A buy is counted at the ask, a sell at the bid: the sides at which they open.
        ouverture("BUY", status.ask);
    } else if (vente) {
        ouverture("SELL", status.bid);
    } else if (fermeture && !s.moteur->renvoi) {
        gestionnaire_logs::journal_ordre(s.journal, "CLOSE_ALL",
                                         fmt::format("Sortie Panier | PnL flottant: {}$", fixe_signe(status.profit, 2)));
    }
}

// H. Ends the run when the objective guard has stopped the session and no position is left.
// Called under the engine state's write lock, which it clears the start flag under.
bool fin_objectif(SessionScalper& s, etat_moteur::EngineState& etat, const ScalperStatus& status) {
    const auto& objectif = s.moteur->objective;
    // With the guard locked but positions still open, the run continues, so that their close can
    // be seen and recorded first.
    if (!objectif.session_verrouillee || status.positions_total != 0) return false;
    const double pnl = objectif.pnl_realise;
    // The lock does not say which limit was hit, so the realised result decides: -50.00 closes the
    // journal as a stopped loss, +30.00 as a reached target.
    if (pnl < 0.0) {
        // The guard stopped on its loss limit: never reported as a reached target.
        journal().warn("🛑 [SCALPER DEMARREUR] Limite de perte de session atteinte ({}$ / limite -{}$). Arrêt propre "
                       "du moteur et mise en veille.",
                       fixe(pnl, 2), fixe(objectif.perte_max, 2));
        gestionnaire_logs::ecrire_ligne_journal(
            s.journal, "WARN",
            fmt::format("Limite de perte de session atteinte ({}$ / limite -{}$).", fixe(pnl, 2),
                        fixe(objectif.perte_max, 2)));
        gestionnaire_logs::fermer_session_journal(s.journal, pnl, "STOP_LOSS_SESSION");
    } else {
        journal().info("🏆 [SCALPER DEMARREUR] Objectif de Session validé (+{}$). Arrêt propre du moteur et mise en "
                       "veille.",
                       fixe(pnl, 2));
        gestionnaire_logs::ecrire_ligne_journal(s.journal, "INFO",
                                                fmt::format("Objectif de session validé (+{}$).", fixe(pnl, 2)));
        gestionnaire_logs::fermer_session_journal(s.journal, pnl, "TARGET_ATTEINT");
    }
    // A later START changes the generation; the flag then belongs to the new run and must stay
    // set. This run ends in either case.
    if (etat.generation == s.execution.generation) etat.engine_running = false;
    return true;
}

}  // namespace

// Builds the record from the basket's own tracking plus the figures passed in, which lets callers
// use either the current status or the last values kept.
kavor_trading::db::ClosedTrade trade_du_panier(const SessionScalper& s, const std::string& symbol, double bid,
                                               std::int32_t positions, double profit) {
    kavor_trading::db::ClosedTrade trade;
    trade.symbol = symbol;
    trade.strategy = "KAVOR Scalper Pro";
    trade.direction = s.panier.direction();
    // Clamped before the cast: -1 would become 18446744073709551615 as an unsigned count.
    trade.nb_positions = static_cast<std::uint64_t>(std::max(positions, 0));
    trade.lot_size = s.moteur->config.lot_size;
    // A basket the tracking does not hold open has no average price, so the bid stands in and
    // entry equals exit in the record.
    trade.avg_entry = s.panier.ouvert() ? s.panier.prix_moyen() : bid;
    trade.avg_exit = bid;
    trade.total_profit = profit;
    // Counted from the basket's first entry, or from the start of the loop when that moment is not
    // known.
    trade.duration_secs = strategies::commun::duree_secondes(s.panier.debut().value_or(s.debut_boucle),
                                                             s.services.horloge->maintenant_monotone());
    // Any loss sets it: -3.20 gives true, 0.00 gives false.
    trade.is_emergency = profit < 0.0;
    return trade;
}

boost::asio::awaitable<void> solder_a_l_arret(SessionScalper& s) {
    // Nothing to settle: the last reading showed no position, or the basket already has its
    // record.
    if (s.positions_precedentes < 1 || s.panier_enregistre) co_return;
    // Uses the values kept by the last completed turn, as no new status is read before the note.
    // They are what would describe the basket if the close is never seen from here.
    strategies::commun::noter_cloture_envoyee(
        s.services, type_strategie::StrategyKind::KavorScalper, s.dossier, s.panier,
        trade_du_panier(s, s.dernier_symbole, s.dernier_bid, s.positions_precedentes, s.dernier_profit_flottant),
        s.debut_boucle_utc_ms);
    // True once the status shows no position and the basket is recorded. An unreadable file counts
    // as not yet, never as closed. The reference to the session holds because this coroutine
    // awaits the wait that uses it.
    std::function<bool()> solde = [&s] {
        const auto status = parser::lire_status_scalper(s.chemin_status);
        if (!status || status->positions_total != 0) return false;
        // Still sees the basket as just closed, because positions_precedentes keeps its last value
        // once the turns have ended.
        enregistrer_panier(s, *status);
        return true;
    };
    // Captures a copy of the path instead of the session, so this reader can be used independently
    // of the session's lifetime.
    strategies::commun::LecteurReleve lire = [chemin = s.chemin_status]() -> std::optional<strategies::commun::ReleveLu> {
        const auto status = parser::lire_status_scalper(chemin);
        if (!status) return std::nullopt;
        return strategies::commun::ReleveLu{status->positions_total, status->balance, status->bid, std::nullopt};
    };
    co_await strategies::commun::attendre_panier_solde(s.services, std::move(solde), s.panier.note_cloture(),
                                                       std::move(lire));
}

bool charger_historique(SessionScalper& s, const fs::path& chemin) {
    auto historique = parser::lire_startup_scalper(chemin);
    // The engine is left as it was, and no load is noted, so the request for a history stays
    // active.
    if (!historique) return false;
    s.moteur->load_startup_payload(std::move(*historique));
    const auto& m = s.moteur->market;
    // Passes the count even when it is 0, so a history without M1 candles is not mistaken for a
    // usable one.
    s.relance_historique.noter_chargement(m.m1.size());
    journal().info("✅ [SCALPER DEMARREUR] Préchauffage terminé ! Ring M1={}, M5={}, M15={}", m.m1.size(), m.m5.size(),
                   m.m15.size());
    return !m.m1.empty();
}

// One turn in a fixed order: read, settle what has closed, decide, send, remember, publish. A turn
// without a new status stops early and leaves the loop variables of the last reading untouched.
boost::asio::awaitable<SuiteTour> executer_tour(SessionScalper& s, strategies::commun::IssueAttente issue) {
    using Type = strategies::commun::IssueAttente::Type;
    // A tick always asks for a reading, though lire_status() may still decline it; a notice does
    // so only if it concerns the status file. Any other outcome reads nothing.
    bool lire = issue.type == Type::tick;
    if (issue.type == Type::notice && issue.notice) lire = traiter_notice(s, *issue.notice);
    // Placed before the early return, so a missing history is asked for again even on turns that
    // read no status.
    relancer_historique(s, co_await boost::asio::this_coro::executor);
    if (!lire) co_return SuiteTour::continuer;

    auto lu = lire_status(s);
    if (!lu) co_return SuiteTour::continuer;
    const ScalperStatus status = std::move(*lu);

    // A new basket, whoever opened it (the engine, the user, another program), gets its own record.
    if (status.positions_total >= 1 && s.positions_precedentes == 0) s.panier_enregistre = false;
    // The record is passed as a callable, so it is built only if the tracking asks for it.
    strategies::commun::suivre_status(s.services, s.panier, {status.positions_total, status.balance, status.bid, nullptr},
                                      [&s, &status] {
                                          return trade_du_panier(s, status.symbol, status.bid, status.positions_total,
                                                                 status.profit);
                                      });
    penser(s, status);
    // Comes before on_tick(): the engine then decides with the closed basket's result already
    // counted in its objective.
    enregistrer_panier(s, status);
    const auto& m1 = s.moteur->market.m1;
    // The guard answers whether entries are allowed and the engine holds the opposite. It weighs
    // the file's version, its timestamp and the newest M1 candle, if there is one. on_tick() still
    // runs when entries are suspended.
    s.moteur->entrees_suspendues = !strategies::commun::autoriser_entrees(
        s.fraicheur, journal(), "[SCALPER DEMARREUR]", s.services.horloge->maintenant_monotone(),
        s.suivi_status.version(), status.timestamp, m1.empty() ? std::nullopt : std::optional(m1.back().time));
    const auto instant = s.services.horloge->maintenant_monotone();
    // Compares the entries sent with the positions shown. Those still awaited are counted for the
    // engine, so it does not open again just because the status file lags behind an order.
    const auto en_vol = s.en_vol->suivre(status.positions_total, s.suivi_status.version(), instant, journal());
    // Entries given up on leave the basket too, or they would distort its average price and
    // volume.
    s.panier.abandonner(en_vol.abandonnees);
    if (auto ordre = s.moteur->on_tick(status, en_vol.comptees)) {
        // Stays 0 for an order that opens nothing; expedier() uses the number only for a Buy or a
        // Sell.
        std::uint64_t numero = 0;
        if (ordre->est<core::ScalperOrder::Buy>() || ordre->est<core::ScalperOrder::Sell>()) {
            // Noted before the send, so the next turn already counts this entry even if the EA has
            // not shown it yet.
            numero = s.en_vol->noter(status.positions_total, 1, ordre->texte_debug(), instant);
        } else if (ordre->est<core::ScalperOrder::CloseAll>()) {
            // Closing everything makes the pending entries irrelevant. CloseTicket and
            // ExportHistory leave them alone.
            s.en_vol->oublier();
        }
        const auto ex = co_await boost::asio::this_coro::executor;
        expedier(s, status, std::move(*ordre), ex, numero);
    }
    // Kept only while a position is open: after 12.40 with two positions, a status at 0 positions
    // and 0.00 leaves 12.40 in place.
    if (status.positions_total >= 1) s.dernier_profit_flottant = status.profit;
    // Updated after enregistrer_panier() and the new-basket test, which compare this count with
    // the current one. Set earlier, a change from 2 to 0 would go unnoticed.
    s.positions_precedentes = status.positions_total;
    s.dernier_symbole = status.symbol;
    s.dernier_bid = status.bid;

    bool fin = false;
    {
        // The scope bounds the write lock: it is released before the final log line and the
        // return.
        auto acces = co_await s.execution.etat->ecrire();
        // If a later START has taken over, the shared state shows that run's figures and this one
        // must not overwrite them.
        if (acces->generation == s.execution.generation) {
            acces->symbol = status.symbol;
            acces->open_positions = status.positions_total;
            acces->basket_profit = status.profit;
            acces->candles_loaded = s.moteur->market.m1.size();
        }
        // Called outside the generation test: this run has to end on its objective even when it no
        // longer owns the state, and fin_objectif() checks the generation itself before clearing
        // the flag.
        fin = fin_objectif(s, *acces, status);
    }
    if (!fin) co_return SuiteTour::continuer;
    journal().info("🏁 [SCALPER DEMARREUR] Fin de la session KAVOR Scalper.");
    co_return SuiteTour::fin_de_session;
}

}  // namespace strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper
