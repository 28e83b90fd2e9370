/*
 * Turns one decided order, with the status it was decided on, into a French sentence for the logs,
 * the facts the run's books need, and closed-trade records. The only state kept is in
 * DerniereOuverture: noter fills it from an opening order and trade_panier reads it later, so
 * noter has to see the opening before the basket is recorded. Prices follow the side of the quote:
 * a BUY opens at the ask and leaves at the bid, a SELL does the reverse.
 */
#include "strategies/kavor_step/demarreur_du_moteur_de_kavor_step/tour_de_boucle.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/texte/nombres.hpp"
#include "commun/texte/unicode.hpp"
#include "strategies/kavor_step/bridge/executeur_ordre_reel_sur_mt5/executeur.hpp"

namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step {

using ::bridge::scalper::ScalperStatus;
using ::commun::texte::fixe;
using ::commun::texte::fixe_signe;
using kavor_trading::db::ClosedTrade;

namespace {


template <class Ouverture>
std::string explication_ouverture(const Ouverture& o, bool achat, const ScalperStatus& status) {
    // The number of positions already open is tested before the order's own count, so with exactly
    // one open the order is told as the hedge whatever its count.
    if (status.positions_total == 1) {
        return achat ? fmt::format("Balle #2 HEDGING BUY ({} lot) pour stopper la baisse et contre-attaquer", fixe(o.volume, 2))
                     : fmt::format("Balle #2 HEDGING SELL ({} lot) pour neutraliser le BUY et surfer la descente",
                                   fixe(o.volume, 2));
    }
    // The volume is per position, not a total: a count of 3 at 0.20 lot is told as 3 positions x
    // 0.20.
    if (o.count >= 2) {
        return achat ? fmt::format("Tir Groupé BUY ({} positions x {} lot) aligné sur impulsion haussière", o.count,
                                   fixe(o.volume, 2))
                     : fmt::format("Tir Groupé SELL ({} positions x {} lot) aligné sur impulsion baissière", o.count,
                                   fixe(o.volume, 2));
    }
    return achat ? fmt::format("Entrée BUY ({} lot) alignée sur impulsion haussière", fixe(o.volume, 2))
                 : fmt::format("Entrée SELL ({} lot) alignée sur impulsion baissière", fixe(o.volume, 2));
}

}  // namespace

// Values are replaced, not added up: a Buy of 3 x 0.10 followed by a Sell of 1 x 0.20 leaves a
// count of 1 and a volume of 0.20.
void DerniereOuverture::noter(const StepOrder& ordre) {
    if (const auto* achat = ordre.si<StepOrder::Buy>()) {
        nombre = achat->count;
        volume = achat->volume;
    } else if (const auto* vente = ordre.si<StepOrder::Sell>()) {
        nombre = vente->count;
        volume = vente->volume;
    }
}

std::string explication_ordre(const StepOrder& ordre, const ScalperStatus& status) {
    // The lambda is instantiated once per order kind, so the choice must be made with `if
    // constexpr`: a plain `if` would also compile the reads of count and volume for kinds that may
    // not have them. A kind without its own branch falls through to the debug form.
    return std::visit(
        [&status, &ordre](const auto& o) -> std::string {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, StepOrder::Buy>) {
                return explication_ouverture(o, true, status);
            } else if constexpr (std::is_same_v<T, StepOrder::Sell>) {
                return explication_ouverture(o, false, status);
            } else if constexpr (std::is_same_v<T, StepOrder::CloseAll>) {
                // This is the profit in the status at decision time, so the amount finally
                // realised can differ.
                return fmt::format("Sortie et encaissement immédiat (PnL clôturé: {}$)", fixe_signe(status.profit, 2));
            } else if constexpr (std::is_same_v<T, StepOrder::CloseBuy>) {
                // A status without a profit for this leg is told as zero, the same as a leg that
                // breaks even.
                return fmt::format("Débouclage dynamique : Encaissement de la jambe BUY (PnL: {}$)",
                                   fixe_signe(status.buy_profit.value_or(0.0), 2));
            } else if constexpr (std::is_same_v<T, StepOrder::CloseSell>) {
                return fmt::format("Débouclage dynamique : Encaissement de la jambe SELL (PnL: {}$)",
                                   fixe_signe(status.sell_profit.value_or(0.0), 2));
            } else {
                return bridge::forme_debug_ordre(ordre);
            }
        },
        ordre.valeur);
}

strategies::commun::FaitsOrdre faits_ordre(const StepOrder& ordre, const ScalperStatus& status) {
    strategies::commun::FaitsOrdre faits;
    faits.texte = bridge::forme_debug_ordre(ordre);
    if (const auto* achat = ordre.si<StepOrder::Buy>()) {
        faits.entree = {{true, status.ask, achat->volume, static_cast<std::int64_t>(achat->count)}};
    } else if (const auto* vente = ordre.si<StepOrder::Sell>()) {
        faits.entree = {{false, status.bid, vente->volume, static_cast<std::int64_t>(vente->count)}};
    } else {
        // Leg closes come through here too and give false, so cashing in one leg is not booked as
        // the end of the basket.
        faits.fermeture_totale = ordre.est<StepOrder::CloseAll>();
    }
    return faits;
}

ClosedTrade trade_panier(const strategies::commun::FiguresTrade& f, const DerniereOuverture& derniere) {
    // The largest of the three wins, so a record has at least one position: 0 in the figures after
    // an order of 3 gives 3, while 5 in the figures gives 5. The casts give the list a single
    // type, which std::max needs.
    const auto positions = std::max<std::int64_t>(
        {f.positions, static_cast<std::int64_t>(derniere.nombre), 1});
    return strategies::commun::trade_du_panier(f, "KAVOR_STEP", derniere.volume, positions);
}

ClosedTrade trade_jambe(bool achat, const strategies::commun::SuiviPanier& panier,
                        ::commun::temps::InstantMonotone debut_boucle, const ScalperStatus& status, double lot_size,
                        ::commun::temps::InstantMonotone maintenant) {
    const std::optional<std::int32_t> nombre = achat ? status.buy_count : status.sell_count;
    const double profit = (achat ? status.buy_profit : status.sell_profit).value_or(0.0);
    ClosedTrade t;
    t.symbol = status.symbol;
    t.strategy = "KAVOR_STEP";
    t.direction = achat ? "BUY" : "SELL";
    // A missing count is recorded as 1, but a reported 0 stays 0. The clamp must come before the
    // conversion to unsigned, where -1 would become a huge number.
    t.nb_positions = nombre ? static_cast<std::uint64_t>(std::max(*nombre, 0)) : 1;
    t.lot_size = lot_size;
    const double entree = panier.prix_moyen(achat);
    // Without a positive average entry, the current quote on the opening side stands in: with bid
    // 100.0 and ask 100.2, a BUY leg is recorded as 100.2 to 100.0. The profit is not recomputed
    // from these prices; it comes from the status.
    t.avg_entry = entree > 0.0 ? entree : (achat ? status.ask : status.bid);
    t.avg_exit = achat ? status.bid : status.ask;
    t.total_profit = profit;
    t.duration_secs = strategies::commun::duree_secondes(panier.debut(achat).value_or(debut_boucle), maintenant);
    // Any losing leg is flagged; a zero profit, or one absent from the status, is not.
    t.is_emergency = profit < 0.0;
    return t;
}

}  // namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step
