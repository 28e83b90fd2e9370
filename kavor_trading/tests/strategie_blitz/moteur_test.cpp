/*
 * Drives the whole engine with hand-made statuses on a manual clock and checks the single optional
 * order each tick returns. A test sets indicator state directly through Banc, sends one or more
 * ticks, then reads the order, the log and the engine's public state. Entry signals and their
 * gates come first, then pauses, reinforcements, exits and the profit floor, and last the candles
 * built from ticks or injected as history. Time moves only when a test advances the clock, while
 * the candle minute comes from the status timestamp, so the two are set separately.
 */
#include <gtest/gtest.h>

#include "../strategies_commun/en_vol_modele.hpp"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "commun/journal/capture_journal.hpp"
#include "commun/temps/horloge.hpp"
#include "strategies/smc_blitz_scalper/core/moteur.hpp"

namespace strategies::smc_blitz_scalper::core {
namespace {

using namespace std::chrono_literals;
using ::bridge::blitz::Candle;

constexpr std::int64_t minute0 = 1'700'000'040;  // a whole minute
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The defaults describe a flat account ten seconds into minute0. Repeated calls with them stay in
// one minute, so they close no candle and the indicators set by hand are not fed a new close. The
// ask is 0.1 above the bid, which matters wherever the reference price is checked.
BlitzStatusPayload statut(double bid, double profit = 0.0, std::int32_t positions = 0,
                          std::optional<std::string> type = std::nullopt, std::optional<double> ouverture = std::nullopt,
                          std::int64_t horodatage = minute0 + 10) {
    BlitzStatusPayload s;
    s.symbol = "Volatility 100 (1s) Index";
    s.bid = bid;
    s.ask = bid + 0.1;
    s.profit = profit;
    s.positions_total = positions;
    s.position_type = std::move(type);
    s.open_price = ouverture;
    s.timestamp = horodatage;
    return s;
}

// "Buy", "Sell", "CloseAll", or "" when there is no order.
std::string genre(const std::optional<BlitzOrder>& o) {
    if (!o) return "";
    const std::string f = forme_debug_ordre(*o);
    // Cuts the debug text at the first space or parenthesis: "Buy { lot: ..." becomes "Buy".
    // "CloseAll" has neither, so find_first_of returns npos and the whole text is kept. These
    // tests therefore depend on the form checked in FormeDebugOrdre.
    return f.substr(0, f.find_first_of(" ("));
}

// Engine, clock and count of orders on their way for one test. Calling moteur.on_tick directly
// leaves that count out; calling tick includes it.
struct Banc {
    explicit Banc(SmcBlitzConfig c = SmcBlitzConfig::defaut()) : moteur(std::move(c), horloge) {}
    // ATR `atr` in a regime given by its history (a ratio of 1 by default).
    void fixer_atr(double atr, double moyenne_historique = 0.0) {
        moteur.atr.value = atr;
        // The history is one value, so its mean is that value and the regime follows from atr
        // divided by it: 2.0 against 4.0 is a ratio of 0.5, the calm regime.
        moteur.atr.atr_history = {moyenne_historique > 0.0 ? moyenne_historique : atr};
    }
    void fixer_emas(double e8, double e21) {
        moteur.ema8.value = e8;
        moteur.ema21.value = e21;
    }
    // As the loop does: the engine counts the entries on their way.
    std::optional<BlitzOrder> tick(BlitzStatusPayload s) {
        // The count must be read before s is moved into the engine on the next line. A status
        // without a count is taken as 0 here.
        const std::int64_t vues = s.positions_total.value_or(0);
        auto ordre = moteur.on_tick(std::move(s), {.comptees = en_vol.lire(vues, horloge.maintenant_monotone())});
        if (ordre) {
            const bool ouverture = std::holds_alternative<OrdreBuy>(*ordre) || std::holds_alternative<OrdreSell>(*ordre);
            // Recorded after the tick, so an order counts from the next status on and not against
            // itself. A CLOSE_ALL is flagged as such, and only a BUY or SELL adds one entry.
            en_vol.ordre(std::holds_alternative<OrdreCloseAll>(*ordre), vues, ouverture ? 1 : 0,
                         horloge.maintenant_monotone());
        }
        return ordre;
    }
    ::commun::temps::HorlogeManuelle horloge;
    // Declared after the clock because members are built in declaration order and the engine's
    // constructor receives the clock.
    BlitzEngine moteur;
    essai_en_vol::EnVolModele en_vol;
};

// RSI closes such that, with the live price `prix` after them, the changes are `variations`.
void fixer_rsi(BlitzEngine& m, double prix, const std::vector<double>& variations) {
    // Starts at prix minus the sum of the changes and leaves out the last change, which the live
    // price supplies. Fourteen changes thus store 14 closes, and the live price makes the 15
    // values the RSI needs.
    double somme = 0.0;
    for (double d : variations) somme += d;
    std::vector<double> c{prix - somme};
    for (std::size_t i = 0; i + 1 < variations.size(); ++i) c.push_back(c.back() + variations[i]);
    m.rsi.closes.assign(c.begin(), c.end());
}
// RSI 45 (nine rises of 1, five falls of 2.2) and 55 (eleven rises of 1, three falls of 3).
const std::vector<double> rsi_45 = {1, 1, 1, -2.2, 1, 1, -2.2, 1, -2.2, 1, 1, -2.2, 1, -2.2};
// Gains of 11 against losses of 9 give 100 × 11 / 20 = 55, inside the BUY band of 46 to 64 and
// just above the SELL band, which ends at 54.
const std::vector<double> rsi_55 = {1, 1, -3, 1, 1, 1, -3, 1, 1, 1, 1, -3, 1, 1};

// --- Entry signals ---------------------------------------------------------------------------

struct CasEntree {
    // One flat-account tick: settings to change, state to prepare, then the price. An empty
    // reglages keeps the default settings, and a null evenement skips the log check.
    const char* nom;
    std::function<void(SmcBlitzConfig&)> reglages;
    std::function<void(Banc&)> preparer;
    double bid;
    const char* ordre;       // "Buy", "Sell" or "" (none)
    const char* evenement;   // a line the tick logs, or nullptr
};

class SignauxDEntree : public ::testing::TestWithParam<CasEntree> {};

TEST_P(SignauxDEntree, OneSignalThroughTheGatesOrNone) {
    const auto& c = GetParam();
    SmcBlitzConfig config = SmcBlitzConfig::defaut();
    if (c.reglages) c.reglages(config);
    Banc b(config);
    // Runs before the log capture exists, so the capture holds what the tick logs and not the
    // engine's start-up line.
    c.preparer(b);
    ::commun::journal::CaptureJournal capture;
    const auto ordre = b.moteur.on_tick(statut(c.bid));
    EXPECT_EQ(genre(ordre), c.ordre);
    if (c.evenement) {
        EXPECT_TRUE(capture.contient(c.evenement)) << c.evenement;
    }
}

const auto aucun = std::function<void(SmcBlitzConfig&)>{};
// The tick moves the EMAs towards the price before the signal is judged: with 100.5, EMA 8 goes
// from 101 to about 100.89 and EMA 21 from 100 to about 100.05, so the upward order of the two
// survives.
void emas_hausse(Banc& b) { b.fixer_emas(101.0, 100.0); }   // pullback BUY at 100.5
void emas_baisse(Banc& b) { b.fixer_emas(99.0, 100.0); }    // pullback SELL at 99.5
// EMA 8 just above (or below) EMA 21 at the price 100.5: the EMAs agree with a gap of one side but
// are too close for a pullback.
void emas_serrees_hausse(Banc& b) { b.fixer_emas(100.5, 100.48); }
// At 100.5 EMA 8 already equals the price and stays put, and EMA 21 moves only from 100.52 to
// about 100.518, so the tick does not flip their order.
void emas_serrees_baisse(Banc& b) { b.fixer_emas(100.5, 100.52); }
// Builds a preparation step: it sets the EMAs, then adds one gap. Everything is captured by value
// because the returned function runs later, when these parameters are gone.
std::function<void(Banc&)> ecart(bool haussier, double bas, double haut, void (*emas)(Banc&)) {
    return [=](Banc& b) {
        emas(b);
        // The gap takes its top before its bottom, the reverse of this helper's bas, haut
        // parameters.
        b.moteur.structure.gaps.push_back({haut, bas, minute0 - 120, haussier});
    };
}

INSTANTIATE_TEST_SUITE_P(
    Cas, SignauxDEntree,
    ::testing::Values(
        CasEntree{"premier_statut_sans_rien", aucun, [](Banc&) {}, 100.0, "", nullptr},
        CasEntree{"pullback_achat", aucun, emas_hausse, 100.5, "Buy", "🚀 [DUR IZORU PULLBACK] Rebond Propre sur EMA 8"},
        CasEntree{"pullback_vente", aucun, emas_baisse, 99.5, "Sell", "🚀 [DUR IZORU PULLBACK] Rebond Propre sous EMA 8"},
        CasEntree{"pullback_trop_loin_sous_l_ema21", aucun, emas_hausse, 99.7, "", nullptr},
        // Gap of width 2: a margin of 0.3 on each side.
        CasEntree{"fvg_haussier_dans_la_marge_haute", aucun, ecart(true, 98.21, 100.21, emas_serrees_hausse), 100.5,
                  "Buy", "🟢 [DUR IZORU SIGNAL] Mitigation FVG Bullish validée + Tendance M1 + RSI(50.0)"},
        CasEntree{"fvg_haussier_hors_marge_haute", aucun, ecart(true, 98.19, 100.19, emas_serrees_hausse), 100.5, "",
                  nullptr},
        CasEntree{"fvg_haussier_dans_la_marge_basse", aucun, ecart(true, 100.79, 102.79, emas_serrees_hausse), 100.5,
                  "Buy", "Mitigation FVG Bullish"},
        CasEntree{"fvg_haussier_hors_marge_basse", aucun, ecart(true, 100.81, 102.81, emas_serrees_hausse), 100.5, "",
                  nullptr},
        CasEntree{"fvg_baissier", aucun, ecart(false, 98.21, 100.21, emas_serrees_baisse), 100.5, "Sell",
                  "🔴 [DUR IZORU SIGNAL] Mitigation FVG Bearish validée"},
        CasEntree{"fvg_haussier_contre_les_emas", aucun, ecart(true, 99.5, 101.5, emas_serrees_baisse), 100.5, "",
                  nullptr},
        // The first gap holding the price decides: a bullish one against the EMAs hides the bearish one.
        CasEntree{"premier_ecart_decide",
                  aucun,
                  [](Banc& b) {
                      ecart(true, 99.5, 101.5, emas_serrees_baisse)(b);
                      // This gap covers the same prices and agrees with the falling EMAs, so it
                      // would sell if it were reached. No order shows that the search ends at the
                      // first gap holding the price.
                      b.moteur.structure.gaps.push_back({101.5, 99.5, minute0 - 60, false});
                  },
                  100.5, "", nullptr},
        CasEntree{"second_ecart_si_le_premier_est_loin",
                  aucun,
                  [](Banc& b) {
                      // The range 90 to 91 is far from 100.5 even with its margin, so this gap is
                      // passed over and the next one decides.
                      ecart(true, 90.0, 91.0, emas_serrees_baisse)(b);
                      b.moteur.structure.gaps.push_back({101.5, 99.5, minute0 - 60, false});
                  },
                  100.5, "Sell", "Mitigation FVG Bearish"},
        CasEntree{"cassure_haussiere",
                  aucun,
                  [](Banc& b) {
                      emas_serrees_hausse(b);
                      // The break is set directly in the state, so no candles have to form it. The
                      // EMAs are too close for a pullback, which leaves the break as the one
                      // possible signal.
                      b.moteur.structure.last_break = BreakDirection::Bullish;
                  },
                  100.5, "Buy", "⚡ [DUR IZORU BOS] Cassure de Structure Haussière (BOS Bullish)"},
        CasEntree{"cassure_baissiere",
                  aucun,
                  [](Banc& b) {
                      emas_serrees_baisse(b);
                      b.moteur.structure.last_break = BreakDirection::Bearish;
                  },
                  100.5, "Sell", "Cassure de Structure Baissière (BOS Bearish)"},
        // Trend gate.
        CasEntree{"tendance_baissiere_bloque_l_achat", aucun,
                  [](Banc& b) {
                      emas_hausse(b);
                      // Set by hand after the EMAs. The tick that follows is the engine's first,
                      // so it closes no candle that would recompute the trend.
                      b.moteur.trend.direction = M1Trend::Bearish;
                  },
                  100.5, "", nullptr},
        CasEntree{"tendance_baissiere_filtre_eteint", [](SmcBlitzConfig& c) { c.trend_filter_m1_enabled = false; },
                  [](Banc& b) {
                      emas_hausse(b);
                      b.moteur.trend.direction = M1Trend::Bearish;
                  },
                  100.5, "Buy", nullptr},
        CasEntree{"tendance_haussiere_bloque_la_vente", aucun,
                  [](Banc& b) {
                      emas_baisse(b);
                      b.moteur.trend.direction = M1Trend::Bullish;
                  },
                  99.5, "", nullptr},
        // RSI gate: 45 is below the BUY band, 55 above the SELL band.
        CasEntree{"rsi_45_bloque_l_achat", aucun,
                  [](Banc& b) {
                      emas_hausse(b);
                      // The price passed here must equal the bid of the case; with another price
                      // the last change, and so the RSI, would differ.
                      fixer_rsi(b.moteur, 100.5, rsi_45);
                  },
                  100.5, "", nullptr},
        CasEntree{"rsi_45_filtre_eteint", [](SmcBlitzConfig& c) { c.rsi_filter_enabled = false; },
                  [](Banc& b) {
                      emas_hausse(b);
                      fixer_rsi(b.moteur, 100.5, rsi_45);
                  },
                  100.5, "Buy", nullptr},
        CasEntree{"rsi_55_bloque_la_vente", aucun,
                  [](Banc& b) {
                      emas_baisse(b);
                      fixer_rsi(b.moteur, 99.5, rsi_55);
                  },
                  99.5, "", nullptr},
        CasEntree{"rsi_55_permet_l_achat", aucun,
                  [](Banc& b) {
                      emas_hausse(b);
                      fixer_rsi(b.moteur, 100.5, rsi_55);
                  },
                  100.5, "Buy", nullptr},
        // Anti-exhaustion: a newest closed candle with a long upper wick (range 1.3 ≥ 0.35 × 1.2, wick 85 %).
        CasEntree{"meche_de_rejet_bloque_l_achat", aucun,
                  [](Banc& b) {
                      emas_hausse(b);
                      // Upper wick 101.5 - 100.4 = 1.1 in a range of 1.3, about 85 %. No ATR was
                      // set, so the effective ATR of 1.2 applies and the smallest blocking range
                      // is 0.42.
                      b.moteur.structure.candles.push_back(Candle{minute0 - 60, 100.3, 101.5, 100.2, 100.4, std::nullopt});
                  },
                  100.5, "", nullptr},
        CasEntree{"meche_de_rejet_filtre_eteint", [](SmcBlitzConfig& c) { c.anti_exhaustion_enabled = false; },
                  [](Banc& b) {
                      emas_hausse(b);
                      // The same candle as in the case above, so the switch alone explains the
                      // different outcome.
                      b.moteur.structure.candles.push_back(Candle{minute0 - 60, 100.3, 101.5, 100.2, 100.4, std::nullopt});
                  },
                  100.5, "Buy", nullptr}),
    [](const auto& info) { return std::string(info.param.nom); });

// A break that finds the EMAs against it is kept for a later tick; the BUY it finally gives clears
// it, so one break cannot open two baskets.
TEST(SignauxDEntree, ABullishBreakWaitsForTheEmasAndIsUsedOnce) {
    Banc b;
    emas_serrees_baisse(b);
    b.moteur.structure.last_break = BreakDirection::Bullish;
    EXPECT_EQ(genre(b.moteur.on_tick(statut(100.5))), "");
    EXPECT_EQ(b.moteur.structure.last_break, BreakDirection::Bullish);

    emas_serrees_hausse(b);
    EXPECT_EQ(genre(b.moteur.on_tick(statut(100.5))), "Buy");
    EXPECT_FALSE(b.moteur.structure.last_break);
}

TEST(SignauxDEntree, AnOpeningOrderCarriesLotMagicAndStopsFromTheBid) {
    Banc b;
    // The stored ATR of 0.5 is raised to 1.2 before the distances are taken: 1.2 × 1.2 = 1.44
    // below the bid and 3 × 1.2 = 3.6 above it, so 98.56 and 103.6.
    b.fixer_atr(0.5);  // effective ATR 1.2: stop 1.44, target 3.6
    b.fixer_emas(100.5, 99.5);
    const auto ordre = b.moteur.on_tick(statut(100.0));
    ASSERT_TRUE(ordre);
    // get_if gives null for another kind of order, so the assertion below can stop the test and
    // print the order received instead of throwing.
    const auto* achat = std::get_if<OrdreBuy>(&*ordre);
    ASSERT_NE(achat, nullptr) << forme_debug_ordre(*ordre);
    EXPECT_DOUBLE_EQ(achat->lot, 0.3);
    EXPECT_EQ(achat->magic, 55555u);
    EXPECT_NEAR(achat->sl, 98.56, 1e-9);
    EXPECT_NEAR(achat->tp, 103.6, 1e-9);
    // The stops are measured from the bid of 100.0, but the reference for later reinforcements is
    // the price a BUY pays.
    EXPECT_DOUBLE_EQ(b.moteur.reference_price, 100.1);  // the ask
    EXPECT_EQ(b.moteur.side, strategies::commun::Cote::achat);
}

// The first flag opens the BUY side, the second the SELL side. A neutral trend opens both, and a
// switched-off filter ignores the direction.
TEST(PortesDEntree, TrendGate) {
    EXPECT_EQ(porte_tendance(true, M1Trend::Bullish), (Portes{true, false}));
    EXPECT_EQ(porte_tendance(true, M1Trend::Bearish), (Portes{false, true}));
    EXPECT_EQ(porte_tendance(true, M1Trend::Neutral), (Portes{true, true}));
    EXPECT_EQ(porte_tendance(false, M1Trend::Bearish), (Portes{true, true}));
}

struct CasRsi {
    // No value and NaN are treated in opposite ways: a missing RSI opens both sides, a NaN closes
    // both.
    std::optional<double> rsi;
    bool filtre;
    Portes portes;
};

class PorteRsi : public ::testing::TestWithParam<CasRsi> {};

TEST_P(PorteRsi, BandsOfBothSides) {
    EXPECT_EQ(porte_rsi(GetParam().filtre, GetParam().rsi), GetParam().portes)
        << GetParam().rsi.value_or(-1.0) << (GetParam().filtre ? " filtre" : "");
}

// BUY is open from 46 to 64 and SELL from 36 to 54, ends included, so both are open between 46 and
// 54. 54.1 leaves BUY alone, 45.9 leaves SELL alone, and beyond 36 or 64 neither is open. With the
// filter off even 80 opens both.
INSTANTIATE_TEST_SUITE_P(Cas, PorteRsi,
                         ::testing::Values(CasRsi{35.9, true, {false, false}}, CasRsi{36.0, true, {false, true}},
                                           CasRsi{45.9, true, {false, true}}, CasRsi{46.0, true, {true, true}},
                                           CasRsi{54.0, true, {true, true}}, CasRsi{54.1, true, {true, false}},
                                           CasRsi{64.0, true, {true, false}}, CasRsi{64.1, true, {false, false}},
                                           CasRsi{nan, true, {false, false}}, CasRsi{std::nullopt, true, {true, true}},
                                           CasRsi{80.0, false, {true, true}}));

// --- Pauses ----------------------------------------------------------------------------------

TEST(PausesDuMoteur, NoNewBasketForThreeSecondsAfterAnOrderOrAClose) {
    Banc b;
    emas_hausse(b);
    ASSERT_EQ(genre(b.tick(statut(100.5))), "Buy");
    // Its fill not shown yet: still no position, and past the 3 s pause the entry still counts as on its
    // way, a fill shown 12 s late included.
    for (auto pas : {2900ms, 100ms, 1999ms, 7001ms}) {
        // The steps add up to 2.9 s, 3.0 s, 4.999 s and 12 s after the order. The first falls in
        // the pause; the others are held by the entry still counted as on its way.
        b.horloge.avancer(pas);
        // Each tick pulls the EMAs towards the price, so they are set again before every check.
        // Otherwise a missing order could come from a lost signal and not from the pause.
        emas_hausse(b);
        EXPECT_EQ(genre(b.tick(statut(100.5))), "");
    }

    // A basket seen closed by the EA holds the next one back for 3 s from that status.
    b.horloge.avancer(10s);
    // From here the engine is called directly, without the count of entries on their way, so the
    // pause after a close is tested alone. This status shows an open basket whose disappearance
    // the next one reveals.
    ASSERT_EQ(genre(b.moteur.on_tick(statut(100.5, 0.0, 1, "BUY", 100.6))), "");
    b.horloge.avancer(1s);
    emas_hausse(b);
    // The first status without a position starts the 3 s. The checks at 2.999 s and 3.000 s after
    // it show that the pause ends at exactly three seconds.
    EXPECT_EQ(genre(b.moteur.on_tick(statut(100.5))), "");
    b.horloge.avancer(2999ms);
    emas_hausse(b);
    EXPECT_EQ(genre(b.moteur.on_tick(statut(100.5))), "");
    b.horloge.avancer(1ms);
    emas_hausse(b);
    EXPECT_EQ(genre(b.moteur.on_tick(statut(100.5))), "Buy");
}

// --- Adaptive DCA ----------------------------------------------------------------------------

struct CasDcaRegime {
    const char* nom;
    // The ratio of 2.0 to this value picks the regime: 4.0 gives 0.5 (Low), 2.0 gives 1 (Normal),
    // 1.0 gives 2 (High) and 0.5 gives 4 (Explosive).
    double moyenne_historique;  // ATR 2.0 against it sets the regime
    const char* cote;
    double ecart;  // against the basket, from its reference 100
    bool renforce;
};

class DcaParRegime : public ::testing::TestWithParam<CasDcaRegime> {};

// ATR 2.0; steps Low 1.5, Normal 2.0, High 2.6, Explosive 3.2; one position: thresholds 0.85 × step.
TEST_P(DcaParRegime, SpacingFollowsTheVolatilityRegime) {
    const auto& c = GetParam();
    Banc b;
    b.fixer_atr(2.0, c.moyenne_historique);
    const bool achat = std::string(c.cote) == "BUY";
    const double bid = achat ? 100.0 - c.ecart : 100.0 + c.ecart;
    ::commun::journal::CaptureJournal capture;
    // A loss of 1.0 stays clear of both the profit exits and the hard stop at -5.0, so the spacing
    // alone decides.
    const auto ordre = b.moteur.on_tick(statut(bid, -1.0, 1, c.cote, 100.0));
    if (!c.renforce) {
        EXPECT_EQ(genre(ordre), "");
        return;
    }
    ASSERT_EQ(genre(ordre), achat ? "Buy" : "Sell");
    // The reference moves to the price of the new order, the ask for a BUY and the bid for a SELL,
    // so the next spacing is measured from the latest entry.
    EXPECT_DOUBLE_EQ(b.moteur.reference_price, achat ? bid + 0.1 : bid);
    EXPECT_TRUE(capture.contient(achat ? "🎯 [DUR IZORU DCA BUY] Creux validé" : "🎯 [DUR IZORU DCA SELL] Pic validé"));
    EXPECT_TRUE(capture.contient("Ouverture Position 2/8"));
}

// The thresholds are 1.275, 1.7, 2.21 and 2.72, and each regime has one distance on either side:
// in the calm one 1.30 reinforces and 1.25 does not. The High cases use a SELL to cover the rising
// side as well.
INSTANTIATE_TEST_SUITE_P(Cas, DcaParRegime,
                         ::testing::Values(CasDcaRegime{"calme_au_dela", 4.0, "BUY", 1.30, true},
                                           CasDcaRegime{"calme_en_deca", 4.0, "BUY", 1.25, false},
                                           CasDcaRegime{"normal_au_dela", 2.0, "BUY", 1.75, true},
                                           CasDcaRegime{"normal_en_deca", 2.0, "BUY", 1.65, false},
                                           CasDcaRegime{"agite_au_dela", 1.0, "SELL", 2.25, true},
                                           CasDcaRegime{"agite_en_deca", 1.0, "SELL", 2.15, false},
                                           CasDcaRegime{"explosif_au_dela", 0.5, "BUY", 2.75, true},
                                           CasDcaRegime{"explosif_en_deca", 0.5, "BUY", 2.70, false}),
                         [](const auto& info) { return std::string(info.param.nom); });

TEST(DcaAdaptatif, ThreeSecondsBetweenTwoReinforcements) {
    Banc b;
    b.fixer_atr(2.0);  // Normal, step 2.0: 1.7 for 1–2 positions, 2.2 for 3–4
    // A dip of 2.0 passes the 1.7 needed with one position. The reference becomes 98.0 + 0.1, and
    // later dips count from there and no longer from 100.0.
    ASSERT_EQ(genre(b.moteur.on_tick(statut(98.0, -1.0, 1, "BUY", 100.0))), "Buy");
    ASSERT_DOUBLE_EQ(b.moteur.reference_price, 98.1);
    // Two positions now, 2 below the new reference: deep enough, but too soon.
    b.horloge.avancer(2999ms);
    EXPECT_EQ(genre(b.moteur.on_tick(statut(96.1, -2.0, 2, "BUY", 100.0))), "");
    b.horloge.avancer(1ms);
    // The dip is 98.1 - 96.1 = 2.0, the same as on the refused tick one millisecond earlier, so
    // the elapsed time alone makes the difference.
    EXPECT_EQ(genre(b.moteur.on_tick(statut(96.1, -2.0, 2, "BUY", 100.0))), "Buy");
    EXPECT_DOUBLE_EQ(b.moteur.reference_price, 96.2) << "the EA's open price no longer takes over";
}

TEST(DcaAdaptatif, SwitchedOffTheBasketOnlyExits) {
    SmcBlitzConfig c = SmcBlitzConfig::defaut();
    // The dip used below is 10 against a threshold of 1.7, so it is this switch that withholds the
    // order.
    c.dca_enabled = false;
    Banc b(c);
    b.fixer_atr(2.0);
    EXPECT_EQ(genre(b.moteur.on_tick(statut(90.0, -1.0, 1, "BUY", 100.0))), "");
}

// Once a close is decided, the basket the EA still shows is neither reinforced nor closed on every
// status: a reinforcement would grow it and could replace the CLOSE_ALL before the EA has taken it. The
// CLOSE_ALL goes out again every 3 s, with a WARN.
TEST(DcaAdaptatif, NothingButTheResentCloseWhileTheCloseIsPending) {
    Banc b;
    b.fixer_atr(2.0);  // Normal: threshold 1.7 for two positions
    ::commun::journal::CaptureJournal capture;
    // A profit of 0.25 passes the target of 0.20 for two positions at ATR 2.0; this is the close
    // that the rest of the test keeps pending.
    ASSERT_EQ(genre(b.moteur.on_tick(statut(100.0, 0.25, 2, "BUY", 100.0))), "CloseAll");
    // The EA has not closed yet; the price fell well below the reference, then past the hard stop.
    for (auto pas : {1000ms, 1999ms}) {
        // Checks 1 s and 2.999 s after the close. The price is 3 below the reference, enough to
        // reinforce if no close were pending.
        b.horloge.avancer(pas);
        EXPECT_EQ(genre(b.moteur.on_tick(statut(97.0, -1.0, 2, "BUY", 100.0))), "");
    }
    // The loss has now reached the hard stop, yet a pending close holds back a second one too
    // until the 3 s are over.
    EXPECT_EQ(genre(b.moteur.on_tick(statut(95.0, -5.0, 2, "BUY", 100.0))), "");
    EXPECT_FALSE(capture.contient("Nouvel envoi de CLOSE_ALL"));
    b.horloge.avancer(1ms);
    const auto renvoi = b.moteur.on_tick(statut(95.0, -5.0, 2, "BUY", 100.0));
    ASSERT_EQ(genre(renvoi), "CloseAll");
    // Marks the order as a repeat of a close already decided, as opposed to a new decision.
    EXPECT_TRUE(std::get<OrdreCloseAll>(*renvoi).renvoi);
    EXPECT_TRUE(capture.contient(
        "⚠️ [DUR IZORU CORE] CLOSE_ALL sans effet : 2 position(s) encore ouverte(s) 3.0s après le premier envoi. Nouvel envoi "
        "de CLOSE_ALL."));
    b.horloge.avancer(100ms);
    // The basket is still past the hard stop, but the repeat has restarted the 3 s wait, so
    // nothing is sent 0.1 s later.
    EXPECT_EQ(genre(b.moteur.on_tick(statut(95.0, -5.0, 2, "BUY", 100.0))), "");
    // Basket gone, a new one reinforces again.
    b.horloge.avancer(3s);
    // A status without positions ends the pending close. After the 3 s pause that follows, a new
    // basket 2.0 below its reference reinforces normally, which shows that no state of the old
    // close remains.
    EXPECT_EQ(genre(b.moteur.on_tick(statut(97.0, 0.0, 0))), "");
    b.horloge.avancer(3s);
    EXPECT_EQ(genre(b.moteur.on_tick(statut(97.0, -1.0, 1, "BUY", 99.0))), "Buy");
}

// A reinforcement the EA has not shown yet counts in the basket cap.
TEST(DcaAdaptatif, AReinforcementOnItsWayCountsInTheCap) {
    SmcBlitzConfig c = SmcBlitzConfig::defaut();
    c.max_basket_size = 2;
    Banc b(c);
    b.fixer_atr(2.0);
    // Sent through tick so that the order is counted: one position shown plus one on its way
    // already makes the cap of 2.
    ASSERT_EQ(genre(b.tick(statut(98.0, -1.0, 1, "BUY", 100.0))), "Buy");
    // The status lags: one position still, the price deeper, the 3 s pause over.
    for (auto pas : {3000ms, 1900ms, 7000ms}) {
        // Checks 3.0 s, 4.9 s and 11.9 s after the order. The dip from 98.1 to 94.0 is far past
        // the threshold, so the cap is what refuses.
        b.horloge.avancer(pas);
        EXPECT_EQ(genre(b.tick(statut(94.0, -3.0, 1, "BUY", 100.0))), "");
    }
}

// The hard stop is tested before any reinforcement: a basket past its risk limit is cut.
struct CasCoupure {
    const char* nom;
    double profit;
    const char* ordre;
};

class CoupureAvantDca : public ::testing::TestWithParam<CasCoupure> {};

TEST_P(CoupureAvantDca, ADeepBasketIsCutNotGrown) {
    Banc b;
    b.fixer_atr(2.0);
    ::commun::journal::CaptureJournal capture;
    // The price is 10 below the reference, so a reinforcement is due in all the cases and the
    // profit decides whether the basket is cut first.
    EXPECT_EQ(genre(b.moteur.on_tick(statut(90.0, GetParam().profit, 1, "BUY", 100.0))), GetParam().ordre);
    EXPECT_EQ(capture.contient("🛑 [DUR IZORU RISQUE MAX] Seuil de risque atteint"),
              std::string(GetParam().ordre) == "CloseAll");
}

// The limit is inclusive: -5.0 already cuts, while -4.9 still lets the basket grow.
INSTANTIATE_TEST_SUITE_P(Cas, CoupureAvantDca,
                         ::testing::Values(CasCoupure{"au_dela_du_risque", -6.0, "CloseAll"},
                                           CasCoupure{"a_la_limite", -5.0, "CloseAll"},
                                           CasCoupure{"en_deca", -4.9, "Buy"}),
                         [](const auto& info) { return std::string(info.param.nom); });

// --- Quick exit and floor --------------------------------------------------------------------

struct CasSortieRapide {
    const char* nom;
    std::int32_t positions;
    double atr;
    double profit;
    bool sort;
};

class SortieRapide : public ::testing::TestWithParam<CasSortieRapide> {};

TEST_P(SortieRapide, TargetOfOneAndOfSeveralPositions) {
    const auto& c = GetParam();
    Banc b;
    b.fixer_atr(c.atr);
    ::commun::journal::CaptureJournal capture;
    // The status carries neither side nor open price, so the number of positions, the profit and
    // the ATR are what the exit has to work with.
    EXPECT_EQ(genre(b.moteur.on_tick(statut(100.0, c.profit, c.positions))), c.sort ? "CloseAll" : "");
    EXPECT_EQ(capture.contient("💎 [DUR IZORU QUICK-EXIT]"), c.sort);
}

// Each target is tested at its value and one cent below. One position needs 0.70 at ATR 2, but at
// ATR 4 the target stops at 0.80 and does not double. Several positions settle for less: 0.20 at
// ATR 2 and 0.12 at ATR 0.5.
INSTANTIATE_TEST_SUITE_P(
    Cas, SortieRapide,
    ::testing::Values(CasSortieRapide{"une_position_atr_2", 1, 2.0, 0.70, true},
                      CasSortieRapide{"une_position_atr_2_en_deca", 1, 2.0, 0.69, false},
                      CasSortieRapide{"une_position_plafond", 1, 4.0, 0.80, true},
                      CasSortieRapide{"une_position_plafond_en_deca", 1, 4.0, 0.79, false},
                      CasSortieRapide{"deux_positions_atr_2", 2, 2.0, 0.20, true},
                      CasSortieRapide{"deux_positions_atr_2_en_deca", 2, 2.0, 0.19, false},
                      CasSortieRapide{"trois_positions_plancher", 3, 0.5, 0.12, true},
                      CasSortieRapide{"trois_positions_plancher_en_deca", 3, 0.5, 0.11, false}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(SortieRapide, TheLineTellsThePositionsProfitAndTarget) {
    Banc b;
    b.fixer_atr(2.0);
    ::commun::journal::CaptureJournal capture;
    ASSERT_EQ(genre(b.moteur.on_tick(statut(100.0, 0.25, 2))), "CloseAll");
    EXPECT_TRUE(capture.contient(
        "💎 [DUR IZORU QUICK-EXIT] Panier (2 ordres) en Profit (+0.25$ >= Target +0.20$) ! Encaissement Total CLOSE_ALL"));
}

struct CasPlancherMoteur {
    const char* nom;
    double max_profit_usd;
    // Successive profits of one basket, in order. Each but the last must give no order, since the
    // floor depends on the peak reached on the way.
    std::vector<double> profits;
    const char* dernier_ordre;
    const char* evenement;
};

class PlancherDuMoteur : public ::testing::TestWithParam<CasPlancherMoteur> {};

// One position, ATR 2 (quick exit at 0.7); base 0.18 (the default minimum profit 0.1).
TEST_P(PlancherDuMoteur, EachDecisionOfTheFloor) {
    const auto& c = GetParam();
    SmcBlitzConfig config = SmcBlitzConfig::defaut();
    // Lowered to 0.5 for the take-profit case, because the quick exit at 0.7 would otherwise close
    // the basket before the maximum profit is reached.
    config.max_profit_usd = c.max_profit_usd;
    Banc b(config);
    b.fixer_atr(2.0);
    ::commun::journal::CaptureJournal capture;
    std::optional<BlitzOrder> ordre;
    for (std::size_t i = 0; i < c.profits.size(); ++i) {
        ordre = b.moteur.on_tick(statut(100.0, c.profits[i], 1));
        if (i + 1 < c.profits.size()) {
            // An early order stops the case here; going on would test the state after a close and
            // not the last decision.
            ASSERT_EQ(genre(ordre), "") << "profit " << c.profits[i];
        }
    }
    EXPECT_EQ(genre(ordre), c.dernier_ordre);
    if (c.evenement) {
        EXPECT_TRUE(capture.contient(c.evenement)) << c.evenement;
    }
    if (ordre) {
        EXPECT_DOUBLE_EQ(b.moteur.floor.peak, 0.0) << "a close resets the floor";
        // A floor at or below sans_plancher stands for no floor, so the next basket does not
        // inherit the level of this one.
        EXPECT_LE(b.moteur.floor.floor, sans_plancher);
    }
}

// A peak of 0.25 falling to 0.14 is a retreat of 0.11 and closes. A peak of 0.30 passes the first
// tier, 1.6 × 0.18 = 0.288, and sets a floor of 0.85 × 0.18 = 0.153, logged as 0.15; 0.22 holds,
// then 0.05 falls under it and the line names the floor, not the retreat.
INSTANTIATE_TEST_SUITE_P(
    Cas, PlancherDuMoteur,
    ::testing::Values(
        CasPlancherMoteur{"tenir", 1.2, {0.10, 0.15}, "", nullptr},
        CasPlancherMoteur{"repli_du_sommet", 1.2, {0.25, 0.14}, "CloseAll",
                          "🔒 [DUR IZORU STEP-TRAILING] Repli sommet détecté (Pic=0.25$, Actuel=0.14$, Recul=0.11$) "
                          "(Pic=0.25$, Encaissé=+0.14$) ! Clôture de profit sécurisée CLOSE_ALL"},
        CasPlancherMoteur{"plancher_casse", 1.2, {0.30, 0.22, 0.05}, "CloseAll", "Plancher sécurisé touché (0.05$ < 0.15$)"},
        CasPlancherMoteur{"take_profit", 0.5, {0.3, 0.5}, "CloseAll",
                          "💎 [DUR IZORU TAKE PROFIT MAX] Objectif Ultime atteint (+0.50$) ! Encaissement plein pot CLOSE_ALL"},
        CasPlancherMoteur{"coupure", 1.2, {-1.0, -5.0}, "CloseAll",
                          "🛑 [DUR IZORU RISQUE MAX] Seuil de risque atteint (-5.00$ <= -5.00$) ! Coupure de sécurité CLOSE_ALL"}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(PanierOuvert, SideAndReferenceFromTheEa) {
    Banc b;
    b.fixer_atr(2.0);
    // The rise from 99.0 to 100.0 is less than the 1.7 needed, so no reinforcement replaces the
    // reference being checked.
    b.moteur.on_tick(statut(100.0, 0.0, 1, "SELL", 99.0));
    EXPECT_EQ(b.moteur.side, strategies::commun::Cote::vente);
    EXPECT_DOUBLE_EQ(b.moteur.reference_price, 99.0);
    b.moteur.on_tick(statut(100.0, 0.0, 2, "buy", 98.0));  // lower case: side kept; two positions: reference kept
    EXPECT_EQ(b.moteur.side, strategies::commun::Cote::vente);
    EXPECT_DOUBLE_EQ(b.moteur.reference_price, 99.0);
}

TEST(PanierOuvert, AStatusWithoutPositionCountCountsItsTickets) {
    Banc b;
    b.fixer_atr(2.0);
    BlitzStatusPayload s = statut(100.0, 0.25);
    s.positions_total.reset();
    s.tickets = {11, 12};
    // A single position would need 0.70 at this ATR, so the close itself shows that both tickets
    // were counted.
    EXPECT_EQ(genre(b.moteur.on_tick(s)), "CloseAll");  // 0.25 >= 0.2, the target of two positions
    EXPECT_EQ(b.moteur.last_positions, 2);
}

// --- Candles from the ticks --------------------------------------------------------------------

TEST(BougiesDesTicks, ANewMinuteClosesTheCandleBeforeTheEmasTakeThePrice) {
    Banc b;
    // Three ticks in one minute give an open of 100.0, a high of 101.0, a low of 99.5 and a close
    // of 99.5. Nothing is stored until a tick of a later minute arrives, even at second 59.
    b.moteur.on_tick(statut(100.0, 0.0, 0, std::nullopt, std::nullopt, minute0 + 1));
    b.moteur.on_tick(statut(101.0, 0.0, 0, std::nullopt, std::nullopt, minute0 + 20));
    b.moteur.on_tick(statut(99.5, 0.0, 0, std::nullopt, std::nullopt, minute0 + 59));
    EXPECT_TRUE(b.moteur.structure.candles.empty());
    const double e8_avant = *b.moteur.ema8.value;
    b.moteur.on_tick(statut(102.0, 0.0, 0, std::nullopt, std::nullopt, minute0 + 60));
    ASSERT_EQ(b.moteur.structure.candles.size(), 1u);
    const Candle& c = b.moteur.structure.candles.back();
    EXPECT_EQ(c.timestamp, minute0);
    EXPECT_DOUBLE_EQ(c.open, 100.0);
    EXPECT_DOUBLE_EQ(c.high, 101.0);
    EXPECT_DOUBLE_EQ(c.low, 99.5);
    EXPECT_DOUBLE_EQ(c.close, 99.5);
    // With no earlier close to compare with, the true range is the candle's own range: 101.0 -
    // 99.5.
    EXPECT_DOUBLE_EQ(b.moteur.atr.value, 1.5);
    ASSERT_EQ(b.moteur.rsi.closes.size(), 1u);
    const double a = 2.0 / 9.0;
    // EMA 8 first takes the close of 99.5 with weight 2 / (8 + 1), then the new price of 102.0. An
    // EMA depends on the order of its inputs, so the opposite order would give another value.
    const double apres_cloture = e8_avant + a * (99.5 - e8_avant);
    EXPECT_NEAR(*b.moteur.ema8.value, apres_cloture + a * (102.0 - apres_cloture), 1e-12);
    EXPECT_EQ(b.moteur.current_candle->timestamp, minute0 + 60);
}

// --- History ---------------------------------------------------------------------------------

std::vector<Candle> historique(std::size_t n, std::int64_t premiere = minute0 - 3600) {
    std::vector<Candle> v;
    for (std::size_t i = 0; i < n; ++i) {
        // Values depend on the index alone, so a longer series begins with the same candles as a
        // shorter one. The tests on growing files need that: with the same start, historique(45)
        // holds all of historique(40).
        const double o = 100.0 + std::sin(static_cast<double>(i) / 3.0) * 2.0;
        // Every third candle is green and the others red, which gives the RSI both gains and
        // losses; the high and low always enclose the body.
        const double c = o + ((i % 3 == 0) ? 0.6 : -0.4);
        v.push_back(Candle{premiere + 60 * static_cast<std::int64_t>(i), o, std::max(o, c) + 0.3, std::min(o, c) - 0.2,
                           c, std::nullopt});
    }
    return v;
}

void attendre_meme_etat(const BlitzEngine& a, const BlitzEngine& b) {
    // Mostly exact comparisons, since both engines should have run the same operations on the same
    // closes. Gaps are compared by number only, and the candle still being built is left out.
    EXPECT_EQ(a.structure.candles, b.structure.candles);
    EXPECT_EQ(a.structure.gaps.size(), b.structure.gaps.size());
    EXPECT_EQ(a.structure.last_break, b.structure.last_break);
    EXPECT_EQ(a.atr.atr_history, b.atr.atr_history);
    EXPECT_EQ(a.atr.true_ranges, b.atr.true_ranges);
    EXPECT_DOUBLE_EQ(a.atr.value, b.atr.value);
    EXPECT_EQ(a.ema8.value, b.ema8.value);
    EXPECT_EQ(a.ema21.value, b.ema21.value);
    EXPECT_EQ(a.rsi.closes, b.rsi.closes);
    EXPECT_EQ(a.rsi.last, b.rsi.last);
    EXPECT_EQ(a.trend.value, b.trend.value);
    EXPECT_DOUBLE_EQ(a.trend.slope, b.trend.slope);
    EXPECT_EQ(a.trend.direction, b.trend.direction);
}

// Injecting must be repeatable: were the 40 candles taken twice, the closes and averages would
// differ from those of the engine fed once.
TEST(InjectionHistorique, TheSameFileLoadedAgainAddsNothing) {
    Banc une, deux;
    une.moteur.inject_history(historique(40));
    deux.moteur.inject_history(historique(40));
    deux.moteur.inject_history(historique(40));
    attendre_meme_etat(deux.moteur, une.moteur);
    EXPECT_EQ(deux.moteur.bougies_m1(), 40u);
}

TEST(InjectionHistorique, AGrownFileAddsOnlyItsNewMinutes) {
    Banc d_un_coup, en_deux_fois;
    d_un_coup.moteur.inject_history(historique(45));
    std::vector<Candle> debut = historique(40);
    en_deux_fois.moteur.inject_history(debut);
    // The second file repeats the first 40 minutes and adds five; feeding it must end in the state
    // of a single load of 45.
    en_deux_fois.moteur.inject_history(historique(45));
    attendre_meme_etat(en_deux_fois.moteur, d_un_coup.moteur);
}

TEST(InjectionHistorique, MinutesTheTicksHoldAreNotTakenAgain) {
    Banc b;
    const std::vector<Candle> h = historique(20, minute0 - 20 * 60);  // up to the minute before minute0
    b.moteur.inject_history(h);
    // The ticks close minute0 and build minute0 + 60.
    b.moteur.on_tick(statut(100.0, 0.0, 0, std::nullopt, std::nullopt, minute0 + 5));
    // This tick belongs to the next minute, so it closes minute0 and brings the 20 injected
    // candles to 21.
    b.moteur.on_tick(statut(100.2, 0.0, 0, std::nullopt, std::nullopt, minute0 + 65));
    ASSERT_EQ(b.moteur.bougies_m1(), 21u);
    // The EA's next export holds minute0 and the minute being built: neither goes in again.
    std::vector<Candle> suite = historique(22, minute0 - 20 * 60);
    // The 22 candles run to minute0 + 60. That last one is still being built from ticks, and
    // taking it from the file would count its close twice once the minute ends.
    b.moteur.inject_history(suite);
    EXPECT_EQ(b.moteur.bougies_m1(), 21u);
    EXPECT_EQ(b.moteur.structure.candles.back().timestamp, minute0);
    EXPECT_EQ(b.moteur.rsi.closes.size(), 21u);
}

TEST(InjectionHistorique, AHistoryArrivingAfterTheFirstTicksIsTakenWhole) {
    Banc b;
    // One tick starts a candle without closing it, so the stored list is empty and all 30 minutes,
    // which end just before minute0, fit in front of it.
    b.moteur.on_tick(statut(100.0, 0.0, 0, std::nullopt, std::nullopt, minute0 + 5));
    b.moteur.inject_history(historique(30, minute0 - 30 * 60));
    EXPECT_EQ(b.moteur.bougies_m1(), 30u);
    EXPECT_TRUE(b.moteur.trend.value);
}

// A tick closed a candle before the first history came: the history is taken up to that candle and
// the indicators are those of the history followed by the candles the ticks closed.
TEST(InjectionHistorique, AFirstHistoryAfterAClosedTickCandleRebuildsTheIndicators) {
    Banc b;
    b.moteur.on_tick(statut(100.0, 0.0, 0, std::nullopt, std::nullopt, minute0 + 5));
    b.moteur.on_tick(statut(100.2, 0.0, 0, std::nullopt, std::nullopt, minute0 + 65));
    ASSERT_EQ(b.moteur.bougies_m1(), 1u);
    EXPECT_FALSE(b.moteur.historique_injecte());
    // 60 minutes up to the one being built: minute0 and minute0 + 60 are the ticks' own.
    b.moteur.inject_history(historique(60, minute0 - 58 * 60));
    EXPECT_TRUE(b.moteur.historique_injecte());
    EXPECT_EQ(b.moteur.bougies_m1(), 59u);
    // The ticks' version of minute0 is kept, not the file's. A single tick fell in that minute, so
    // its four prices are all 100.0.
    EXPECT_EQ(b.moteur.structure.candles.back(), (Candle{minute0, 100.0, 100.0, 100.0, 100.0, std::nullopt}));

    Banc reference;
    std::vector<Candle> attendu = historique(58, minute0 - 58 * 60);
    attendu.push_back(Candle{minute0, 100.0, 100.0, 100.0, 100.0, std::nullopt});
    reference.moteur.inject_history(attendu);
    // Equal to an engine that received the candles in time order, so the live prices the EMAs had
    // taken before the history leave no trace.
    attendre_meme_etat(b.moteur, reference.moteur);
    EXPECT_TRUE(b.moteur.trend.value);

    // A history without candles is no history: the EA is still to be asked.
    Banc vide;
    vide.moteur.inject_history({});
    EXPECT_FALSE(vide.moteur.historique_injecte());
}

TEST(InjectionHistorique, TrendEmaFromTheCloses) {
    Banc un;
    // The first close becomes the trend average itself. There is no earlier value to measure a
    // slope from, so the direction stays neutral.
    un.moteur.inject_history({Candle{minute0, 100, 101, 99, 100, std::nullopt}});
    EXPECT_DOUBLE_EQ(un.moteur.trend.value.value_or(0.0), 100.0);
    EXPECT_EQ(un.moteur.trend.direction, M1Trend::Neutral);

    Banc deux;
    deux.moteur.inject_history({Candle{minute0, 100, 101, 99, 100, std::nullopt},
                                Candle{minute0 + 60, 100, 102.5, 99.5, 102, std::nullopt}});
    // The weight is 2 / 51 and the second close is 2 above the average, so it rises by 4 / 51,
    // about 0.078. The slope is that same rise.
    EXPECT_NEAR(deux.moteur.trend.value.value_or(0.0), 100.0 + 4.0 / 51.0, 1e-12);
    EXPECT_NEAR(deux.moteur.trend.slope, 4.0 / 51.0, 1e-12);
    EXPECT_EQ(deux.moteur.trend.direction, M1Trend::Bullish);
}

TEST(InjectionHistorique, ALongHistoryKeepsItsClosesButOnlyTheWindowOfCandles) {
    SmcBlitzConfig c = SmcBlitzConfig::defaut();
    // Limits the candle window but not the indicators: all 1000 closes stay for the RSI, while the
    // ATR history keeps 50 values.
    c.max_history_len = 300;
    Banc b(c);
    b.moteur.inject_history(historique(1000, minute0 - 1000 * 60));
    EXPECT_EQ(b.moteur.rsi.closes.size(), 1000u);
    EXPECT_EQ(b.moteur.bougies_m1(), 300u);
    EXPECT_EQ(b.moteur.atr.atr_history.size(), 50u);
}

TEST(InjectionHistorique, AnEmptyFirstHistoryStillLogsAndLeavesNoRsi) {
    SmcBlitzConfig c = SmcBlitzConfig::defaut();
    c.dca_enabled = false;
    Banc b(c);
    ::commun::journal::CaptureJournal capture;
    // With nothing injected the line shows an ATR of 0.000 in the Low regime and an RSI of 50.0.
    // That 50.0 is for display, as the stored RSI is still empty.
    b.moteur.inject_history({});
    EXPECT_TRUE(capture.contient("📦 [DUR IZORU CORE] Injection de 0 bougies M1 dans les matrices d'indicateurs..."));
    EXPECT_TRUE(capture.contient(
        "✅ [DUR IZORU CORE] Matrices armées : ATR(14)=0.000 (Low) | Tendance M1=🟡 Neutre / Range | Micro-EMA=↔ Neutre | "
        "RSI=50.0 | DCA Dynamique=OFF"));
    EXPECT_FALSE(b.moteur.rsi.last);
    EXPECT_FALSE(b.moteur.trend.value);
}

TEST(ConstructionDuMoteur, LogsItsMagicAndLetsTheFirstTickTrade) {
    ::commun::journal::CaptureJournal capture;
    // Built after the capture, unlike in most tests here, because the line to be checked is logged
    // by the constructor.
    Banc b;
    EXPECT_TRUE(capture.contient(
        "🚀 [DUR IZORU CORE] Initialisation Moteur HFT Pur avec Quick-Exit & DCA Dynamique (Magic=55555)"));
    EXPECT_EQ(b.moteur.structure.max_candles, 500u);
    EXPECT_FALSE(b.moteur.config.structural_cut_enabled);
}

TEST(FormeDebugOrdre, AsTheOrderLineShowsIt) {
    // Whole numbers keep a decimal, as in 1.0 and 101.0 below, while the magic, an integer, has
    // none. An order without printed fields is its bare name, on which genre relies.
    EXPECT_EQ(forme_debug_ordre(OrdreBuy{0.3, 98.5, 103.75, 55555}), "Buy { lot: 0.3, sl: 98.5, tp: 103.75, magic: 55555 }");
    EXPECT_EQ(forme_debug_ordre(OrdreSell{1.0, 101.0, 97.0, 7}), "Sell { lot: 1.0, sl: 101.0, tp: 97.0, magic: 7 }");
    EXPECT_EQ(forme_debug_ordre(OrdreCloseAll{}), "CloseAll");
    EXPECT_EQ(forme_debug_ordre(OrdreCloseTicket{7}), "CloseTicket(7)");
    EXPECT_EQ(forme_debug_ordre(OrdreBreakeven{7, 1.5}), "Breakeven { position_id: 7, trigger: 1.5 }");
}

}  // namespace
}  // namespace strategies::smc_blitz_scalper::core
