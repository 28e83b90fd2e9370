// Property of the step engine against an EA that lags, takes its commands late and repeats its
// statuses: never more positions than one burst, nothing but CLOSE_ALL while a CLOSE_ALL is pending,
// and each closed basket counted once in the session objective.

#include <gtest/gtest.h>

#include <random>

#include "banc_essai/ea_modele/ea_modele.hpp"
#include "../strategies_commun/en_vol_modele.hpp"
#include "banc_step.hpp"

namespace {

using namespace banc_step;
using namespace std::chrono_literals;
using banc_essai::CommandeModele;
using Genre = CommandeModele::Genre;

TEST(ProprieteStep, ALateLaggingEaNeverPassesOneBurstNorReplacesACloseNorCountsABasketTwice) {
    std::int64_t rafales = 0;
    for (std::uint64_t graine = 1; graine <= 40; ++graine) {
        SCOPED_TRACE(graine);
        std::mt19937_64 alea(graine);
        KavorStepConfig config;
        config.duo_sniper_mode = false;
        config.post_close_cooldown_seconds = 0;
        config.daily_loss_limit = -1000.0;
        config.session_profit_target = 1000.0;
        Banc b(config);
        auto ea = banc_essai::EaModele::au_hasard(alea);
        essai_en_vol::EnVolModele en_vol;
        std::uint64_t trades_du_panier = 0;
        for (auto t = 100ms; t <= 90s; t += 100ms) {
            b.avancer_ms(100);
            ea.avancer(t);
            const auto vues = static_cast<std::int32_t>(ea.lire_status(t));
            if (vues == 0) trades_du_panier = 0;
            auto s = dans_range(statut(vues, vues == 0 ? 0.0 : std::uniform_real_distribution<double>(-2.0, 0.6)(alea)));
            s.buy_count = vues;
            s.buy_profit = s.profit;
            const auto avant = b.moteur.objective.nb_trades;
            const auto comptees = en_vol.lire(ea, vues, b.horloge.maintenant_monotone());
            const auto ordre = b.tick(s, achat_net(), comptees);  // a clean BUY signal on every status
            trades_du_panier += b.moteur.objective.nb_trades - avant;
            ASSERT_LE(trades_du_panier, 1u) << "à " << t.count() << " ms";
            if (!ordre) continue;
            const auto* achat = ordre->si<StepOrder::Buy>();
            ASSERT_TRUE(achat || ordre->est<StepOrder::CloseAll>()) << "ordre inattendu à " << t.count() << " ms";
            ASSERT_TRUE(ea.ordre_du_moteur({achat ? Genre::ouverture : Genre::fermeture_totale,
                                            achat ? static_cast<std::int64_t>(achat->count) : 0},
                                           t))
                << "à " << t.count() << " ms";
            en_vol.ordre(!achat, vues, achat ? static_cast<std::int64_t>(achat->count) : 0, b.horloge.maintenant_monotone());
            rafales += achat != nullptr;
        }
        ASSERT_LE(ea.positions_max(), 3);
    }
    EXPECT_GT(rafales, 40);
}

}  // namespace
