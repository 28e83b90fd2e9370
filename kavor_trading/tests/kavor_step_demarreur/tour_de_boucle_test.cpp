// The pure pieces of the step loop turn: the explanation of each order, what an order does to the
// run's books, and the trades a closed basket or a cashed-in leg records.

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
    // An order as the run books it: its entry in the basket, its count and volume for the record.
    void reserver(const StepOrder& ordre, const ScalperStatus& s, commun::temps::InstantMonotone t) {
        const auto faits = faits_ordre(ordre, s);
        if (faits.entree) {
            const auto& e = *faits.entree;
            panier.ouverture(e.achat, e.prix, e.volume, static_cast<std::uint64_t>(e.positions), t, 0);
        }
        derniere.noter(ordre);
    }
    // The record at `t` of a basket whose last reading showed `positions` at `profit`.
    kavor_trading::db::ClosedTrade basket(const ScalperStatus& s, std::int64_t positions, double profit,
                                          commun::temps::InstantMonotone t) const {
        return trade_panier({s.symbol, s.bid, positions, profit, panier, panier.debut().value_or(depart), t}, derniere);
    }

    commun::temps::HorlogeManuelle horloge;
    commun::temps::InstantMonotone depart = horloge.maintenant_monotone();
    strategies::commun::SuiviPanier panier;
    DerniereOuverture derniere{1, 0.2};
};

TEST(FaitsOrdre, EntriesOpenTheirPositionsAndACloseAllClosesTheBasket) {
    const ScalperStatus s = status(1);
    const auto achat = faits_ordre(StepOrder{StepOrder::Buy{0.05, 3, 1}}, s);
    ASSERT_TRUE(achat.entree);
    EXPECT_TRUE(achat.entree->achat);
    EXPECT_DOUBLE_EQ(achat.entree->prix, 8123.5);  // the ask
    EXPECT_DOUBLE_EQ(achat.entree->volume, 0.05);
    EXPECT_EQ(achat.entree->positions, 3);
    EXPECT_EQ(achat.texte, "Buy { volume: 0.05, count: 3, req_id: 1 }");
    const auto vente = faits_ordre(StepOrder{StepOrder::Sell{0.1, 2, 1}}, s);
    ASSERT_TRUE(vente.entree);
    EXPECT_FALSE(vente.entree->achat);
    EXPECT_DOUBLE_EQ(vente.entree->prix, 8123.4);  // the bid
    EXPECT_EQ(vente.entree->positions, 2);
    for (const StepOrder& o : {StepOrder{StepOrder::CloseAll{}}, StepOrder{StepOrder::CloseAll{.renvoi = true}}}) {
        const auto f = faits_ordre(o, s);
        EXPECT_FALSE(f.entree);
        EXPECT_TRUE(f.fermeture_totale);
    }
    for (const StepOrder& o : {StepOrder{StepOrder::CloseBuy{}}, StepOrder{StepOrder::CloseSell{.renvoi = true}},
                               StepOrder{StepOrder::CloseTicket{9}}}) {
        const auto f = faits_ordre(o, s);
        EXPECT_FALSE(f.entree);
        EXPECT_FALSE(f.fermeture_totale);
    }
}

// A Buy of count 3, then the basket falls from 2 positions to 0: one trade of 3 positions at the
// floating profit of the reading before, with the order's volume.
TEST_F(TradesStep, BasketAfterABuyTakesTheOrderAndTheLastFloatingProfit) {
    ScalperStatus entree = status(0);
    reserver(StepOrder{StepOrder::Buy{0.05, 3, 1}}, entree, depart + 10s);
    ScalperStatus fin = status(0);
    fin.bid = 8120.0;
    const auto t = basket(fin, 2, -0.75, depart + 10s + 1900ms);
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

    // A Sell (the hedge) joins the basket at the bid: the start stays the first order's, the entry is
    // the volume-weighted mean of both, each leg keeps its own price; CloseAll changes nothing.
    reserver(StepOrder{StepOrder::Sell{0.1, 1, 1}}, entree, depart + 20s);
    reserver(StepOrder{StepOrder::CloseAll{}}, fin, depart + 30s);
    EXPECT_EQ(panier.direction(), "SELL");
    EXPECT_NEAR(panier.prix_moyen(), (8123.5 * 0.15 + 8123.4 * 0.1) / 0.25, 1e-9);
    EXPECT_DOUBLE_EQ(panier.prix_moyen(false), 8123.4);
    EXPECT_DOUBLE_EQ(panier.prix_moyen(true), 8123.5);
    EXPECT_EQ(panier.debut(), depart + 10s);
    EXPECT_EQ(basket(fin, 2, -0.75, depart + 33s).duration_secs, 23);
    EXPECT_EQ(basket(fin, 2, -0.75, depart + 33s).lot_size, 0.1);
    EXPECT_EQ(trade_jambe(false, panier, depart, status(2), 0.1, depart + 33s).duration_secs, 13);
}

// Positions already open when the run started: BUY, the closing bid as entry, the settings' lot, a
// duration from the start of the loop; a leg no order opened also counts from the loop's start.
TEST_F(TradesStep, BasketWithoutAnyOrderOfTheRun) {
    const auto t = basket(status(0), 4, 2.5, depart + 65s);
    EXPECT_EQ(t.direction, "BUY");
    EXPECT_EQ(t.nb_positions, 4u);
    EXPECT_DOUBLE_EQ(t.lot_size, 0.2);
    EXPECT_DOUBLE_EQ(t.avg_entry, 8123.4);
    EXPECT_EQ(t.duration_secs, 65);
    EXPECT_FALSE(t.is_emergency);
    reserver(StepOrder{StepOrder::Buy{0.05, 1, 1}}, status(0), depart + 60s);
    EXPECT_EQ(trade_jambe(false, panier, depart, status(2), 0.1, depart + 65s).duration_secs, 65);
    EXPECT_EQ(trade_jambe(true, panier, depart, status(2), 0.1, depart + 65s).duration_secs, 5);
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
        double prix_entree;  // of the leg's order, 0.0: none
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
        panier.solder();
        if (c.prix_entree > 0.0) panier.ouverture(c.achat, c.prix_entree, 0.3, 1, depart, 0);
        const auto t = trade_jambe(c.achat, panier, depart, c.s, 0.3, depart + 5s);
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
