// Entry signal of the smart grid: trend mode, oscillator mode with its order of tests, spikes and
// the crash/boom symbol blocks.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "strategies/smart_grid/core/core.hpp"

namespace {

using strategies::smart_grid::core::grid_entry_signal;
using strategies::smart_grid::core::lire_mode_grille;
using strategies::smart_grid::core::ModeGrille;
using strategies::smart_grid::core::OrderSide;

// Closes from `depart` following the given differences.
std::vector<double> par_ecarts(double depart, const std::vector<double>& ecarts) {
    std::vector<double> closes{depart};
    for (double e : ecarts) closes.push_back(closes.back() + e);
    return closes;
}

std::vector<double> montee(std::size_t n, double pas) {
    std::vector<double> closes;
    for (std::size_t i = 0; i < n; ++i) closes.push_back(100.0 + pas * static_cast<double>(i));
    return closes;
}

struct CasSignal {
    std::string nom;
    std::vector<double> closes;
    double seuil_rsi;
    double pic_pct;
    ModeGrille mode;
    std::string symbole;
    std::optional<OrderSide> attendu;
};

class SignalTest : public ::testing::TestWithParam<CasSignal> {};

TEST_P(SignalTest, Side) {
    const auto& c = GetParam();
    const auto signal = grid_entry_signal(c.closes, c.seuil_rsi, c.pic_pct, c.mode, c.symbole);
    EXPECT_EQ(signal.side, c.attendu);
}

const std::vector<double> plat(30, 100.0);
// 11 falls of 10 then 3 rises of 2: RSI about 5, and a rising spike of 0.67 %.
const std::vector<double> survendu_pic_haussier =
    par_ecarts(1000.0, {-10, -10, -10, -10, -10, -10, -10, -10, -10, -10, -10, 2, 2, 2});
// Rises of 12 in all, then three falls of 4: RSI 50, falling spike of 1.2 %.
const std::vector<double> neutre_pic_baissier = par_ecarts(1000.0, {2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, -4, -4, -4});
// Nine rises of 1, two flat, three falls of 1 from 100: RSI 75, falling spike of 2.75 %.
const std::vector<double> surachete_pic_baissier = par_ecarts(100.0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, -1, -1, -1});
// Rises and falls of equal size: RSI exactly 50.
const std::vector<double> rsi_50 = par_ecarts(100.0, {1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1});

