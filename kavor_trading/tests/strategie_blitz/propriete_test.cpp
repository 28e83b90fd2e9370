// Property of the blitz engine against an EA that lags, takes its commands late and repeats its
// statuses: never more positions than its basket cap, nothing but CLOSE_ALL while a CLOSE_ALL is
// pending, and each basket's close decided once (the starter records the basket the close ends).

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "banc_essai/ea_modele/ea_modele.hpp"
#include "../strategies_commun/en_vol_modele.hpp"
#include "strategies/smc_blitz_scalper/core/moteur.hpp"

namespace strategies::smc_blitz_scalper::core {
namespace {

using namespace std::chrono_literals;
using banc_essai::CommandeModele;
using Genre = CommandeModele::Genre;

// The engine and the EA model are driven in lockstep over 40 seeded runs of 900 ticks of 100 ms.
// Orders go to the model, and the engine learns of their effect only through the position count
// read back from it.
TEST(ProprieteBlitz, ALateLaggingEaNeverPassesTheCapNorReplacesACloseNorDecidesItTwice) {
    std::int64_t ouvertures = 0;
    std::size_t fermetures = 0;
    for (std::uint64_t graine = 1; graine <= 40; ++graine) {
        SCOPED_TRACE(graine);
        // One generator feeds the EA's behaviour, the price and the profit, so a failing seed
        // replays the same run. Adding or moving a draw changes every later value.
        std::mt19937_64 alea(graine);
        ::commun::temps::HorlogeManuelle horloge;
        SmcBlitzConfig config = SmcBlitzConfig::defaut();
        config.max_basket_size = 3;
        config.trend_filter_m1_enabled = false;
        config.rsi_filter_enabled = false;
        config.anti_exhaustion_enabled = false;
        BlitzEngine moteur(config, horloge);
        // A value equal to its one-entry history gives a ratio of 1, so the regime is Normal from
        // the first tick without feeding candles.
        moteur.atr.value = 2.0;
        moteur.atr.atr_history = {2.0};
        auto ea = banc_essai::EaModele::au_hasard(alea);
        essai_en_vol::EnVolModele en_vol;
        std::normal_distribution<double> pas(0.0, 0.4);
        double bid = 100.5;
        std::uint64_t fermetures_du_panier = 0;
        for (auto t = 100ms; t <= 90s; t += 100ms) {
            // The engine reads the manual clock and the EA reads t; both must move by the same
            // step or their delays drift apart.
            horloge.avancer(100ms);
            ea.avancer(t);
            bid = std::clamp(bid + pas(alea), 95.0, 106.0);
            moteur.ema8.value = 101.0;  // a pullback BUY around 100.5
            moteur.ema21.value = 100.0;
            const std::int64_t vues = ea.lire_status(t);
            BlitzStatusPayload s;
            s.symbol = "Volatility 100 (1s) Index";
            s.bid = bid;
            s.ask = bid + 0.1;
            s.positions_total = static_cast<std::int32_t>(vues);
            s.profit = vues == 0 ? 0.0 : std::uniform_real_distribution<double>(-3.0, 0.3)(alea);
            if (vues > 0) {
                s.position_type = "BUY";
                s.open_price = 100.5;
            }
            s.timestamp = 1'700'000'000 + t.count() / 1000;
            // A status without positions ends the basket. The reset comes before the tick, so a
            // close decided on this tick counts for the next one.
            if (vues == 0) fermetures_du_panier = 0;
            const auto ordre = moteur.on_tick(s, {.comptees = en_vol.lire(ea, vues, horloge.maintenant_monotone())});
            if (!ordre) continue;
            const auto* fermeture = std::get_if<OrdreCloseAll>(&*ordre);
            // Resends of a close already decided are left out. The null test comes first because
            // an opening order leaves the pointer null.
            fermetures_du_panier += fermeture && !fermeture->renvoi;
            ASSERT_LE(fermetures_du_panier, 1u) << "à " << t.count() << " ms";
            ASSERT_TRUE(ea.ordre_du_moteur({fermeture ? Genre::fermeture_totale : Genre::ouverture, 1}, t))
                << forme_debug_ordre(*ordre) << " à " << t.count() << " ms";
            // Recorded only once the EA model has accepted the order, so that the next tick's
            // count can include it before a status shows it.
            en_vol.ordre(fermeture, vues, 1, horloge.maintenant_monotone());
            ouvertures += !fermeture;
        }
        ASSERT_LE(ea.positions_max(), 3);
        fermetures += ea.fermetures_prises();
    }
    // These totals keep the property from passing on an engine that hardly trades.
    EXPECT_GT(ouvertures, 40);
    EXPECT_GT(fermetures, 40u);
}

}  // namespace
}  // namespace strategies::smc_blitz_scalper::core
