// The pure pieces of the step loop turn: the explanation of each order, and the trades a closed basket or a cashed-in leg records.

#include <gtest/gtest.h>

#include <chrono>

#include "commun/fichiers/chemin_utf8.hpp"
#include "strategies/kavor_step/demarreur_du_moteur_de_kavor_step/tour_de_boucle.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bridge::scalper::ScalperStatus;
using strategies::kavor_step::StepOrder;
using namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step;

ScalperStatus status(std::int32_t positions) {
    ScalperStatus s;
    s.symbol = "Step Index";
    s.bid = 8123.4;
    s.ask = 8123.5;
    s.positions_total = positions;
    s.profit = -1.234;
    return s;
}

TEST(ExplicationOrdre, EveryVariantAndTheOpeningRules) {
    ScalperStatus avec_jambes = status(2);
    avec_jambes.buy_profit = 0.456;
    avec_jambes.sell_profit = -0.2;
    const struct {
        StepOrder ordre;
        ScalperStatus s;
        std::string texte;
    } cas[] = {
        // One position open: the hedge text comes first, whatever the count.
        {StepOrder{StepOrder::Buy{0.1, 3, 1}}, status(1),
         "Balle #2 HEDGING BUY (0.10 lot) pour stopper la baisse et contre-attaquer"},
        {StepOrder{StepOrder::Sell{0.25, 1, 1}}, status(1),
         "Balle #2 HEDGING SELL (0.25 lot) pour neutraliser le BUY et surfer la descente"},
        {StepOrder{StepOrder::Buy{0.1, 3, 1}}, status(0), "Tir Groupé BUY (3 positions x 0.10 lot) aligné sur impulsion haussière"},
        {StepOrder{StepOrder::Sell{0.1, 2, 1}}, status(2), "Tir Groupé SELL (2 positions x 0.10 lot) aligné sur impulsion baissière"},
        {StepOrder{StepOrder::Buy{0.1, 1, 1}}, status(0), "Entrée BUY (0.10 lot) alignée sur impulsion haussière"},
        {StepOrder{StepOrder::Sell{0.1, 1, 1}}, status(0), "Entrée SELL (0.10 lot) alignée sur impulsion baissière"},
        {StepOrder{StepOrder::CloseAll{}}, status(3), "Sortie et encaissement immédiat (PnL clôturé: -1.23$)"},
        {StepOrder{StepOrder::CloseBuy{}}, avec_jambes, "Débouclage dynamique : Encaissement de la jambe BUY (PnL: +0.46$)"},
        {StepOrder{StepOrder::CloseSell{}}, avec_jambes, "Débouclage dynamique : Encaissement de la jambe SELL (PnL: -0.20$)"},
        {StepOrder{StepOrder::CloseSell{}}, status(2), "Débouclage dynamique : Encaissement de la jambe SELL (PnL: +0.00$)"},
        {StepOrder{StepOrder::CloseTicket{9}}, status(1), "CloseTicket { ticket: 9 }"},
        {StepOrder{StepOrder::ExportHistory{}}, status(0), "ExportHistory"},
    };
    for (const auto& c : cas) EXPECT_EQ(explication_ordre(c.ordre, c.s), c.texte);
}

class TradesStep : public ::testing::Test {
protected:
    commun::temps::HorlogeManuelle horloge;
    commun::temps::InstantMonotone depart = horloge.maintenant_monotone();
    VariablesBoucle v = VariablesBoucle::au_depart(depart, 0.2);
};