INSTANTIATE_TEST_SUITE_P(
    Cas, SignalTest,
    ::testing::Values(
        // Trend mode: EMA 8 against EMA 21.
        CasSignal{"tendance_plate", plat, 30, 0.3, ModeGrille::mitraillette, "Volatility 75", std::nullopt},
        CasSignal{"tendance_montante", montee(30, 1.0), 30, 0.3, ModeGrille::mitraillette, "Volatility 75", OrderSide::Buy},
        CasSignal{"tendance_descendante", montee(30, -1.0), 30, 0.3, ModeGrille::mitraillette, "Volatility 75", OrderSide::Sell},
        CasSignal{"tendance_sans_ema21", montee(20, 1.0), 30, 0.3, ModeGrille::mitraillette, "Volatility 75", std::nullopt},
        // The trend mode ignores RSI and spikes: oversold, but too few closes for EMA 21, so no side.
        CasSignal{"tendance_ignore_rsi", survendu_pic_haussier, 30, 0.3, ModeGrille::mitraillette, "Volatility 75",
                  std::nullopt},
        // The oscillator mode: flat closes have RSI 100, overbought.
        CasSignal{"oscillateur_plat", plat, 30, 0.3, ModeGrille::oscillateur, "Volatility 75", OrderSide::Sell},
        CasSignal{"survendu_avant_pic_haussier", survendu_pic_haussier, 30, 0.3, ModeGrille::oscillateur, "Volatility 75",
                  OrderSide::Buy},
        CasSignal{"pic_baissier_rsi_neutre", neutre_pic_baissier, 30, 0.3, ModeGrille::oscillateur, "Volatility 75", OrderSide::Buy},
        CasSignal{"pic_baissier_avant_surachat", surachete_pic_baissier, 30, 0.3, ModeGrille::oscillateur, "Volatility 75",
                  OrderSide::Buy},
        CasSignal{"surachat_sans_pic", surachete_pic_baissier, 30, 50.0, ModeGrille::oscillateur, "Volatility 75", OrderSide::Sell},
        CasSignal{"pic_haussier_rsi_absent", par_ecarts(100.0, {0, 0, 1}), 30, 0.3, ModeGrille::oscillateur, "Volatility 75",
                  OrderSide::Sell},
        CasSignal{"pic_baissier_rsi_absent", par_ecarts(100.0, {0, 0, -1}), 30, 0.3, ModeGrille::oscillateur, "Volatility 75",
                  OrderSide::Buy},
        CasSignal{"pic_sous_le_seuil", par_ecarts(100.0, {0, 0, -1}), 30, 1.5, ModeGrille::oscillateur, "Volatility 75", std::nullopt},
        // Both bounds are strict: RSI 50 with a threshold of 50 is neither oversold nor overbought.
        CasSignal{"rsi_egal_aux_bornes", rsi_50, 50, 90.0, ModeGrille::oscillateur, "Volatility 75", std::nullopt},
        // A reference close of 0 or less never makes a spike (-1 then -10 would read as +900 %).
        CasSignal{"reference_nulle", std::vector<double>{0, -1, -2, -3}, 30, 0.3, ModeGrille::oscillateur, "Volatility 75",
                  std::nullopt},
        CasSignal{"reference_negative", std::vector<double>{-1, -5, -6, -10}, 30, 0.3, ModeGrille::oscillateur, "Volatility 75",
                  std::nullopt},
        // Symbol blocks, whatever the case.
        CasSignal{"crash_ne_vend_pas", montee(30, -1.0), 30, 0.3, ModeGrille::mitraillette, "Crash 500 Index", std::nullopt},
        CasSignal{"crash_majuscules", montee(30, -1.0), 30, 0.3, ModeGrille::mitraillette, "CRASH 300", std::nullopt},
        CasSignal{"crash_achete", montee(30, 1.0), 30, 0.3, ModeGrille::mitraillette, "Crash 500 Index", OrderSide::Buy},
        CasSignal{"boom_n_achete_pas", montee(30, 1.0), 30, 0.3, ModeGrille::mitraillette, "Boom 1000 Index", std::nullopt},
        CasSignal{"boom_vend", montee(30, -1.0), 30, 0.3, ModeGrille::mitraillette, "Boom 1000 Index", OrderSide::Sell},
        CasSignal{"crash_et_boom", montee(30, 1.0), 30, 0.3, ModeGrille::mitraillette, "Boom Crash", std::nullopt}),
    [](const auto& info) { return info.param.nom; });

TEST(ModeGrilleLu, OnlyTheExactLowerCaseWordIsTheTrendMode) {
    const std::vector<std::pair<std::string, ModeGrille>> cas{
        {"mitraillette", ModeGrille::mitraillette}, {"Mitraillette", ModeGrille::oscillateur},
        {"MITRAILLETTE", ModeGrille::oscillateur},  {" mitraillette", ModeGrille::oscillateur},
        {"mitraillette ", ModeGrille::oscillateur}, {"grid", ModeGrille::oscillateur},
        {"", ModeGrille::oscillateur},
    };
    for (const auto& [texte, attendu] : cas) EXPECT_EQ(lire_mode_grille(texte), attendu) << '"' << texte << '"';
}

TEST(SignalIndicateurs, RsiAndEma50ArePresentOnlyWithEnoughCloses) {
    const auto court = grid_entry_signal(montee(14, 1.0), 30, 0.3, ModeGrille::mitraillette, "X");
    EXPECT_FALSE(court.rsi);
    EXPECT_FALSE(court.ema50);
    const auto quinze = grid_entry_signal(montee(15, 1.0), 30, 0.3, ModeGrille::mitraillette, "X");
    ASSERT_TRUE(quinze.rsi);
    EXPECT_DOUBLE_EQ(*quinze.rsi, 100.0);
    EXPECT_FALSE(grid_entry_signal(montee(49, 1.0), 30, 0.3, ModeGrille::mitraillette, "X").ema50);

    // 50 closes 1..50: the plain mean; one more close of 51 moves it by 2/51 of the gap.
    std::vector<double> closes;
    for (int i = 1; i <= 50; ++i) closes.push_back(i);
    const auto cinquante = grid_entry_signal(closes, 30, 0.3, ModeGrille::mitraillette, "X");
    ASSERT_TRUE(cinquante.ema50);
    EXPECT_NEAR(*cinquante.ema50, 25.5, 1e-12);
    closes.push_back(51);
    const auto suivant = grid_entry_signal(closes, 30, 0.3, ModeGrille::mitraillette, "X");
    ASSERT_TRUE(suivant.ema50);
    EXPECT_NEAR(*suivant.ema50, 26.5, 1e-12);
}

}  // namespace
