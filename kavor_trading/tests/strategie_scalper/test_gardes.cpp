// The scalper on a manual clock against the guards shared by the strategies: entries held on stale
// data while exits still run, and thresholds met exactly by the two-decimal values an EA writes.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "banc_scalper.hpp"
#include "commun/journal/capture_journal.hpp"
#include "gestion_objectif_session/objectif_session.hpp"
#include "strategies/kavor_scalper/core/scalper_engine.hpp"
#include "strategies/kavor_scalper/indicators/exhaustion_filter.hpp"
#include "strategies/kavor_scalper/trailing_profit_lock/trailing_lock.hpp"

namespace strategies::kavor_scalper::core {
namespace {

using namespace essai;
using namespace std::chrono_literals;

class Garde : public testing::Test {
protected:
    Garde() {
        config.duo_sniper_mode = false;
        config.max_basket_size = 4;
        config.use_atr_dca = false;
        config.smart_structural_cut = false;
        config.dca_fixed_spacing_pts = 25.0;
    }
    ScalperEngine& construire(std::function<double(std::size_t)> cloture) {
        moteur.emplace(config, horloge);
        moteur->load_startup_payload(ScalperStartupPayload{"XAUUSD", {}, {}, bougies(40, secondes(horloge), cloture, 0.4)});
        return *moteur;
    }
    ScalperEngine& construire(double niveau) {
        return construire([=](std::size_t) { return niveau; });
    }
    std::optional<ScalperOrder> tick(std::int32_t positions, double profit, double bid, double ask) {
        return moteur->on_tick(statut(secondes(horloge), positions, profit, bid, ask), contexte);
    }
    // What the run tells each tick (fresh data by default).
    strategies::commun::ContexteTick contexte;

