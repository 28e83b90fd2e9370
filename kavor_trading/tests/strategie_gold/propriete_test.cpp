// Property of the gold sniper's supervisor against an EA that lags, takes its commands late and
// repeats its statuses: never more than its one position, nothing but CLOSE_ALL while a CLOSE_ALL is
// pending, and each position's close decided once (the starter records the trade the close ends).

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "banc_essai/ea_modele/ea_modele.hpp"
#include "../strategies_commun/en_vol_modele.hpp"
#include "strategies/gold_sniper/core/superviseur.hpp"

namespace {

using namespace std::chrono_literals;
using namespace strategies::gold_sniper::core;
using banc_essai::CommandeModele;
using Genre = CommandeModele::Genre;

// Runs the supervisor for two simulated minutes per seed against a model EA, in steps of 100 ms.
// Each step advances both clocks, moves the price, reads a possibly late status, synchronises the
// supervisor and asks it for a decision. An order is given to the model EA, which must accept it,
// and is then noted in the in-flight model that informs the next synchronisation. The random draws
// come from a generator seeded per run, so a failing seed can be replayed.
TEST(ProprieteSniper, ALateLaggingEaNeverHoldsTwoPositionsNorSeesACloseReplacedNorDecidedTwice) {
    std::int64_t entrees = 0;
    std::size_t fermetures = 0;
    for (std::uint64_t graine = 1; graine <= 40; ++graine) {
        SCOPED_TRACE(graine);
        std::mt19937_64 alea(graine);
        commun::temps::HorlogeManuelle horloge(std::chrono::sys_days{std::chrono::December / 16 / 2026} + 10h);
        GoldSniperConfig config;
        config.lot_size = 0.01;
        config.trading_mode = "SoloTurbo";
        config.max_daily_loss_limit = -1000.0;
        auto sup = SniperSupervisor::start(config, horloge);
        // A single flat candle puts the trend reference at 2000. Bids are kept at 2000.05 or more,
        // above that reference, so the entries are buys.
        sup.buffers.m5 = {SniperCandle{2000, 2000, 2000, 2000, 1, 0}};
        sup.prechauffer_indicateurs();
        sup.buffers.m1 = {SniperCandle{2000.3, 2000.5, 2000.1, 2000.3, 10, 0}};
        auto ea = banc_essai::EaModele::au_hasard(alea);
        essai_en_vol::EnVolModele en_vol;
        double bid = 2000.3;
        std::uint64_t fermetures_de_la_position = 0;
        for (auto t = 100ms; t <= 120s; t += 100ms) {
            horloge.avancer(100ms);
            ea.avancer(t);
            // Bursts of rising ticks (entries), then flat or falling ones.
            bid += (t.count() / 1000) % 3 == 0 ? 0.05 : std::uniform_real_distribution<double>(-0.06, 0.02)(alea);
            // The upper bound stops the repeated bursts, up to 0.5 per second, from carrying the
            // price ever further from the reference.
            bid = std::clamp(bid, 2000.05, 2001.5);
            // What the status shows, which may trail what the EA really holds. Decisions are based
            // on this number, as in a real run.
            const std::int64_t vues = ea.lire_status(t);
            const auto ms = std::chrono::floor<std::chrono::milliseconds>(horloge.maintenant_utc()).time_since_epoch().count();
            sup.buffers.ajouter_tick({bid, bid + 0.2, 0.2, ms});
            // The last argument is true when the in-flight model counts more positions than the
            // status shows. It keeps an entry not yet visible from being taken for a closed
            // position, which would free the way for a second one.
            sup.sync_positions(vues, bid, std::nullopt, en_vol.lire(ea, vues, horloge.maintenant_monotone()) > vues);
            // The draw goes down to -7, past the -6 at which a lot of 0.01 is ejected, so closes
            // happen often.
            const double profit = vues == 0 ? 0.0 : std::uniform_real_distribution<double>(-7.0, 1.0)(alea);
            // A status without positions ends the count for that position; the next one may be
            // closed once in its turn.
            if (vues == 0) fermetures_de_la_position = 0;
            const auto ordre = sup.on_tick(profit);
            if (!ordre) continue;
            const auto* close_all = std::get_if<CloseAll>(&*ordre);
            const bool fermeture = close_all != nullptr;
            // A repeated CLOSE_ALL, marked `renvoi`, is not a new decision and is left out. Only a
            // second first-time close of the same position would bring the count to 2.
            fermetures_de_la_position += fermeture && !close_all->renvoi;
            ASSERT_LE(fermetures_de_la_position, 1u) << "à " << t.count() << " ms";
            ASSERT_TRUE(ea.ordre_du_moteur({fermeture ? Genre::fermeture_totale : Genre::ouverture, 1}, t))
                << forme_texte(*ordre) << " à " << t.count() << " ms";
            // Noted after the EA has accepted the order, so the following steps count an entry
            // that no status shows yet.
            en_vol.ordre(fermeture, vues, 1, horloge.maintenant_monotone());
            entrees += !fermeture;
        }
        // The highest number held during the run, checked on the EA's side: a brief second
        // position would count even if no status had shown it.
        ASSERT_LE(ea.positions_max(), 1);
        fermetures += ea.fermetures_prises();
    }
    // The checks above would pass if nothing were ever traded. More than 40 entries and 40 closes
    // over 40 seeds show that the rules were put to work.
    EXPECT_GT(entrees, 40);
    EXPECT_GT(fermetures, 40u);
}

}  // namespace
