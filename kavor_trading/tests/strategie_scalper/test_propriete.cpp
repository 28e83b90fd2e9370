// Property of the scalper engine against an EA that lags, takes its commands late and repeats its
// statuses: never more positions than the cap, nothing but CLOSE_ALL while a CLOSE_ALL is pending, and
// each closed basket counted once in the session objective.

#include <gtest/gtest.h>

#include <random>

#include "banc_essai/ea_modele/ea_modele.hpp"
#include "../strategies_commun/en_vol_modele.hpp"
#include "banc_scalper.hpp"
#include "strategies/kavor_scalper/core/scalper_engine.hpp"

namespace strategies::kavor_scalper::core {
namespace {

using namespace essai;
using namespace std::chrono_literals;
using banc_essai::CommandeModele;
using Genre = CommandeModele::Genre;

TEST(ProprieteScalper, ALateLaggingEaNeverPassesTheCapNorReplacesACloseNorCountsABasketTwice) {
    std::int64_t ouverts = 0, renforces = 0;
    for (std::uint64_t graine = 1; graine <= 40; ++graine) {
        SCOPED_TRACE(graine);
        std::mt19937_64 alea(graine);
        ::commun::temps::HorlogeManuelle horloge(midi());
        KavorScalperConfig config;
        config.duo_sniper_mode = false;
        config.max_basket_size = 3;
        config.use_atr_dca = false;
        config.dca_fixed_spacing_pts = 0.5;
        config.wave_pause_enabled = false;
        config.sr_filter_enabled = false;
        config.anti_exhaustion_filter = false;
        config.rebound_confirmation_required = false;
        config.smart_structural_cut = false;
        config.daily_loss_limit = -1000.0;
        config.cooldown_seconds = 1;  // reinforcements as close together as the engine allows
        if (graine % 2 == 1) {
            // Baskets that live: no exit but the session guards, so the reinforcements pile up.
            config.target_profit_min = config.basket_tp_amount = config.basket_sl_amount = 100.0;
            config.trailing_profit_lock = false;
        }
        ScalperEngine moteur(config, horloge);
        const auto m1 = bougies(40, secondes(horloge), pente(2000.0, 0.1), 0.4);
        moteur.load_startup_payload(ScalperStartupPayload{"XAUUSD", {}, {}, m1});
        auto ea = banc_essai::EaModele::au_hasard(alea);
        essai_en_vol::EnVolModele en_vol;

        std::uint64_t trades_du_panier = 0;
        std::normal_distribution<double> pas(0.0, 0.3);
        double bid = 2003.2;
        for (auto t = 100ms; t <= 90s; t += 100ms) {
            horloge.avancer(100ms);
            ea.avancer(t);
            bid = std::clamp(bid + pas(alea), 2001.5, 2004.5);
            const auto vues = static_cast<std::int32_t>(ea.lire_status(t));
            const double profit = vues == 0 ? 0.0 : std::uniform_real_distribution<double>(-4.0, 2.0)(alea);
            if (vues == 0) trades_du_panier = 0;
            const auto avant = moteur.objective.nb_trades;
            const auto comptees = en_vol.lire(ea, vues, horloge.maintenant_monotone());
            const auto ordre = moteur.on_tick(statut(secondes(horloge), vues, profit, bid, bid + 0.2), {.comptees = comptees});
            trades_du_panier += moteur.objective.nb_trades - avant;
            ASSERT_LE(trades_du_panier, 1u) << "à " << t.count() << " ms";
            if (!ordre) continue;
            const bool fermeture = ordre->est<ScalperOrder::CloseAll>();
            ASSERT_TRUE(ea.ordre_du_moteur({fermeture ? Genre::fermeture_totale : Genre::ouverture, 1}, t))
                << ordre->texte_debug() << " à " << t.count() << " ms";
            en_vol.ordre(fermeture, vues, 1, horloge.maintenant_monotone());
            if (!fermeture) (vues == 0 ? ouverts : renforces) += 1;
        }
        ASSERT_LE(ea.positions_max(), 3);
    }
    // The scenarios did trade: entries and reinforcements both happened.
    EXPECT_GT(ouverts, 40);
    EXPECT_GT(renforces, 10);
}

}  // namespace
}  // namespace strategies::kavor_scalper::core
