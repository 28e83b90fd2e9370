/*
 * Settles the pending closes left by the previous engine session. For an entry with no closing
 * time, the EA's status file is read by the reader matching its strategy and compared with the
 * note; if the positions are gone, the close is first decided in the pending file's store and then
 * written into the trade history. An entry that already has a closing time skips straight to the
 * history write. Entries are handled independently, so a failure on one is logged and the next is
 * still tried.
 */
#include "aiguilleur_strategie/reconciliation.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <string>

#include "aiguilleur_strategie/strategy_kind.hpp"
#include "bridge/dossiers_echange.hpp"
#include "bridge/lecture_fichier.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "commun/json/valeur.hpp"
#include "db/clotures_en_attente.hpp"
#include "db/history.hpp"
#include "strategies/gold_sniper/bridge/lecteur_de_sniper/lecteur.hpp"
#include "strategies/gold_sniper/demarreur_du_moteur_de_goldsniper/status_sniper.hpp"
#include "strategies/kavor_scalper/bridge/logique_de_decodage_des_json/parser.hpp"
#include "strategies/smc_blitz_scalper/bridge/logique_de_decodage_des_json/parser.hpp"

namespace aiguilleur_strategie {

namespace {

namespace fs = std::filesystem;
namespace db = kavor_trading::db;

spdlog::logger& journal() {
    static const auto j = commun::journal::journal("kavor_trading::aiguilleur_strategie::reconciliation");
    return *j;
}

// Common shape for the different status formats, so the decision code need not know which EA wrote
// the file. The returns in lire_ea fill it by position, so reordering the fields would silently
// mix up bid and balance.
struct Lecture {
    std::int64_t positions = 0;
    double bid = 0.0;
    double solde = 0.0;  // 0.0: unknown
    std::vector<std::uint64_t> tickets;  // when the EA lists them
};


// What the EA's status says now, read as its strategy reads it.
std::optional<Lecture> lire_ea(StrategyKind kind, const fs::path& dossier) {
    // An empty result means the state could not be established, which the caller treats like a
    // basket that may still be open, never like zero positions.
    switch (kind) {
        case StrategyKind::KavorScalper:
        case StrategyKind::KavorStep: {
            // Both kinds share one status format and differ only in the file name derived from
            // kind. Tickets stay empty here.
            const auto s = strategies::kavor_scalper::bridge::logique_de_decodage_des_json::lire_status_scalper(
                dossier / ::bridge::fichier_status(kind));
            if (!s) return std::nullopt;
            return Lecture{s->positions_total, s->bid, s->balance};
        }
        case StrategyKind::RizOrodiVudered: {
            const auto s = strategies::smc_blitz_scalper::bridge::logique_de_decodage_des_json::lire_status_blitz(
                dossier / ::bridge::fichier_status(kind));
            if (!s) return std::nullopt;
            // The EA's own count wins when present, even if it is 0; otherwise the listed tickets
            // are counted, so three tickets without a total give 3.
            const std::int64_t n = s->positions_total ? *s->positions_total : static_cast<std::int64_t>(s->tickets.size());
            return Lecture{n, s->bid, s->balance, s->tickets};
        }
        case StrategyKind::GoldSniper: {
            const auto octets =
                ::bridge::lire_fichier_entier(dossier / strategies::gold_sniper::bridge::lecteur_de_sniper::fichier_status);
            if (!octets) return std::nullopt;
            const auto valeur = commun::json::analyser_valeur(*octets);
            if (!valeur) return std::nullopt;
            const auto s = strategies::gold_sniper::demarreur_du_moteur_de_goldsniper::lire_champs_status(*valeur);
            return Lecture{s.positions_total, s.bid, s.balance};
        }
        // No status is read for the grid, so an undecided entry of this kind stays pending after
        // this pass.
        case StrategyKind::SmartGrid: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

void reconcilier_clotures(const fs::path& chemin_db, const commun::temps::Horloge& horloge) {
    const fs::path chemin = db::chemin_clotures(chemin_db);
    auto entrees = db::lire_clotures(chemin);
    if (!entrees) {
        journal().error("❌ {}", entrees.error());
        return;
    }
    // Iterated by mutable reference because a decided close replaces the entry in place before it
    // is written to the history.
    for (db::ClotureEnAttente& entree : *entrees) {
        if (!entree.closed_at) {
            const auto kind = strategie_depuis_nom(entree.strategie_ea);
            const fs::path dossier = commun::fichiers::chemin_utf8(entree.dossier);
            const auto lecture = kind ? lire_ea(*kind, dossier) : std::nullopt;
            // The missing reading is tested first, since the other operand dereferences it.
            // Anything short of a definite partie leaves the entry untouched: recording a basket
            // that is still open would put a false close in the history.
            if (!lecture || db::possession(entree, lecture->positions, &lecture->tickets) != db::Possession::partie) {
                const std::string etat = lecture ? fmt::format("{} position(s) ouverte(s)", lecture->positions)
                                                 : std::string("statut de l'EA illisible");
                // A non-zero envoi_ms means a close order had already gone out, so positions still
                // being there is unexpected and deserves a warning; otherwise an open basket is a
                // normal state.
                if (entree.envoi_ms != 0) {
                    journal().warn(
                        "⚠️ Panier {} ({} {}) dont la clôture a été envoyée avant l'arrêt du moteur toujours ouvert dans {} "
                        "({}) : il attend le prochain START de sa stratégie.",
                        entree.trade.strategy, entree.trade.symbol, entree.trade.direction, entree.dossier, etat);
                } else {
                    journal().info(
                        "📌 Panier {} ({} {}) ouvert avant l'arrêt du moteur, peut-être encore ouvert dans {} ({}) : il "
                        "attend le prochain START de sa stratégie, ou que ses positions disparaissent.",
                        entree.trade.strategy, entree.trade.symbol, entree.trade.direction, entree.dossier, etat);
                }
                continue;
            }
            // Closed while the engine was down: recorded with the figures of its note.
            db::ClosedTrade trade = entree.trade;
            // This is the bid in the status read now, not the price at which the positions
            // actually closed.
            trade.avg_exit = lecture->bid;
            // Realised: the balance moved by what the close (the broker's or the EA's) gave.
            if (const auto realise = db::ecart_de_solde(entree.solde_ouverture, lecture->solde)) {
                trade.total_profit = *realise;
                trade.is_emergency = *realise < 0.0;
            }
            // The decision comes before the history write, and its closing time is the moment of
            // this pass, not that of the real close.
            auto decidee = db::decider_cloture(chemin, entree.cle, trade, db::closed_at_de(horloge.maintenant_utc()));
            // Two failures are told apart: the outer result carries an error, while an empty inner
            // value means the entry no longer exists. Either way nothing goes into the history.
            if (!decidee || !*decidee) {
                journal().error("❌ Clôture en attente {} non décidée : {}", entree.cle,
                                decidee ? std::string("entrée disparue") : decidee.error());
                continue;
            }
            entree = std::move(**decidee);
        }
        // Reached by entries decided just above and by those whose closing time was already set
        // when the list was read.
        auto id = db::inscrire_cloture(chemin_db, chemin, entree);
        if (!id) {
            journal().error("❌ Panier clôturé pendant l'arrêt du moteur NON enregistré ({}) : {}", entree.cle, id.error());
            continue;
        }
        journal().info("♻️ Panier {} {} {} clôturé pendant l'arrêt du moteur enregistré (ID #{}, PnL: {:+.2f}$)",
                       entree.trade.strategy, entree.trade.symbol, entree.trade.direction, *id,
                       entree.trade.total_profit);
    }
}

}  // namespace aiguilleur_strategie
