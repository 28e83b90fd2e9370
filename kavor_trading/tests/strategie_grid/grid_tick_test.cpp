// Grid step: order of the breaker, recovery pairing and burst cash-in, then take profit, DCA levels
// and the first entry.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "strategies/smart_grid/core/core.hpp"

namespace {

namespace core = strategies::smart_grid::core;
namespace a = strategies::smart_grid::core::actions;
using core::GridAction;
using core::GridPosition;
using core::GridSignal;
using core::OrderSide;

GridPosition achat(double prix) { return {prix, 0.2, 0, OrderSide::Buy}; }
GridPosition vente(double prix) { return {prix, 0.2, 0, OrderSide::Sell}; }
const GridSignal signal_achat{25.0, 100.0, OrderSide::Buy};
const GridSignal signal_vente{75.0, 100.0, OrderSide::Sell};
const GridSignal signal_muet{50.0, 100.0, std::nullopt};

struct CasGrille {
    std::string nom;
    std::function<void(SmartGridConfig&)> reglage;
    std::vector<GridPosition> positions;
    double bid, ask, profit, balance;
    std::optional<GridSignal> signal;
    std::map<std::uint64_t, double> tickets;
    GridAction attendu;
};

class GrilleTest : public ::testing::TestWithParam<CasGrille> {};

TEST_P(GrilleTest, Action) {
    const auto& c = GetParam();
    SmartGridConfig reglages = SmartGridConfig::defaut();  // lot 0.2, targets 0.08, 8 trades, step 10, 5 %
    reglages.burst_mode = false;
    if (c.reglage) c.reglage(reglages);
    EXPECT_EQ(core::grid_tick(reglages, c.positions, c.bid, c.ask, c.profit, c.balance, c.signal, c.tickets), c.attendu);
}

const auto rafale = [](SmartGridConfig& r) { r.burst_mode = true; };
const auto pas_17 = [](SmartGridConfig& r) { r.base_step_points = 1.7; };

INSTANTIATE_TEST_SUITE_P(
    Cas, GrilleTest,
    ::testing::Values(
        // First entry.
        CasGrille{"sans_signal", {}, {}, 100, 100.1, 0, 1000, std::nullopt, {}, a::Nothing{}},
        CasGrille{"signal_sans_cote", {}, {}, 100, 100.1, 0, 1000, signal_muet, {}, a::Nothing{}},
        CasGrille{"premier_achat", {}, {}, 100, 100.1, 0, 1000, signal_achat, {}, a::Buy{0.2}},
        CasGrille{"premiere_vente_au_lot_regle", [](SmartGridConfig& r) { r.lot_size = 0.5; }, {}, 100, 100.1, 0, 1000,
                  signal_vente, {}, a::Sell{0.5}},
        // With positions the signal no longer opens anything.
        CasGrille{"panier_ignore_signal", {}, {achat(100)}, 100, 100.1, 0, 1000, signal_achat, {}, a::Nothing{}},
        // Take profit at exactly the maximum target.
        CasGrille{"take_profit_egal", {}, {achat(100)}, 100, 100.1, 0.08, 1000, std::nullopt, {}, a::BasketTakeProfit{}},
        CasGrille{"sous_la_cible", {}, {achat(100)}, 100, 100.1, 0.079, 1000, std::nullopt, {}, a::Nothing{}},
        // DCA levels: a distance of exactly one step opens the next level in the newest position's side.
        CasGrille{"palier_achat_egal", {}, {vente(120), achat(100)}, 89.9, 90, -3, 1000, std::nullopt, {}, a::Buy{0.2}},
        CasGrille{"palier_achat_court", {}, {achat(100)}, 89.91, 90.01, -3, 1000, std::nullopt, {}, a::Nothing{}},
        CasGrille{"palier_vente_egal", {}, {achat(80), vente(100)}, 110, 110.1, -3, 1000, std::nullopt, {}, a::Sell{0.2}},
        // The step as the EA's prices give it: 2666.96 - 2665.26 computes as 1.699999999999818.
        CasGrille{"palier_achat_exact_a_deux_decimales", pas_17, {achat(2666.96)}, 2665.06, 2665.26, -0.3, 1000, std::nullopt, {},
                  a::Buy{0.2}},
        CasGrille{"palier_achat_un_point_court", pas_17, {achat(2666.96)}, 2665.07, 2665.27, -0.3, 1000, std::nullopt, {},
                  a::Nothing{}},
        CasGrille{"palier_vente_exact_a_deux_decimales", pas_17, {vente(2665.26)}, 2666.96, 2667.16, -0.3, 1000, std::nullopt,
                  {}, a::Sell{0.2}},
        CasGrille{"vente_en_gain", {}, {vente(100)}, 90, 90.1, 0.01, 1000, std::nullopt, {}, a::Nothing{}},
        CasGrille{"max_trades_atteint", [](SmartGridConfig& r) { r.max_trades = 2; }, {achat(150), achat(100)}, 40, 40.1,
                  -20, 1000, std::nullopt, {}, a::Nothing{}},
        // Drawdown breaker: -5 % of 1000 trips, -49.99 does not, no balance never does.
        CasGrille{"disjoncteur", {}, {achat(100)}, 100, 100.1, -50, 1000, std::nullopt, {}, a::DrawdownStop{}},
        CasGrille{"disjoncteur_juste_sous", {}, {achat(100)}, 100, 100.1, -49.99, 1000, std::nullopt, {}, a::Nothing{}},
        CasGrille{"sans_solde", {}, {}, 100, 100.1, -5000, 0, std::nullopt, {}, a::Nothing{}},
        CasGrille{"disjoncteur_sans_position", {}, {}, 100, 100.1, -60, 1000, signal_achat, {}, a::DrawdownStop{}},
        // The breaker goes first, even at the profit target.
        CasGrille{"disjoncteur_avant_take_profit", [](SmartGridConfig& r) { r.max_drawdown_pct = -1.0; }, {achat(100)},
                  100, 100.1, 0.08, 1000, std::nullopt, {}, a::DrawdownStop{}},
        // Recovery pairing: the loser then the winner (not the map's order), with more than two positions.
        CasGrille{"jumelage", {}, {achat(120), achat(110), achat(100)}, 100, 100.1, 0.05, 1000, std::nullopt,
                  {{900, -1.00}, {100, 1.05}}, a::CloseTickets{{900, 100}}},
        CasGrille{"jumelage_extremes", {}, {achat(120), achat(110), achat(100)}, 100, 100.1, -0.5, 1000, std::nullopt,
                  {{1, -0.2}, {2, -1.0}, {3, 0.3}, {4, 1.1}}, a::CloseTickets{{2, 4}}},
        CasGrille{"jumelage_deux_positions", {}, {achat(110), achat(100)}, 100, 100.1, 0.05, 1000, std::nullopt,
                  {{900, -1.00}, {100, 1.05}}, a::Nothing{}},
        CasGrille{"jumelage_net_court", {}, {achat(120), achat(110), achat(100)}, 100, 100.1, 0.03, 1000, std::nullopt,
                  {{900, -1.00}, {100, 1.03}}, a::Nothing{}},
        CasGrille{"jumelage_sans_perdant", {}, {achat(120), achat(110), achat(100)}, 100, 100.1, 0.07, 1000,
                  std::nullopt, {{1, 0.02}, {2, 0.05}}, a::Nothing{}},
        // Half of a zero target is below the floor of 0.01.
        CasGrille{"jumelage_plancher", [](SmartGridConfig& r) { r.target_profit_min = 0.0; },
                  {achat(120), achat(110), achat(100)}, 100, 100.1, 0.01, 1000, std::nullopt, {{1, -1.0}, {2, 1.01}},
                  a::CloseTickets{{1, 2}}},
        CasGrille{"jumelage_sous_plancher", [](SmartGridConfig& r) { r.target_profit_min = 0.0; },
                  {achat(120), achat(110), achat(100)}, 100, 100.1, 0.005, 1000, std::nullopt, {{1, -1.0}, {2, 1.005}},
                  a::Nothing{}},
        // Burst cash-in: only in burst mode; the first ticket at the minimum target, in ticket order.
        CasGrille{"rafale_eteinte", {}, {achat(100)}, 100, 100.1, 0.05, 1000, std::nullopt, {{7, 5.0}}, a::Nothing{}},
        CasGrille{"rafale", rafale, {achat(100), achat(100)}, 100, 100.1, 0.05, 1000, std::nullopt,
                  {{5, 0.01}, {7, 0.08}, {9, 0.5}}, a::CloseTicket{7}},
        CasGrille{"rafale_sans_position", rafale, {}, 100, 100.1, 0.05, 1000, std::nullopt, {{7, 5.0}}, a::Nothing{}},
        // Pairing before burst.
        CasGrille{"jumelage_avant_rafale", rafale, {achat(120), achat(110), achat(100)}, 100, 100.1, 0.2, 1000,
                  std::nullopt, {{1, -1.0}, {2, 1.2}}, a::CloseTickets{{1, 2}}}),
    [](const auto& info) { return info.param.nom; });

}  // namespace
