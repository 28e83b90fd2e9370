// A basket's trade-history record from the run's figures: its side and mean entry from the orders the
// run sent, the bid as its exit, whole seconds since its start (at least 1), a loss as an emergency.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "commun/temps/horloge.hpp"
#include "strategies/commun/panier.hpp"
#include "strategies/commun/run.hpp"

namespace {

using namespace std::chrono_literals;

TEST(TradeDuPanier, RecordOfTheBasketFromTheRunsFigures) {
    struct Entree {
        bool achat;
        double prix;
    };
    const struct {
        const char* nom;
        std::optional<Entree> entree;  // none: a basket no order of the run opened
        std::int64_t positions;
        double bid, profit;
        std::chrono::milliseconds duree;
        std::string direction;
        double avg_entry;
        std::int64_t secondes;
        bool urgence;
    } cas[] = {
        {"winning sell", Entree{false, 2650.5}, 2, 2649.0, 3.0, 12500ms, "SELL", 2650.5, 12, false},
        {"no entry of the run: the exit price", std::nullopt, 1, 2649.0, -0.4, 0ms, "BUY", 2649.0, 1, true},
        {"under two seconds", Entree{true, 2650.0}, 1, 2651.0, 0.0, 1999ms, "BUY", 2650.0, 1, false},
        {"a start ahead", Entree{true, 2650.0}, 1, 2651.0, 1.0, -5000ms, "BUY", 2650.0, 1, false},
        {"two seconds", Entree{true, 2650.0}, 3, 2651.0, 1.0, 2000ms, "BUY", 2650.0, 2, false},
    };
    commun::temps::HorlogeManuelle horloge;
    const auto t0 = horloge.maintenant_monotone();
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        strategies::commun::SuiviPanier panier;
        if (c.entree) panier.ouverture(c.entree->achat, c.entree->prix, 0.02, 1, t0, 0);
        const strategies::commun::FiguresTrade figures{"XAUUSD", c.bid, c.positions, c.profit, panier, t0,
                                                       t0 + c.duree};
        const auto t = strategies::commun::trade_du_panier(figures, "Doze Vedodi Zev", 0.02, c.positions);
        EXPECT_EQ(t.symbol, "XAUUSD");
        EXPECT_EQ(t.strategy, "Doze Vedodi Zev");
        EXPECT_EQ(t.direction, c.direction);
        EXPECT_EQ(t.nb_positions, static_cast<std::uint64_t>(c.positions));
        EXPECT_EQ(t.lot_size, 0.02);
        EXPECT_EQ(t.avg_entry, c.avg_entry);
        EXPECT_EQ(t.avg_exit, c.bid);
        EXPECT_EQ(t.total_profit, c.profit);
        EXPECT_EQ(t.duration_secs, c.secondes);
        EXPECT_EQ(t.is_emergency, c.urgence);
    }
}

}  // namespace
