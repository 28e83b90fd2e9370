// A basket's figures from its opening orders: the first one starts it, the entry is the
// volume-weighted mean (a leg: its own orders), a close makes room for the next basket.

#include <gtest/gtest.h>

#include <chrono>

#include "strategies/commun/panier.hpp"

namespace {

using namespace std::chrono_literals;
using strategies::commun::SuiviPanier;

TEST(SuiviPanier, StartIsTheFirstOrderAndTheEntryTheVolumeWeightedMean) {
    commun::temps::HorlogeManuelle horloge;
    const auto t0 = horloge.maintenant_monotone();
    struct Ordre {
        bool achat;
        double prix, volume;
        std::uint64_t positions;
        std::chrono::seconds quand;
    };
    const struct {
        const char* nom;
        std::vector<Ordre> ordres;
        double moyen, moyen_achats, moyen_ventes;
        std::string direction;
    } cas[] = {
        {"one order", {{true, 2000.6, 0.01, 1, 0s}}, 2000.6, 2000.6, 0.0, "BUY"},
        {"reinforcement at another price", {{true, 100.0, 0.1, 1, 0s}, {true, 104.0, 0.3, 1, 2s}}, 103.0, 103.0, 0.0,
         "BUY"},
        {"a cluster counts each position", {{false, 50.0, 0.1, 3, 0s}, {false, 54.0, 0.1, 1, 1s}}, 51.0, 0.0, 51.0,
         "SELL"},
        {"a hedge: each leg its own price", {{true, 10.0, 0.2, 1, 0s}, {false, 13.0, 0.1, 1, 5s}}, 11.0, 10.0, 13.0,
         "SELL"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        SuiviPanier panier;
        EXPECT_FALSE(panier.ouvert());
        EXPECT_FALSE(panier.debut());
        for (const auto& o : c.ordres) panier.ouverture(o.achat, o.prix, o.volume, o.positions, t0 + o.quand, 0);
        EXPECT_TRUE(panier.ouvert());
        EXPECT_NEAR(panier.prix_moyen(), c.moyen, 1e-9);
        EXPECT_NEAR(panier.prix_moyen(true), c.moyen_achats, 1e-9);
        EXPECT_NEAR(panier.prix_moyen(false), c.moyen_ventes, 1e-9);
        EXPECT_EQ(panier.debut(), t0);
        EXPECT_EQ(panier.direction(), c.direction);
    }
}

TEST(SuiviPanier, ALegOrTheBasketClosesAndTheNextOrderStartsAgain) {
    commun::temps::HorlogeManuelle horloge;
    const auto t0 = horloge.maintenant_monotone();
    SuiviPanier panier;
    panier.ouverture(true, 10.0, 0.2, 1, t0, 1'000);
    panier.ouverture(false, 13.0, 0.1, 1, t0 + 5s, 6'000);
    panier.noter_cle_cloture("k");
    panier.solder_jambe(true);
    EXPECT_DOUBLE_EQ(panier.prix_moyen(), 13.0);
    EXPECT_EQ(panier.debut(), t0 + 5s);
    EXPECT_EQ(panier.debut_utc_ms(), 6'000);
    panier.solder();
    EXPECT_FALSE(panier.ouvert());
    EXPECT_FALSE(panier.cle_cloture());
    panier.ouverture(true, 20.0, 0.1, 1, t0 + 9s, 10'000);
    EXPECT_EQ(panier.debut(), t0 + 9s);
    EXPECT_DOUBLE_EQ(panier.prix_moyen(), 20.0);
}

TEST(SuiviPanier, APendingCloseOfAnEarlierRunIsTakenOver) {
    commun::temps::HorlogeManuelle horloge;
    const auto t0 = horloge.maintenant_monotone();
    kavor_trading::db::ClotureEnAttente entree;
    entree.cle = "KavorScalper|/x|5000";
    entree.trade.direction = "SELL";
    entree.trade.nb_positions = 2;
    entree.trade.lot_size = 0.1;
    entree.trade.avg_entry = 1.2345;
    entree.debut_ms = 5'000;
    SuiviPanier panier;
    panier.reprendre(entree, t0 + 60s, 65'000);
    EXPECT_EQ(panier.cle_cloture(), entree.cle);
    EXPECT_EQ(panier.direction(), "SELL");
    EXPECT_DOUBLE_EQ(panier.prix_moyen(), 1.2345);
    EXPECT_EQ(panier.debut(), t0);  // 60 s before the run's start
    EXPECT_EQ(panier.debut_utc_ms(), 5'000);
    EXPECT_EQ(strategies::commun::duree_secondes(*panier.debut(), t0 + 63s), 63);
    EXPECT_EQ(strategies::commun::duree_secondes(t0, t0 + 900ms), 1);
}

// One key per basket: a close sent again keeps it, the next basket gets its own, also when the run
// opened neither (the EA held them), so that the second is not taken for the first, already recorded.
TEST(SuiviPanier, EachBasketHasItsOwnPendingCloseKey) {
    commun::temps::HorlogeManuelle horloge;
    strategies::commun::ServicesStrategie services;
    services.horloge = &horloge;
    constexpr auto kind = aiguilleur_strategie::StrategyKind::KavorScalper;
    const std::int64_t debut_run = 1'000;
    for (const bool ouvert_par_le_run : {false, true}) {
        SCOPED_TRACE(ouvert_par_le_run);
        SuiviPanier panier;
        auto cle = [&] { return strategies::commun::entree_cloture(services, kind, "/x", panier, {}, debut_run).cle; };
        auto ouvrir = [&] {
            if (ouvert_par_le_run)
                panier.ouverture(true, 10.0, 0.1, 1, horloge.maintenant_monotone(),
                                 strategies::commun::unix_ms(horloge));
        };
        ouvrir();
        horloge.avancer(2s);
        const std::string premiere = cle();
        panier.noter_cle_cloture(premiere);
        horloge.avancer(3s);
        EXPECT_EQ(cle(), premiere);  // sent again
        panier.solder();
        horloge.avancer(1s);
        ouvrir();
        horloge.avancer(2s);
        EXPECT_NE(cle(), premiere);
    }
}

// The first status after the take-over decides whether the basket is still there.
TEST(SuiviPanier, ATakenOverBasketTheEaNoLongerHoldsIsLetGo) {
    commun::temps::HorlogeManuelle horloge;
    kavor_trading::db::ClotureEnAttente entree;
    entree.cle = "k";
    entree.trade.nb_positions = 1;
    entree.trade.lot_size = 0.1;
    entree.trade.avg_entry = 10.0;
    for (const std::int64_t positions : {0, 2}) {
        SCOPED_TRACE(positions);
        SuiviPanier panier;
        panier.reprendre(entree, horloge.maintenant_monotone(), 0);
        panier.constater(positions);
        EXPECT_EQ(panier.ouvert(), positions > 0);
        EXPECT_EQ(panier.cle_cloture().has_value(), positions > 0);
        panier.constater(0);  // only the first status decides
        EXPECT_EQ(panier.ouvert(), positions > 0);
    }
}

}  // namespace
