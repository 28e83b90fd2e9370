#include "strategies/kavor_scalper/modes/scalper_brain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "banc_scalper.hpp"
#include "commun/journal/capture_journal.hpp"
#include "strategies/kavor_scalper/core/indicateurs.hpp"
#include "strategies/kavor_scalper/indicators/rsi.hpp"

namespace strategies::kavor_scalper::modes::scalper_brain {
namespace {

using namespace essai;

// The entry as the engine asks it: with the trading mode it read from the record.
std::optional<EntrySide> decider(const WaveState& vague, const core::MarketBuffers& marche, const KavorScalperConfig& config) {
    return decide_entry(vague, marche, config, risk::session_risk_manager::lire_mode_scalper(config.trading_mode));
}

constexpr std::int64_t t0 = 1'741'348'800;  // 12:00:00

// Rising 0.1 a minute, ranges 0.4: EMA 8 above EMA 21; a price of 2003.3 sits in the dip zone.
core::MarketBuffers marche_haussier(double milieu, std::size_t n = 40) {
    core::MarketBuffers m;
    m.load_histories({}, {}, bougies(n, t0, pente(2004.0 - 0.1 * static_cast<double>(n), 0.1), 0.4));
    m.push_status(statut(t0, 0, 0.0, milieu, milieu));
    return m;
}

core::MarketBuffers marche_baissier(double milieu) {
    core::MarketBuffers m;
    m.load_histories({}, {}, bougies(40, t0, pente(2000.0, -0.1), 0.4));
    m.push_status(statut(t0, 0, 0.0, milieu, milieu));
    return m;
}

KavorScalperConfig rafale() {
    KavorScalperConfig c;
    c.trading_mode = "Mitraillette";
    return c;
}

TEST(CerveauRafale, BuysTheDipAndSellsTheRally) {
    ::commun::journal::CaptureJournal journal;
    EXPECT_EQ(decider(WaveState{}, marche_haussier(2003.3), rafale()), EntrySide::Buy);
    EXPECT_TRUE(journal.contient(" INFO kavor_trading::strategies::kavor_scalper::modes::scalper_brain: 🟢 [BRAIN BUY MICRO-DIP] "
                                 "Entrée Sniper sur repli EMA8="));
    EXPECT_EQ(decider(WaveState{}, marche_baissier(1996.7), rafale()), EntrySide::Sell);
    EXPECT_TRUE(journal.contient("🔴 [BRAIN SELL MICRO-RALLY] Entrée Sniper sur retracement EMA8="));
}

TEST(CerveauRafale, RefusesWithoutLoadOrWithFewerThan25Candles) {
    core::MarketBuffers non_charge;
    non_charge.push_status(statut(t0, 0, 0.0, 2003.3, 2003.3));
    EXPECT_EQ(decider(WaveState{}, non_charge, rafale()), std::nullopt);
    // 23 closed candles plus the forming one.
    EXPECT_EQ(decider(WaveState{}, marche_haussier(2003.3, 23), rafale()), std::nullopt);
    EXPECT_EQ(decider(WaveState{}, marche_haussier(2003.3, 24), rafale()), EntrySide::Buy);
}

// A sell's market is the buy's mirrored around 2000.
double miroir(EntrySide side, double prix) { return side == EntrySide::Buy ? prix : 4000.0 - prix; }
core::MarketBuffers marche_tendance(EntrySide side, double milieu_achat) {
    return side == EntrySide::Buy ? marche_haussier(milieu_achat) : marche_baissier(miroir(side, milieu_achat));
}

// A side and the line its case must log.
struct CasCote {
    EntrySide side;
    const char* ligne;
};

// The side is refused with its line logged, and enters once `lever` turns that veto off.
void refuse_puis_entre(const CasCote& c, const core::MarketBuffers& m, KavorScalperConfig config,
                       void (*lever)(KavorScalperConfig&)) {
    const auto nom = texte_side(c.side);
    ::commun::journal::CaptureJournal journal;
    EXPECT_EQ(decider(WaveState{}, m, config), std::nullopt) << nom;
    EXPECT_TRUE(journal.contient(c.ligne)) << nom;
    lever(config);
    EXPECT_EQ(decider(WaveState{}, m, config), c.side) << nom;
}

TEST(CerveauRafale, WaitsWhenThePriceIsOutOfThePullbackZone) {
    for (const CasCote& c : {CasCote{EntrySide::Buy, "DEBUG kavor_trading::strategies::kavor_scalper::modes::scalper_brain: ⏳ [BRAIN "
                                                     "MICRO-DIP ATTENTE] Achat en attente d'un repli vers EMA 8 ("},
                             CasCote{EntrySide::Sell, "DEBUG kavor_trading::strategies::kavor_scalper::modes::scalper_brain: ⏳ [BRAIN "
                                                      "MICRO-RALLY ATTENTE] Vente en attente d'un retracement vers EMA 8 ("}}) {
        const auto nom = texte_side(c.side);
        ::commun::journal::CaptureJournal journal;
        // Beyond EMA 21 by more than 0.5, on the wrong side of it.
        EXPECT_EQ(decider(WaveState{}, marche_tendance(c.side, 2002.3), rafale()), std::nullopt) << nom;
        EXPECT_TRUE(journal.contient(c.ligne)) << nom;

        // Same close, but at the very end of a 0.4 candle that the price ran to: it has not turned yet.
        core::MarketBuffers m = marche_tendance(c.side, 2003.7);
        m.push_status(statut(t0 + 10, 0, 0.0, miroir(c.side, 2003.3), miroir(c.side, 2003.3)));
        ASSERT_DOUBLE_EQ(c.side == EntrySide::Buy ? m.m1.back().low : m.m1.back().high, miroir(c.side, 2003.3)) << nom;
        journal.vider();
        EXPECT_EQ(decider(WaveState{}, m, rafale()), std::nullopt) << nom;
        EXPECT_TRUE(journal.contient(c.ligne)) << nom;
        // Turned by more than 10 % of the range.
        m.push_status(statut(t0 + 20, 0, 0.0, miroir(c.side, 2003.35), miroir(c.side, 2003.35)));
        EXPECT_EQ(decider(WaveState{}, m, rafale()), c.side) << nom;
    }
}

TEST(CerveauRafale, NearTheMajorLevelItRunsIntoASideIsBlocked) {
    // 2004.0 is within 0.4 under the resistance 2004.1 (highest high before the newest candle); the
    // sell's mirror sits over the support 1995.9 (as the fixture's sums compute it).
    for (const CasCote& c : {CasCote{EntrySide::Buy, "🏰 [BRAIN ANTI-RESISTANCE] Signal BUY bloqué : Prix (2003.75) trop proche de la "
                                                     "Résistance Majeure (Some(2004.1"},
                             CasCote{EntrySide::Sell, "🏰 [BRAIN ANTI-SUPPORT] Signal SELL bloqué : Prix (1996.25) trop proche du Support "
                                                      "Majeur (Some(1995.8999999999999))"}}) {
        auto config = rafale();
        config.anti_exhaustion_filter = false;
        const double sens = c.side == EntrySide::Buy ? 1.0 : -1.0;
        core::MarketBuffers m;
        m.load_histories({}, {}, bougies(40, t0, pente(2000.0, 0.1 * sens), 0.4));
        m.push_status(statut(t0, 0, 0.0, miroir(c.side, 2003.7), miroir(c.side, 2003.7)));
        m.push_status(statut(t0 + 1, 0, 0.0, miroir(c.side, 2003.75), miroir(c.side, 2003.75)));
        refuse_puis_entre(c, m, config, [](KavorScalperConfig& r) { r.sr_filter_enabled = false; });
    }
}

TEST(CerveauRafale, ExhaustionBlocksASideAndLogsTheReason) {
    // The RSI of a rising close is above the dynamic ceiling 81.6, a falling one's under the floor 18.4.
    for (const CasCote& c : {CasCote{EntrySide::Buy, "🛡️ [BRAIN ANTI-TOP] Signal BUY bloqué : Some(\"RSI en surchauffe dynamique ("},
                             CasCote{EntrySide::Sell, "🛡️ [BRAIN ANTI-BOTTOM] Signal SELL bloqué : Some(\"RSI en survente dynamique ("}}) {
        auto config = rafale();
        config.sr_filter_enabled = false;
        refuse_puis_entre(c, marche_tendance(c.side, 2003.7), config, [](KavorScalperConfig& r) { r.anti_exhaustion_filter = false; });
    }
}

TEST(CerveauPause, WavePauseAndMinimumGap) {
    const core::MarketBuffers m = marche_haussier(2003.3);
    {
        ::commun::journal::CaptureJournal journal;
        WaveState v;
        v.pause_until = t0 + 1;
        EXPECT_EQ(decider(v, m, rafale()), std::nullopt);
        EXPECT_TRUE(journal.contient("🌊 [PAUSE DE VAGUE ACTIVE] En attente de respiration du marché (reste 1s)"));
        v.pause_until = t0;
        EXPECT_EQ(decider(v, m, rafale()), EntrySide::Buy);
        auto sans_pause = rafale();
        sans_pause.wave_pause_enabled = false;
        v.pause_until = t0 + 20;
        EXPECT_EQ(decider(v, m, sans_pause), EntrySide::Buy);
    }

    struct Cas {
        std::string mode;
        std::int64_t cooldown;
        std::int64_t depuis;
        bool entre;
    };
    for (const Cas& c : {Cas{"Mitraillette", 3, 2, false}, Cas{"Mitraillette", 3, 3, true}, Cas{"Mitraillette", 30, 9, false},
                         Cas{"Mitraillette", 30, 10, true}, Cas{"mode MITRAILLETTE rapide", 3, 3, true},
                         Cas{"Prudent", 3, 3, false}}) {
        auto config = rafale();
        config.trading_mode = c.mode;
        config.cooldown_seconds = c.cooldown;
        WaveState v;
        v.last_entry_time = t0 - c.depuis;
        EXPECT_EQ(decider(v, m, config).has_value(), c.entre) << c.mode << " " << c.cooldown << " " << c.depuis;
    }
}

TEST(CerveauPause, ZeroBasketSizeStopsEntries) {
    auto config = rafale();
    config.max_basket_size = 0;
    EXPECT_EQ(decider(WaveState{}, marche_haussier(2003.3), config), std::nullopt);
}

// Zigzag around a slow fall, then a close 1.0 above the last: EMA 8 crosses EMA 21 upward, RSI near 52.
// `sens` -1 mirrors it around 2000: EMA 8 crosses EMA 21 downward.
core::MarketBuffers marche_croisement(double saut, std::size_t n_macro, double pente_macro, double sens = 1.0) {
    core::MarketBuffers m;
    const auto m1 = bougies(40, t0, zigzag(2000.0, -0.1 * sens, 3.0 * sens), 2.0);
    const auto macro = bougies(n_macro, t0, pente(2000.0, pente_macro), 1.0);
    m.load_histories(macro, macro, m1);
    const double prix = m1.back().close + saut * sens;
    m.push_status(statut(t0, 0, 0.0, prix, prix));
    return m;
}

TEST(CerveauPrudent, CrossConfirmedByMomentumRsiAndTrend) {
    ::commun::journal::CaptureJournal journal;
    KavorScalperConfig config;
    config.trading_mode = "Prudent";
    const auto m = marche_croisement(1.0, 30, 1.0);
    ASSERT_EQ(core::ema_crossover(core::closes(m.m1)), core::EmaCross::CrossUp);
    EXPECT_EQ(decider(WaveState{}, m, config), EntrySide::Buy);
    EXPECT_TRUE(journal.contient("🟢 [BRAIN BUY CROISEMENT] EMA8="));
    EXPECT_TRUE(journal.contient("| Biais=Bullish | Mode=Prudent"));

    // Without the M5/M15 trend (or against it) the cross is not enough.
    EXPECT_EQ(decider(WaveState{}, marche_croisement(1.0, 21, 1.0), config), std::nullopt);
    EXPECT_EQ(decider(WaveState{}, marche_croisement(1.0, 30, -1.0), config), std::nullopt);
    // No cross on this bar.
    EXPECT_EQ(decider(WaveState{}, marche_haussier(2003.3), config), std::nullopt);
    const auto miroir = marche_croisement(1.0, 30, -1.0, -1.0);
    ASSERT_EQ(core::ema_crossover(core::closes(miroir.m1)), core::EmaCross::CrossDown);
    EXPECT_EQ(decider(WaveState{}, miroir, config), EntrySide::Sell);
    EXPECT_TRUE(journal.contient("🔴 [BRAIN SELL CROISEMENT] EMA8="));
    EXPECT_EQ(decider(WaveState{}, marche_croisement(1.0, 30, 1.0, -1.0), config), std::nullopt);

    // The prudent gap is at least 60 s.
    for (auto [cooldown, depuis, entre] : {std::tuple{3, 59, false}, {3, 60, true}, {90, 89, false}, {90, 90, true}}) {
        config.cooldown_seconds = cooldown;
        WaveState v;
        v.last_entry_time = t0 - depuis;
        EXPECT_EQ(decider(v, m, config).has_value(), entre) << cooldown << " " << depuis;
    }
}

TEST(VaguePause, LongWavesStartA25SecondPause) {
    ::commun::journal::CaptureJournal journal;
    WaveState un;
    update_wave_pause(un, 100, EntrySide::Buy, 1, true);
    EXPECT_EQ(un.pause_until, 125);
    EXPECT_EQ(un.wave_count, 0u);

    WaveState v;
    const EntrySide cotes[] = {EntrySide::Buy, EntrySide::Buy, EntrySide::Sell, EntrySide::Sell};
    for (std::int64_t i = 0; i < 4; ++i) update_wave_pause(v, 100 + i, cotes[i], 3, true);
    EXPECT_FALSE(v.pause_until);
    EXPECT_EQ(v.wave_count, 2u);
    update_wave_pause(v, 104, EntrySide::Sell, 3, true);
    EXPECT_EQ(v.pause_until, 129);
    EXPECT_EQ(v.wave_count, 0u);
    EXPECT_EQ(v.wave_side, EntrySide::Sell);
    EXPECT_EQ(v.last_entry_time, 104);
    EXPECT_TRUE(journal.contient(" INFO kavor_trading::strategies::kavor_scalper::modes::scalper_brain: 🌊 [PAUSE DE VAGUE DÉCLENCHÉE] "
                                 "3 trades consécutifs atteints sur la vague SELL. Pause de respiration de 25s."));
    // The next entry on that side counts 1 again.
    update_wave_pause(v, 140, EntrySide::Sell, 3, true);
    EXPECT_EQ(v.wave_count, 1u);

    WaveState off;
    for (int i = 0; i < 5; ++i) update_wave_pause(off, 100 + i, EntrySide::Buy, 3, false);
    EXPECT_FALSE(off.pause_until);
    EXPECT_EQ(off.wave_count, 5u);
}

// Boundaries met exactly, with prices as an EA writes them: two-decimal closes, highs and lows.
double deux_decimales(double x) { return std::round(x * 100.0) / 100.0; }

// One closed candle per close, `etendue` wide around it, the newest ending at t0.
std::vector<Candle> bougies_ea(const std::vector<double>& clotures, double etendue) {
    std::vector<Candle> v;
    const auto n = static_cast<std::int64_t>(clotures.size());
    for (std::int64_t i = 0; i < n; ++i) {
        const double c = clotures[static_cast<std::size_t>(i)];
        v.push_back({t0 - (n - i) * 60, c, deux_decimales(c + etendue / 2), deux_decimales(c - etendue / 2), c, 10});
    }
    return v;
}

// The forming candle: a first status `etendue` behind `prix` (under it for a rise, `sens` 1; over it
// for a fall, -1), then one at `prix` (its close).
core::MarketBuffers marche_ea(std::vector<Candle> m1, double prix, double etendue, std::vector<Candle> macro = {},
                              double sens = 1.0) {
    core::MarketBuffers m;
    m.load_histories(macro, macro, std::move(m1));
    m.push_status(statut(t0, 0, 0.0, prix - sens * etendue, prix - sens * etendue));
    m.push_status(statut(t0 + 1, 0, 0.0, prix, prix));
    return m;
}

KavorScalperConfig sans_filtres(std::string mode) {
    KavorScalperConfig c;
    c.trading_mode = std::move(mode);
    c.sr_filter_enabled = false;
    c.anti_exhaustion_filter = false;
    return c;
}

// Each bound on both sides: a sell's prices are the buy's mirrored around 2000, as an EA writes them.
constexpr EntrySide cotes[] = {EntrySide::Buy, EntrySide::Sell};
double sens_de(EntrySide side) { return side == EntrySide::Buy ? 1.0 : -1.0; }
double miroir_ea(EntrySide side, double prix) { return side == EntrySide::Buy ? prix : deux_decimales(4000.0 - prix); }

struct CasTolerance {
    double etendue;  // R: every candle of the average is this wide
    double tol;      // min(0.65, max(0.3, 0.3 R))
    double cloture;  // of the 40 closed candles
};

// After 40 equal closes C, a close P moves EMA 8 by 2/9 of P - C: P = C + 9 tol / 7 is E8 + tol
// exactly (C - 9 tol / 7 is E8 - tol for a sell). Entered there (the computed sum may land a hair
// off P), waited one cent further.
TEST(CerveauBornes, RepliAExactementEma8PlusLaTolerance) {
    for (const EntrySide side : cotes) {
        const double sens = sens_de(side);
        for (const CasTolerance& c : {CasTolerance{0.2, 0.3, 1990.05}, CasTolerance{2.0, 0.6, 1990.05},
                                      CasTolerance{3.0, 0.65, 1990.12}}) {
            ::commun::journal::CaptureJournal journal;
            const double cloture = miroir_ea(side, c.cloture);
            const auto m1 = bougies_ea(std::vector<double>(40, cloture), c.etendue);
            const double borne = cloture + sens * c.tol * 9.0 / 7.0;
            EXPECT_EQ(decider(WaveState{}, marche_ea(m1, borne, c.etendue, {}, sens), sans_filtres("Mitraillette")), side)
                << texte_side(side) << " R=" << c.etendue;
            EXPECT_EQ(decider(WaveState{}, marche_ea(m1, borne + sens * 0.01, c.etendue, {}, sens), sans_filtres("Mitraillette")),
                      std::nullopt)
                << texte_side(side) << " R=" << c.etendue;
            EXPECT_TRUE(journal.contient(side == EntrySide::Buy ? "⏳ [BRAIN MICRO-DIP ATTENTE]" : "⏳ [BRAIN MICRO-RALLY ATTENTE]"))
                << texte_side(side) << " R=" << c.etendue;
        }
    }
}

struct CasProximite {
    double etendue;  // R
    double limite;   // max(R, 0.5) * 0.8
    double cloture;
};

// A resistance H (one high candle of the last 20, older than the 14 of the average) and a price
// H - limit: near it, so a buy is refused; one cent lower it no longer is. The sell's mirror: a
// support L (one low candle) and a price L + limit.
TEST(CerveauBornes, ResistanceAExactementLaLimiteDeProximite) {
    for (const EntrySide side : cotes) {
        const double sens = sens_de(side);
        const char* veto = side == EntrySide::Buy ? "[BRAIN ANTI-RESISTANCE]" : "[BRAIN ANTI-SUPPORT]";
        for (const CasProximite& c : {CasProximite{0.2, 0.4, 1990.0}, CasProximite{2.0, 1.6, 1990.03}}) {
            const double cloture = miroir_ea(side, c.cloture);
            auto m1 = bougies_ea(std::vector<double>(40, cloture), c.etendue);
            const double niveau = deux_decimales(cloture + sens * (c.limite + 0.5));
            (side == EntrySide::Buy ? m1[22].high : m1[22].low) = niveau;
            auto config = sans_filtres("Mitraillette");
            config.sr_filter_enabled = true;
            const double prix = deux_decimales(niveau - sens * c.limite);
            {
                ::commun::journal::CaptureJournal journal;
                EXPECT_EQ(decider(WaveState{}, marche_ea(m1, prix, c.etendue, {}, sens), config), std::nullopt)
                    << texte_side(side) << " R=" << c.etendue;
                EXPECT_TRUE(journal.contient(std::string("🏰 ") + veto + " Signal " + texte_side(side) + " bloqué"))
                    << texte_side(side) << " R=" << c.etendue;
            }
            ::commun::journal::CaptureJournal journal;
            (void)decider(WaveState{}, marche_ea(m1, deux_decimales(prix - sens * 0.01), c.etendue, {}, sens), config);
            EXPECT_FALSE(journal.contient(veto)) << texte_side(side) << " R=" << c.etendue;
        }
    }
}

// A falling minute series, one close 5 candles back at P - 0.05 and a jump to P that makes EMA 8
// cross EMA 21 upward, with a rising M5/M15 trend: 1991.13 - 1991.08 computes as 0.0500000000001819,
// still a momentum of exactly 0.05, which is not enough; 0.06 is. The sell's mirror: a rising
// series, a drop of exactly 0.05 and a falling trend.
TEST(CerveauBornes, CroisementAvecUnMomentumDExactement0_05) {
    for (const EntrySide side : cotes) {
        const double sens = sens_de(side);
        const auto config = sans_filtres("Prudent");
        const auto macro = bougies(30, t0, pente(2000.0, sens), 1.0);
        auto marche = [&](double prix) {
            std::vector<double> clotures;
            for (int i = 0; i < 40; ++i) clotures.push_back(miroir_ea(side, deux_decimales(1990.03 - 0.1 * i)));
            clotures[35] = miroir_ea(side, 1991.08);
            return marche_ea(bougies_ea(clotures, 0.4), prix, 0.0, macro);
        };
        for (const auto& [prix, entre] : {std::pair{1991.13, false}, std::pair{1991.14, true}}) {
            const auto m = marche(miroir_ea(side, prix));
            const auto clotures = core::closes(m.m1);
            const double rsi = *indicators::rsi::rsi_scalper(clotures, 14);
            ASSERT_EQ(core::ema_crossover(clotures), side == EntrySide::Buy ? core::EmaCross::CrossUp : core::EmaCross::CrossDown)
                << texte_side(side) << " " << prix;
            ASSERT_TRUE(side == EntrySide::Buy ? rsi <= 70.0 : rsi >= 30.0) << texte_side(side) << " " << prix << " RSI " << rsi;
            EXPECT_EQ(decider(WaveState{}, m, config), entre ? std::optional(side) : std::nullopt) << texte_side(side) << " " << prix;
        }
    }
}

}  // namespace
}  // namespace strategies::kavor_scalper::modes::scalper_brain