    ::commun::temps::HorlogeManuelle horloge{midi()};
    KavorScalperConfig config;
    std::optional<ScalperEngine> moteur;
    ::commun::journal::CaptureJournal journal;
};

// 2066.47 - 2041.47 computes as 24.999999999999773: the spacing as the EA's prices show it.
TEST_F(Garde, RenfortAUnReculDExactementLEspacement) {
    auto& m = construire(2066.47);
    m.direction = PositionDirection::Long;
    m.entry_price = 2066.47;
    EXPECT_EQ(tick(1, -1.0, 2041.28, 2041.48), std::nullopt);  // 24.99
    EXPECT_EQ(tick(1, -1.0, 2041.27, 2041.47), (ScalperOrder::Buy{0.02, static_cast<std::uint64_t>(millisecondes(horloge))}));
}

TEST_F(Garde, DonneesEnRetardNiEntreeNiRenfortMaisLesSortiesTournent) {
    // A rising market and a price in the dip zone: the brain buys it when the data are fresh.
    auto& e = construire(pente(2000.0, 0.1));
    contexte.entrees_permises = false;
    EXPECT_EQ(tick(0, 0.0, 2003.2, 2003.4), std::nullopt);
    EXPECT_EQ(e.last_entry_ms, 0);
    contexte.entrees_permises = true;
    EXPECT_TRUE(tick(0, 0.0, 2003.2, 2003.4));

    auto& m = construire(2066.47);
    contexte.entrees_permises = false;

    m.direction = PositionDirection::Long;
    m.entry_price = 2066.47;
    EXPECT_EQ(tick(1, -1.0, 2041.27, 2041.47), std::nullopt);  // the reinforcement waits
    EXPECT_EQ(m.entry_price, 2066.47);
    // The emergency basket stop still closes.
    EXPECT_EQ(tick(1, -config.basket_sl_amount - 0.01, 2041.27, 2041.47), ScalperOrder{ScalperOrder::CloseAll{}});

    // Fresh again: the reinforcement goes out.
    auto& n = construire(2066.47);
    contexte.entrees_permises = true;
    n.direction = PositionDirection::Long;
    n.entry_price = 2066.47;
    EXPECT_TRUE(tick(1, -1.0, 2041.27, 2041.47));
}

struct CasVerrou {
    std::string nom;
    std::vector<double> pnl;             // successive basket profits
    std::optional<std::string> sortie;   // reason at the last one, none: held
};

// Target 1.5: armed at 0.75, floor 0.05 until the peak reaches 0.8 * 1.5 = 1.20, then 0.75.
TEST(VerrouSuiveur, ArmementEtPlancherAuxMontantsExactsDeLEa) {
    const std::vector<CasVerrou> cas{
        {"pas_encore_arme", {0.74, 0.05}, std::nullopt},
        {"arme_a_0_75_pile_puis_sortie_a_0_05", {0.75, 0.05}, "Smart Trailing Lock : Pic=+0.75$ -> Actuel=+0.05$ (Sortie sur SL Dynamique: +0.05$)"},
        {"pic_1_19_plancher_0_05", {0.75, 1.19, 0.75}, std::nullopt},
        {"pic_1_20_pile_plancher_0_75", {0.75, 1.20, 0.75}, "Smart Trailing Lock : Pic=+1.20$ -> Actuel=+0.75$ (Sortie sur SL Dynamique: +0.75$)"},
        {"pic_1_20_au_dessus_du_plancher", {0.75, 1.20, 0.76}, std::nullopt},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        trailing_profit_lock::trailing_lock::TrailingLockState verrou;
        std::optional<std::string> sortie;
        for (double pnl : c.pnl) sortie = trailing_profit_lock::trailing_lock::update_trailing_lock(verrou, pnl, 1.5);
        EXPECT_EQ(sortie, c.sortie);
    }
}

// A 2650.0-2651.2 candle has a computed range of 1.1999999999998: it is a 1.2 candle.
TEST(FiltreEpuisement, MecheDeRejetSurUneBougieDExactement1_2) {
    namespace ex = indicators::exhaustion_filter;
    const ::bridge::scalper::Candle haut{0, 2650.6, 2651.2, 2650.0, 2650.6, 10};
    const auto sommet = ex::anti_top_filter(2650.6, 2650.5, std::nullopt, 50.0, haut);
    EXPECT_TRUE(sommet.blocked);
    EXPECT_EQ(sommet.reason, "Mèche haute de rejet vendeur (50%)");
    const auto creux = ex::anti_bottom_filter(2650.6, 2650.7, std::nullopt, 50.0, haut);
    EXPECT_TRUE(creux.blocked);
    EXPECT_EQ(creux.reason, "Mèche basse de rejet acheteur (50%)");
    // One point short of 1.2: no wick test.
    const ::bridge::scalper::Candle court{0, 2650.6, 2651.19, 2650.0, 2650.6, 10};
    EXPECT_FALSE(ex::anti_top_filter(2650.6, 2650.5, std::nullopt, 50.0, court).blocked);
}

// 0.7 + 0.1 sums to 0.7999999999999999: a session target of 0.80 is reached, and said once.
TEST(ObjectifSession, AtteintAuCentimePresEtAnnonceUneSeuleFois) {
    ::commun::journal::CaptureJournal journal;
    auto o = gestion_objectif_session::ObjectifSession::nouvelle(0.8, 5.0);
    gestion_objectif_session::enregistrer_trade_session(o, 0.7);
    gestion_objectif_session::enregistrer_trade_session(o, 0.1);
    EXPECT_TRUE(o.session_verrouillee);
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(std::holds_alternative<gestion_objectif_session::ObjectifAtteint>(gestion_objectif_session::evaluer_objectif_session(o)));
    std::size_t n = 0;
    for (const auto& l : journal.lignes()) n += l.find("🏆 [SESSION OBJECTIF ATTEINT]") != std::string::npos;
    EXPECT_EQ(n, 1u);

    auto perte = gestion_objectif_session::ObjectifSession::nouvelle(0.0, 0.8);
    gestion_objectif_session::enregistrer_trade_session(perte, -0.7);
    gestion_objectif_session::enregistrer_trade_session(perte, -0.1);
    EXPECT_TRUE(std::holds_alternative<gestion_objectif_session::PerteMaxAtteinte>(
        gestion_objectif_session::evaluer_objectif_session(perte)));
}

}  // namespace
}  // namespace strategies::kavor_scalper::core
