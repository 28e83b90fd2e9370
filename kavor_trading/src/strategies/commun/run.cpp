/*
 * Finds the folder a run trades in, turns a basket's figures into its closed-trade record, and
 * checks the size of opening orders; these functions keep no state between calls.
 */
#include "strategies/commun/run.hpp"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "bridge/dossiers_echange.hpp"

namespace strategies::commun {

boost::asio::awaitable<std::optional<std::filesystem::path>> trouver_dossier_ea(type_strategie::StrategyKind kind,
                                                                                 ServicesStrategie services) {
    const std::optional<std::filesystem::path> base = services.base ? services.base : ::bridge::base_donnees_partagee();
    // The pause also follows the last failed look, so giving up takes about 15 × 200 ms = 3 s plus
    // the reads.
    for (int essai = 0; essai < 15; ++essai) {
        if (auto trouve = ::bridge::lire_status_ea_recent(kind, base)) co_return std::move(trouve->dossier);
        co_await services.minuterie->attendre(std::chrono::milliseconds(200));
    }
    co_return std::nullopt;
}

kavor_trading::db::ClosedTrade trade_du_panier(const FiguresTrade& f, std::string_view strategie, double lot,
                                               std::int64_t positions) {
    kavor_trading::db::ClosedTrade trade;
    trade.symbol = std::string(f.symbole);
    trade.strategy = std::string(strategie);
    trade.direction = f.panier.direction();
    // A negative count would wrap to a huge unsigned value: callers must pass zero or more.
    trade.nb_positions = static_cast<std::uint64_t>(positions);
    trade.lot_size = lot;
    trade.avg_entry = f.panier.ouvert() ? f.panier.prix_moyen() : f.bid;
    trade.avg_exit = f.bid;
    trade.total_profit = f.profit;
    trade.duration_secs = duree_secondes(f.debut, f.maintenant);
    // A result of exactly 0.0 is not flagged.
    trade.is_emergency = f.profit < 0.0;
    return trade;
}

std::optional<std::string> taille_impossible(const FaitsOrdre& faits) {
    if (!faits.entree) return std::nullopt;
    const auto& e = *faits.entree;
    // NaN compares false with 0.0 and +infinity exceeds it, so the second test alone would let
    // both through.
    if (!std::isfinite(e.volume) || e.volume <= 0.0) return fmt::format("volume {} impossible", e.volume);
    if (e.positions < 1) return fmt::format("{} position demandée", e.positions);
    return std::nullopt;
}

}  // namespace strategies::commun
