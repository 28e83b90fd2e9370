// The step engine with its entries held on stale data: nothing opens, every exit still runs.

#include <gtest/gtest.h>

#include "banc_step.hpp"

namespace {

using namespace banc_step;

TEST(StepGardes, DonneesEnRetardRienNOuvreMaisLesSortiesTournent) {
    Banc b;
    b.tick(dans_range(statut()));
    b.avancer_ms(1000);
    b.entrees_permises = false;
    EXPECT_EQ(b.tick(dans_range(statut(0, 0.0, 100.0)), achat_net()), std::nullopt);
    EXPECT_FALSE(b.moteur.basket_side);
    EXPECT_EQ(b.moteur.last_entry_ms, 0);
    b.entrees_permises = true;
    const auto achat = b.tick(dans_range(statut(0, 0.0, 100.0)), achat_net());
    ASSERT_TRUE(achat && achat->est<StepOrder::Buy>());

    // The unit stop of an open position goes out while entries wait.
    Banc s;
    s.tick(statut(1, 0.0));
    s.moteur.basket_side = StepSide::Sell;
    s.entrees_permises = false;
    EXPECT_TRUE(est_close_all(s.tick(statut(1, -4.5))));
}

}  // namespace