// A Buy of count 3, then the basket falls from 2 positions to 0: one trade of 3 positions at the
// floating profit of the reading before, with the order's volume.
TEST_F(TradesStep, BasketAfterABuyTakesTheOrderAndTheLastFloatingProfit) {
    ScalperStatus entree = status(0);
    noter_ordre(v, StepOrder{StepOrder::Buy{0.05, 3, 1}}, entree, depart + 10s);
    EXPECT_FALSE(v.panier_enregistre);
    v.positions_precedentes = 2;
    v.dernier_profit_flottant = -0.75;
    ScalperStatus fin = status(0);
    fin.bid = 8120.0;
    const auto t = trade_panier(v, fin, depart + 10s + 1900ms);
    EXPECT_EQ(t.symbol, "Step Index");
    EXPECT_EQ(t.strategy, "KAVOR_STEP");
    EXPECT_EQ(t.direction, "BUY");
    EXPECT_EQ(t.nb_positions, 3u);
    EXPECT_DOUBLE_EQ(t.lot_size, 0.05);
    EXPECT_DOUBLE_EQ(t.avg_entry, 8123.5);  // the ask of the Buy
    EXPECT_DOUBLE_EQ(t.avg_exit, 8120.0);
    EXPECT_DOUBLE_EQ(t.total_profit, -0.75);
    EXPECT_EQ(t.duration_secs, 1);  // younger than 2 s
    EXPECT_TRUE(t.is_emergency);

    // A Sell takes the bid as its entry; CloseAll and the legs change nothing.
    noter_ordre(v, StepOrder{StepOrder::Sell{0.1, 1, 1}}, entree, depart + 20s);
    noter_ordre(v, StepOrder{StepOrder::CloseAll{}}, fin, depart + 30s);
    EXPECT_EQ(v.derniere_direction, "SELL");
    EXPECT_DOUBLE_EQ(v.prix_entree, 8123.4);
    EXPECT_EQ(v.debut_panier, depart + 20s);
}

// Positions already open when the run started: BUY, the closing bid as entry, the settings' lot, a
// duration from the start of the loop.
TEST_F(TradesStep, BasketWithoutAnyOrderOfTheRun) {
    v.positions_precedentes = 4;
    v.dernier_profit_flottant = 2.5;
    const auto t = trade_panier(v, status(0), depart + 65s);
    EXPECT_EQ(t.direction, "BUY");
    EXPECT_EQ(t.nb_positions, 4u);
    EXPECT_DOUBLE_EQ(t.lot_size, 0.2);
    EXPECT_DOUBLE_EQ(t.avg_entry, 8123.4);
    EXPECT_EQ(t.duration_secs, 65);
    EXPECT_FALSE(t.is_emergency);
}

TEST_F(TradesStep, LegsFromTheStatusOrTheirDefaults) {
    ScalperStatus complet = status(3);
    complet.buy_count = 2;
    complet.buy_profit = 0.8;
    complet.sell_count = 0;
    complet.sell_profit = -0.3;
    const ScalperStatus nu = status(2);
    const struct {
        bool achat;
        ScalperStatus s;
        double prix_entree;
        std::uint64_t positions;
        double entree, sortie, profit;
        bool urgence;
    } cas[] = {
        {true, complet, 0.0, 2, 8123.5, 8123.4, 0.8, false},
        {false, complet, 0.0, 0, 8123.4, 8123.5, -0.3, true},  // a count of 0 is kept
        {true, nu, 8100.0, 1, 8100.0, 8123.4, 0.0, false},      // absent: 1 position, no profit
        {false, nu, 8100.0, 1, 8100.0, 8123.5, 0.0, false},
    };
    for (const auto& c : cas) {
        v.prix_entree = c.prix_entree;
        const auto t = trade_jambe(c.achat, v, c.s, 0.3, depart + 5s);
        EXPECT_EQ(t.strategy, "KAVOR_STEP");
        EXPECT_EQ(t.direction, c.achat ? "BUY" : "SELL");
        EXPECT_EQ(t.nb_positions, c.positions);
        EXPECT_DOUBLE_EQ(t.lot_size, 0.3);
        EXPECT_DOUBLE_EQ(t.avg_entry, c.entree);
        EXPECT_DOUBLE_EQ(t.avg_exit, c.sortie);
        EXPECT_DOUBLE_EQ(t.total_profit, c.profit);
        EXPECT_EQ(t.duration_secs, 5);
        EXPECT_EQ(t.is_emergency, c.urgence);
    }
}

}  // namespace
