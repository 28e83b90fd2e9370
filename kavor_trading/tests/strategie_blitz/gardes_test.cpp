// The blitz on a manual clock against the guards shared by the strategies: a dip of exactly the
// spacing as the EA's prices give it, profit tiers met to the cent, entries held on stale data.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commun/temps/horloge.hpp"
#include "strategies/smc_blitz_scalper/core/moteur.hpp"
#include "strategies/smc_blitz_scalper/core/plancher_panier.hpp"

namespace strategies::smc_blitz_scalper::core {
namespace {

BlitzStatusPayload statut(double bid, double profit, std::int32_t positions, double ouverture) {
    BlitzStatusPayload s;
    s.symbol = "XAUUSD";
    s.bid = bid;
    s.ask = bid + 0.1;
    s.profit = profit;
    s.positions_total = positions;
    s.position_type = "BUY";
    s.open_price = ouverture;
    s.timestamp = 1'700'000'050;
    return s;
}

struct Banc {
    Banc() : moteur(SmcBlitzConfig::defaut(), horloge) {
        // ATR 2.0 in the normal regime: step 2.0, so 1.7 with one open position.
        moteur.atr.value = 2.0;
        moteur.atr.atr_history = {2.0};
    }
    ::commun::temps::HorlogeManuelle horloge;
    BlitzEngine moteur;
};

struct CasCreux {
    std::string nom;
    double ouverture, bid;  // 2666.96 - 2665.26 computes as 1.699999999999818
    bool suspendu;
    bool renforce;
};

TEST(GardesBlitz, CreuxDExactementLEspacementEtRenfortRetenuSurDonneesEnRetard) {
    const std::vector<CasCreux> cas{
        {"creux_exact", 2666.96, 2665.26, false, true},
        {"un_point_de_moins", 2666.96, 2665.27, false, false},
        {"donnees_en_retard", 2666.96, 2665.26, true, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        Banc b;
        EXPECT_EQ(b.moteur.on_tick(statut(c.bid, -1.0, 1, c.ouverture), {.entrees_permises = !c.suspendu}).has_value(),
                  c.renforce);
    }
}

TEST(GardesBlitz, LesSortiesTournentSurDonneesEnRetard) {
    Banc b;
    // The hard stop (5.0 by default) reached to the cent.
    const auto ordre = b.moteur.on_tick(statut(2650.0, -5.0, 1, 2660.0), {.entrees_permises = false});
    ASSERT_TRUE(ordre);
    EXPECT_TRUE(std::holds_alternative<OrdreCloseAll>(*ordre));
}

// Base 0.3: tiers at 0.48, 0.69 and 0.8999999999999999 (3.0 * 0.3), floors 0.255, 0.45, 0.66.
TEST(GardesBlitz, PaliersDuPlancherAtteintsAuCentime) {
    SmcBlitzConfig reglages = SmcBlitzConfig::defaut();
    reglages.min_profit_usd = 0.3;
    reglages.max_profit_usd = 2.0;
    BasketFloor p = BasketFloor::depuis_config(reglages);
    (void)basket_profit_floor(p, 0.90);
    EXPECT_NEAR(p.floor, 0.66, 1e-9);
    // 0.1 back from the peak of 0.90 is a retrace of exactly the step.
    const auto d = basket_profit_floor(p, 0.80);
    EXPECT_TRUE(std::holds_alternative<FloorExit>(d));
}

}  // namespace
}  // namespace strategies::smc_blitz_scalper::core
