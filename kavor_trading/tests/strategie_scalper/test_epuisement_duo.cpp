/*
 * Checks two decision functions of the scalper through tables of named cases: the exhaustion
 * filters that may veto a buy near a top or a sell near a bottom, and the duo sniper's choice
 * between reinforcing, cutting and holding. A case row holds the inputs and the expected result,
 * and one parameterised test per table feeds the rows to the function. Separate tests then capture
 * the journal to check log levels and texts. The expected texts include formatted numbers, so a
 * change of threshold, rounding or wording in the engine shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "commun/journal/capture_journal.hpp"
#include "strategies/kavor_scalper/duo_sniper/duo_engine.hpp"
#include "strategies/kavor_scalper/indicators/exhaustion_filter.hpp"

namespace strategies::kavor_scalper {
namespace {

using ::bridge::scalper::Candle;
using indicators::exhaustion_filter::anti_bottom_filter;
using indicators::exhaustion_filter::anti_top_filter;
using indicators::exhaustion_filter::ExhaustionVerdict;

// Comparisons with NaN are false, so in the rsi_nan cases the RSI is neither at or above the
// ceiling nor at or below the floor, and no veto is expected.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Only the four prices vary between cases; the first and last fields of the candle stay at 0.
Candle bougie(double open, double high, double low, double close) { return {0, open, high, low, close, 0}; }

struct CasEpuisement {
    std::string nom;
    bool achat;  // top filter, else bottom
    double prix;
    // Stretch is the distance from prix to ema21 and must exceed its limit strictly: without an
    // ATR, 104.0 against 100.0 is exactly 4.00 and passes, while 104.5 gives 4.50 and is refused.
    double ema21;
    // The ATR moves both limits. Without one, the RSI bounds are 80 and 20 and the stretch limit
    // is 4.00. At 0.3 the bounds widen to 81.6 and 18.4 and the stretch limit is 1.00, not twice
    // the ATR; at 6.0 they tighten to 76 and 24 and the limit is 12.00, which is twice the ATR.
    std::optional<double> atr;
    // The RSI bounds are inclusive, unlike the stretch limit: 80.0 is refused at a ceiling of 80.0
    // and 79.9 passes.
    double rsi;
    // A wick is judged only on a candle with a range of at least 1.2, and blocks from 50 % of that
    // range. With open 0.6, high 1.2, low 0.0 and close 0.3, the upper wick is 1.2 - 0.6 = 0.6,
    // exactly 50 %. At a range of 1.19, a wick of 1.09 passes.
    std::optional<Candle> derniere;
    // Empty means the entry is allowed; a text means it is refused for exactly that reason.
    std::optional<std::string> raison;
};

class Epuisement : public testing::TestWithParam<CasEpuisement> {};

TEST_P(Epuisement, Verdict) {
    const auto& c = GetParam();
    const ExhaustionVerdict v = c.achat ? anti_top_filter(c.prix, c.ema21, c.atr, c.rsi, c.derniere)
                                        : anti_bottom_filter(c.prix, c.ema21, c.atr, c.rsi, c.derniere);
    // The flag and the reason must agree: a reason is present exactly when the verdict blocks.
    EXPECT_EQ(v.blocked, c.raison.has_value());
    EXPECT_EQ(v.reason, c.raison);
}

// Its range of 0.3 is too small for the wick test, so cases using it depend on the RSI and the
// stretch alone.
const Candle calme = bougie(100.0, 100.2, 99.9, 100.1);

// The generator at the end turns nom into the test name, so names must be unique and hold only
// letters, digits and underscores, hence 81_6 for 81.6. In the NaN candle cases the wick is
// measured from the remaining price: with no open and a close of 0.5 under a high of 2.0, it is
// 1.5 of 2.0, or 75 %.
INSTANTIATE_TEST_SUITE_P(
    Cas, Epuisement,
    testing::Values(
        CasEpuisement{"sans_atr_plafond_80", true, 100.0, 100.0, std::nullopt, 80.0, calme, "RSI en surchauffe dynamique (80.0 >= 80.0)"},
        CasEpuisement{"sans_atr_sous_80", true, 100.0, 100.0, std::nullopt, 79.9, calme, std::nullopt},
        CasEpuisement{"sans_atr_plancher_20", false, 100.0, 100.0, std::nullopt, 20.0, calme, "RSI en survente dynamique (20.0 <= 20.0)"},
        CasEpuisement{"sans_atr_au_dessus_20", false, 100.0, 100.0, std::nullopt, 20.1, calme, std::nullopt},
        CasEpuisement{"atr_faible_plafond_81_6", true, 100.0, 100.0, 0.3, 81.5, calme, std::nullopt},
        CasEpuisement{"atr_faible_bloque", true, 100.0, 100.0, 0.3, 81.7, calme, "RSI en surchauffe dynamique (81.7 >= 81.6)"},
        CasEpuisement{"atr_faible_plancher_18_4", false, 100.0, 100.0, 0.3, 18.5, calme, std::nullopt},
        CasEpuisement{"atr_fort_plafond_76", true, 100.0, 100.0, 6.0, 76.0, calme, "RSI en surchauffe dynamique (76.0 >= 76.0)"},
        CasEpuisement{"atr_fort_plancher_24", false, 100.0, 100.0, 6.0, 24.0, calme, "RSI en survente dynamique (24.0 <= 24.0)"},
        CasEpuisement{"etirement_sans_atr_egal", true, 104.0, 100.0, std::nullopt, 50.0, calme, std::nullopt},
        CasEpuisement{"etirement_sans_atr_egal_sous", false, 96.0, 100.0, std::nullopt, 50.0, calme, std::nullopt},
        CasEpuisement{"etirement_sans_atr_sous", false, 95.5, 100.0, std::nullopt, 50.0, calme,
                      "Prix trop étiré sous l'EMA 21 (4.50$ > 4.00$)"},
        CasEpuisement{"etirement_sans_atr", true, 104.5, 100.0, std::nullopt, 50.0, calme,
                      "Prix trop étiré au-dessus de l'EMA 21 (4.50$ > 4.00$)"},
        CasEpuisement{"etirement_atr_faible", true, 101.5, 100.0, 0.3, 50.0, calme,
                      "Prix trop étiré au-dessus de l'EMA 21 (1.50$ > 1.00$)"},
        CasEpuisement{"etirement_atr_fort_egal", false, 88.0, 100.0, 6.0, 50.0, calme, std::nullopt},
        CasEpuisement{"etirement_sous", false, 87.0, 100.0, 6.0, 50.0, calme, "Prix trop étiré sous l'EMA 21 (13.00$ > 12.00$)"},
        CasEpuisement{"meche_haute_limite", true, 100.0, 100.0, std::nullopt, 50.0, bougie(0.6, 1.2, 0.0, 0.3),
                      "Mèche haute de rejet vendeur (50%)"},
        CasEpuisement{"meche_haute_bougie_1_19", true, 100.0, 100.0, std::nullopt, 50.0, bougie(0.1, 1.19, 0.0, 0.0), std::nullopt},
        CasEpuisement{"meche_basse_limite", false, 100.0, 100.0, std::nullopt, 50.0, bougie(0.6, 1.2, 0.0, 0.9),
                      "Mèche basse de rejet acheteur (50%)"},
        CasEpuisement{"meche_basse_bougie_1_19", false, 100.0, 100.0, std::nullopt, 50.0, bougie(1.19, 1.19, 0.0, 1.09), std::nullopt},
        CasEpuisement{"meche_basse", false, 100.0, 100.0, std::nullopt, 50.0, bougie(1.8, 2.0, 0.0, 1.6),
                      "Mèche basse de rejet acheteur (80%)"},
        // A doji measures the wick from its single price.
        CasEpuisement{"doji", false, 100.0, 100.0, std::nullopt, 50.0, bougie(1.5, 2.0, 0.0, 1.5), "Mèche basse de rejet acheteur (75%)"},
        CasEpuisement{"ouverture_nan", true, 100.0, 100.0, std::nullopt, 50.0, bougie(nan, 2.0, 0.0, 0.5),
                      "Mèche haute de rejet vendeur (75%)"},
        CasEpuisement{"sans_bougie", true, 100.0, 100.0, std::nullopt, 50.0, std::nullopt, std::nullopt},
        CasEpuisement{"fermeture_nan", false, 100.0, 100.0, std::nullopt, 50.0, bougie(1.5, 2.0, 0.0, nan),
                      "Mèche basse de rejet acheteur (75%)"},
        CasEpuisement{"sans_bougie_vente", false, 100.0, 100.0, std::nullopt, 50.0, std::nullopt, std::nullopt},
        CasEpuisement{"rsi_nan", true, 100.0, 100.0, std::nullopt, nan, std::nullopt, std::nullopt},
        CasEpuisement{"rsi_nan_vente", false, 100.0, 100.0, std::nullopt, nan, std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.nom; });

TEST(EpuisementJournal, OnlyTheFirstFiringTestIsLogged) {
    ::commun::journal::CaptureJournal journal;
    // Both tests would fire here: RSI 85.0 is over 80.0, and the price is 10.00 above the EMA
    // against a limit of 4.00. The RSI is tested first, so its reason wins.
    const auto v = anti_top_filter(110.0, 100.0, std::nullopt, 85.0, std::nullopt);
    EXPECT_EQ(v.reason, "RSI en surchauffe dynamique (85.0 >= 80.0)");
    const auto lignes = journal.lignes();
    // Fatal on purpose: the next check indexes lignes[0], which needs a line to exist.
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_NE(lignes[0].find("DEBUG kavor_trading::strategies::kavor_scalper::indicators::exhaustion_filter: 🚫 [ANTI-TOP "
                             "DYNAMIQUE] Achat bloqué : RSI (85.0) >= Seuil Dynamique (80.0)"),
              std::string::npos);
}

// --- Duo sniper ---

using duo_sniper::duo_engine::DuoDecision;
using duo_sniper::duo_engine::DuoState;
using duo_sniper::duo_engine::evaluate_duo;

struct CasDuo {
    std::string nom;
    // Both cuts include their bound: -1.20 with an extreme RSI is a crash cut and -1.19 is not; a
    // structure break cuts at -0.50 and holds at -0.49.
    double profit;
    // An extreme RSI also rules out reinforcement: at -1.19 with ecart_ok and rejet both true, the
    // result is Hold.
    bool rsi_extreme;
    bool ecart_ok;
    bool rejet;
    // Reinforcement takes precedence over this break: at -3.0 with ecart_ok and rejet true and a
    // normal RSI, the decision is still Reinforce.
    bool structure;
    DuoDecision attendu;
};

class Duo : public testing::TestWithParam<CasDuo> {};

TEST_P(Duo, Decision) {
    const auto& c = GetParam();
    // A fresh DuoState per case, so no earlier decision can influence the result.
    EXPECT_EQ(evaluate_duo(DuoState{}, c.profit, c.rsi_extreme, c.ecart_ok, c.rejet, c.structure), c.attendu);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, Duo,
    testing::Values(
        CasDuo{"renfort_sans_limite_de_perte", -3.0, false, true, true, false, DuoDecision::Reinforce{}},
        CasDuo{"renfort_avant_coupure", -3.0, false, true, true, true, DuoDecision::Reinforce{}},
        CasDuo{"rejet_manquant", -0.2, false, true, false, false, DuoDecision::Hold{}},
        CasDuo{"crash", -1.2, true, true, true, false,
               DuoDecision::CrashCut{"Crash violent détecté sans rejet. Coupure de sécurité précoce à -1.20$ (Seuil: -1.20$)"}},
        CasDuo{"crash_pas_atteint_structure", -1.19, true, true, true, true,
               DuoDecision::StructuralCut{"Rupture de structure M1 (Clôture inverse EMA 8). Coupure précoce à -1.19$"}},
        CasDuo{"crash_pas_atteint", -1.19, true, true, true, false, DuoDecision::Hold{}},
        CasDuo{"structure", -0.5, false, false, true, true,
               DuoDecision::StructuralCut{"Rupture de structure M1 (Clôture inverse EMA 8). Coupure précoce à -0.50$"}},
        CasDuo{"structure_sous_seuil", -0.49, false, false, true, true, DuoDecision::Hold{}}),
    [](const auto& info) { return info.param.nom; });

TEST(DuoJournal, CrashCutIsAWarningAndReinforcementAnInfo) {
    ::commun::journal::CaptureJournal journal;
    // The returned decision is dropped because only the journal matters here; the level is part of
    // the searched text.
    evaluate_duo(DuoState{}, -2.0, true, false, false, false);
    EXPECT_TRUE(journal.contient(" WARN kavor_trading::strategies::kavor_scalper::duo_sniper::duo_engine: 🛑 [DUO SNIPER CRASH CUT] "
                                 "Crash violent détecté sans rejet. Coupure de sécurité précoce à -2.00$ (Seuil: -1.20$)"));
    evaluate_duo(DuoState{}, 0.0, false, true, true, false);
    EXPECT_TRUE(journal.contient(" INFO kavor_trading::strategies::kavor_scalper::duo_sniper::duo_engine: 🛡️ [DUO SNIPER RENFORT] "
                                 "Faux bruit validé (Écart ATR + Mèche de rejet confirmée). Autorisation immédiate de la Position #2."));
}

}  // namespace
}  // namespace strategies::kavor_scalper
