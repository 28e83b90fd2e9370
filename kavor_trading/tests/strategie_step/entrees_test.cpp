// What may be opened: the entry gates, the breathing pause, the vetoes of an entry signal, the
// burst, and the basket's second bullet.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "banc_step.hpp"

namespace {

using namespace banc_step;

// A tick without position in the 95..105 range, its signal prepared.
std::optional<StepOrder> entree(Banc& b, const SignalVoulu& v, const std::function<void(ScalperStatus&)>& regler = {}) {
    // The bid is the price the averages are prepared for; with two different prices, the update
    // would miss the chosen targets. The adjustment comes after the range and may replace it, or
    // the ask and the spread.
    auto s = dans_range(statut(0, 0.0, v.prix));
    if (regler) regler(s);
    return b.tick(s, v);
}

// Brings a started bench to the point where an entry can be judged: the flat tick anchors the
// balance at 1000.0, then one second passes. It returns the bench it was given, which the caller
// continues to own.
Banc& banc_pret(Banc& b) {
    b.tick(dans_range(statut()));
    b.avancer_ms(1000);
    return b;
}

// A buy is booked at the ask, 100.1, and a sell at the bid, 100.0. The clock stands still during a
// tick, so the request id, the opening time and the entry time are the same millisecond. A bid of
// 100.0 in the 95..105 range is the 50.0% of the logged line.
TEST(StepEntries, CleanSignalsOpenABasket) {
    Banc b;
    banc_pret(b);
    const auto ordre = entree(b, achat_net());
    ASSERT_TRUE(ordre && ordre->est<StepOrder::Buy>());
    const auto& achat = *ordre->si<StepOrder::Buy>();
    EXPECT_EQ(achat.volume, 0.1);
    EXPECT_EQ(achat.count, 3u);
    EXPECT_EQ(achat.req_id, static_cast<std::uint64_t>(b.maintenant()));
    ASSERT_TRUE(b.moteur.entry_price);
    EXPECT_DOUBLE_EQ(*b.moteur.entry_price, 100.1);
    EXPECT_EQ(b.moteur.basket_side, StepSide::Buy);
    EXPECT_EQ(b.moteur.basket_open_ms, b.maintenant());
    EXPECT_EQ(b.moteur.last_entry_ms, b.maintenant());
    EXPECT_TRUE(b.capture.contient(
        " INFO kavor_trading::strategies::kavor_step::core: 🟢 [KAVOR STEP RAFALE] Signal BUY Validé ! (Count=3, M1=FLAT, Streak=1, "
        "RangePct=50.0%, SeuilDyn=2.00pt, Slope21=+0.010, EMA8: 100.00, EMA21: 99.80, High30: 105.00)"));

    // A second bench, because the first now holds a basket and would refuse the sell for that
    // reason.
    Banc v;
    banc_pret(v);
    const auto vente = entree(v, vente_nette());
    ASSERT_TRUE(vente && vente->est<StepOrder::Sell>());
    EXPECT_EQ(v.moteur.entry_price, 100.0);
    EXPECT_EQ(v.moteur.basket_side, StepSide::Sell);
    EXPECT_TRUE(v.capture.contient("🔴 [KAVOR STEP RAFALE] Signal SELL Validé ! (Count=3, M1=FLAT, Streak=-1, RangePct=50.0%, "
                                   "SeuilDyn=2.00pt, Slope21=-0.010, EMA8: 99.95, EMA21: 100.20, Low30: 95.00)"));
}

// A burst the EA has not shown yet: statuses lagging behind it (still flat, cooldown over, signal
// firing again) open no second burst, until the EA shows it or, having taken it, writes statuses
// without it for 30 s.
TEST(StepEntries, ABurstOnItsWayIsNotSentAgainWhileTheStatusLags) {
    Banc b;
    banc_pret(b);
    ASSERT_TRUE(entree(b, achat_net()));
    // The readings fall 1200, 2500, 4900, 12000 and 31199 ms after the burst. The one at 1200 ms
    // finds it taken, so the 30 s run out at 31200 ms, one millisecond after the last reading of
    // the loop. The bench adds the burst on its way to the count the engine receives, and that is
    // what keeps the repeated signal quiet.
    for (const std::int64_t pas : {1200, 1300, 2400, 7100, 19199}) {  // fills 12 s late, then 30 s of statuses
        b.avancer_ms(pas);
        EXPECT_EQ(entree(b, achat_net()), std::nullopt) << pas;
    }
    EXPECT_EQ(b.en_vol.abandons(), 0u);
    b.avancer_ms(1);  // 30 s after the reading that found it taken: dropped, the signal may open again
    const auto encore = entree(b, achat_net());
    ASSERT_TRUE(encore && encore->est<StepOrder::Buy>());
    EXPECT_EQ(b.en_vol.abandons(), 1u);
}

// The size is held between 1 and 5: 8 becomes 5 and 0 becomes 1. With the cluster mode off the
// burst is a single order whatever the size says. The volume is that of one order and is not
// divided by the count.
TEST(StepEntries, BurstSizeFollowsTheClusterSettings) {
    struct Cas {
        bool mode;
        std::uint64_t taille;
        std::uint64_t count;
    };
    for (const auto& c : std::vector<Cas>{{true, 8, 5}, {true, 5, 5}, {true, 3, 3}, {true, 0, 1}, {false, 4, 1}}) {
        KavorStepConfig config;
        config.cluster_mode = c.mode;
        config.cluster_size = c.taille;
        config.lot_size = 0.02;
        Banc b(config);
        banc_pret(b);
        const auto ordre = entree(b, vente_nette());
        ASSERT_TRUE(ordre && ordre->est<StepOrder::Sell>()) << c.taille;
        EXPECT_EQ(ordre->si<StepOrder::Sell>()->count, c.count) << c.mode << " " << c.taille;
        EXPECT_EQ(ordre->si<StepOrder::Sell>()->volume, 0.02);
    }
}

// Delays open at their exact end: 999 ms refuses and 1000 ms passes, 2999 refuses and 3000 passes.
// The loss exits are marked as BUY, the side of the signal, because a cut on the opposite side
// would bring in the 30 s veto and hide the 3 s delay under test.
TEST(StepEntries, Gates) {
    struct Cas {
        const char* nom;
        std::function<void(Banc&)> regler;
        bool ouvre;
    };
    const std::vector<Cas> cas{
        {"cooldown 0 acts as 1 s: 999 ms", [](Banc& b) { b.moteur.config.cooldown_seconds = 0; b.moteur.last_entry_ms = b.maintenant() - 999; }, false},
        {"cooldown 0 acts as 1 s: 1000 ms", [](Banc& b) { b.moteur.config.cooldown_seconds = 0; b.moteur.last_entry_ms = b.maintenant() - 1000; }, true},
        {"cooldown 4 s", [](Banc& b) { b.moteur.config.cooldown_seconds = 4; b.moteur.last_entry_ms = b.maintenant() - 3999; }, false},
        {"loss exit 2999 ms ago",
         [](Banc& b) { b.moteur.last_loss_cut_ms = b.maintenant() - 2999; b.moteur.last_loss_side = StepSide::Buy; }, false},
        {"loss exit 3000 ms ago",
         [](Banc& b) { b.moteur.last_loss_cut_ms = b.maintenant() - 3000; b.moteur.last_loss_side = StepSide::Buy; }, true},
        {"objective stopped", [](Banc& b) { b.moteur.objective.session_verrouillee = true; }, false},
        {"pause over", [](Banc& b) { b.moteur.last_close_ms = b.maintenant() - 8000; }, true},
    };
    for (const auto& c : cas) {
        Banc b;
        banc_pret(b);
        // Runs after the clock has moved and just before the tick, so an age written as
        // maintenant() - 999 is the exact age the engine sees.
        c.regler(b);
        const auto ordre = entree(b, achat_net());
        EXPECT_EQ(ordre.has_value(), c.ouvre) << c.nom;
        // These gates refuse without a journal line, unlike the breathing pause and the vetoes.
        EXPECT_TRUE(b.lignes.empty()) << c.nom;
    }
}

// The spread limit of 22.0 applies to new baskets. A second bullet protects a basket already at
// risk, so it leaves even at 30.0. The refused entry must also stay silent and not be explained as
// a breathing pause.
TEST(StepEntries, SpreadTooHighOpensNothingButLetsTheSecondBulletThrough) {
    Banc b;
    banc_pret(b);
    EXPECT_FALSE(entree(b, achat_net(), [](ScalperStatus& s) { s.spread = 22.5; }));
    EXPECT_TRUE(b.lignes.empty());
    EXPECT_FALSE(b.capture.contient("PAUSE RESPIRATION"));

    Banc h;
    banc_pret(h);
    h.panier_ouvert(StepSide::Buy, 100.0);
    // The hedge is due: the bid is 0.6 below the entry of 100.0 and lies at (99.4 - 98.4) / 4.0 =
    // 25 % of the range.
    auto s = statut(1, -0.6, 99.4);
    s.m1_low_30 = 98.4;
    s.m1_high_30 = 102.4;
    s.spread = 30.0;
    const auto ordre = h.tick(s, SignalVoulu{99.4, 0.0, 99.4, 99.4, 99.4, 99.4, 0.0, 99.4});
    EXPECT_TRUE(ordre && ordre->est<StepOrder::Sell>());
}

// The default pause lasts 8 s and the close was 3 s ago, hence the 5.0s in both texts. The log and
// the journal word the refusal differently, so each has its own check.
TEST(StepEntries, BreathingPauseRefusesASignal) {
    Banc b;
    banc_pret(b);
    b.moteur.last_close_ms = b.maintenant() - 3000;
    EXPECT_FALSE(entree(b, vente_nette()));
    EXPECT_TRUE(b.capture.contient(
        " WARN kavor_trading::strategies::kavor_step::core: ⏸️ [KAVOR STEP PAUSE RESPIRATION] Signal SELL ignoré : Pause post-clôture "
        "active (5.0s restantes). Stabilisation du marché."));
    ASSERT_EQ(b.lignes.size(), 1u);
    EXPECT_EQ(b.lignes[0].niveau, "WARN");
    EXPECT_EQ(b.lignes[0].message,
              "⏸️ [VETO PAUSE RESPIRATION] Signal SELL ignoré : temporisation post-clôture active (5.0s restantes). Évite d'entrer sur "
              "un mauvais sens/retournement.");

    // Without a signal the pause says nothing.
    b.lignes.clear();
    b.capture.vider();
    EXPECT_FALSE(entree(b, SignalVoulu{}));
    EXPECT_TRUE(b.lignes.empty());
    EXPECT_FALSE(b.capture.contient("PAUSE"));
}

// One row of the veto table: a prepared signal, a change to the status, a change to the bench, and
// the expected outcome. An empty function leaves the status or the bench as the fixture made it.
// The veto text is given without its log prefix because the log and the journal must both carry
// it.
struct CasVeto {
    const char* nom;
    SignalVoulu signal;
    std::function<void(ScalperStatus&)> statut;
    std::function<void(Banc&)> moteur;
    const char* veto;    // nullptr: the entry goes out
    const char* info{};  // a line that must be logged on the way
};

// Plays each row on a fresh bench, so a loss mark or a reloaded setting cannot reach the next one.
// The bench is changed before the signal is played, as reloaded settings must be in place by then.
// An ASSERT that fails returns from this function, so the rows after it are not run.
void verifier(const std::vector<CasVeto>& cas) {
    for (const auto& c : cas) {
        Banc b;
        banc_pret(b);
        if (c.moteur) c.moteur(b);
        const auto ordre = entree(b, c.signal, c.statut);
        if (c.info) {
            EXPECT_TRUE(b.capture.contient(c.info)) << c.nom;
        }
        if (!c.veto) {
            ASSERT_TRUE(ordre.has_value()) << c.nom;
            // The fixtures' buys tick up, their sells down.
            EXPECT_EQ(ordre->est<StepOrder::Buy>(), c.signal.tick > 0.0) << c.nom;
            EXPECT_EQ(b.moteur.basket_side, c.signal.tick > 0.0 ? StepSide::Buy : StepSide::Sell) << c.nom;
            EXPECT_TRUE(b.lignes.empty()) << c.nom;
            continue;
        }
        EXPECT_FALSE(ordre) << c.nom;
        EXPECT_TRUE(b.capture.contient(std::string(" WARN kavor_trading::strategies::kavor_step::core: ") + c.veto)) << c.nom;
        // Exactly one line: a refused signal gives a single reason, even if a later veto would
        // have refused it too.
        ASSERT_EQ(b.lignes.size(), 1u) << c.nom;
        EXPECT_EQ(b.lignes[0].niveau, "WARN") << c.nom;
        // The log is searched for the text, but the journal message has to equal it, so an extra
        // word at either end fails here.
        EXPECT_EQ(b.lignes[0].message, c.veto) << c.nom;
        EXPECT_FALSE(b.moteur.basket_side) << c.nom;
    }
}

// Takes the signal by value and returns the changed copy, so a row can state just its difference
// from the clean buy or sell.
SignalVoulu avec(SignalVoulu v, const std::function<void(SignalVoulu&)>& f) {
    f(v);
    return v;
}
// A null pointer leaves that trend as the status has it, which lets a row set H1 without touching
// M1. The closure keeps the pointers and not the text, so the arguments must outlive it; the
// string literals used here do.
std::function<void(ScalperStatus&)> tendances(const char* m1, const char* h1) {
    return [=](ScalperStatus& s) {
        if (m1) s.m1_trend = m1;
        if (h1) s.h1_trend = h1;
    };
}
// Replaces the 95..105 range that the entry helper has already put in the status.
std::function<void(ScalperStatus&)> range(double haut, double bas) {
    return [=](ScalperStatus& s) {
        s.m1_high_30 = haut;
        s.m1_low_30 = bas;
    };
}
// A changed record reaches the engine as the run's reload hands it over.
std::function<void(Banc&)> reglage(std::function<void(KavorStepConfig&)> f) {
    return [=](Banc& b) {
        // Changes a copy and hands it to recharger, so that values the engine derives from its
        // settings, such as the anchor distance, follow as well. Writing into the engine's config
        // would leave those behind.
        KavorStepConfig config = b.moteur.config;
        f(config);
        b.moteur.recharger(std::move(config));
    };
}

// Each veto on both sides, a buy's case beside its mirrored sell. The sell's distance to the floor
// is read on the bid that also places it in the range: a 100..104 range with a wider buffer lets
// the distance decide above 25 %.
TEST(StepEntries, Vetoes) {
    // The slope decides the H1 bypass along with the place in the range. In 95..105, a buy at 98.0
    // is at 30 % and passes with a slope of +0.031, but at 98.1 it is at 31 % and is refused. The
    // sell mirrors this at 102.0, which is 70 %, and a slope of -0.029 is too weak.
    const auto pente = [](double p) { return [p](SignalVoulu& v) { v.pente = p; }; };
    // In strict mode the buy at 102.96 is at 74 % of 100..104, under the 75 % ceiling, so the
    // distance from the ask decides. An ask of 103.1 leaves 0.9 and passes; 103.2 leaves 0.8,
    // equal to the buffer, and is refused.
    const auto strict = reglage([](KavorStepConfig& c) { c.anti_peak_mode = "strict"; });
    // With the buffer at 1.5, a sell at 101.5 is 1.5 above the floor and refused, while 101.6
    // passes. Both lie above the 25 % limit, so the percentage has no part in the result.
    const auto tampon_large = [](const char* mode) {
        return reglage([mode](KavorStepConfig& c) { c.anti_peak_mode = mode; c.anti_peak_buffer_points = 1.5; });
    };
    // A refused row must get past the checks that come before the one it names, since a single
    // refusal is reported; that is why rows change one element of a clean signal. A strong slope
    // with the matching M1 trend relaxes the ceiling at 80 %, yet the climax limit remains: 104.3
    // is at 93 %, over the 92 % allowed. Buy distances start from the ask: an average 3.1 under
    // the bid is 3.20 away, beyond the 3.00 threshold.
    const std::vector<CasVeto> cas{
        {"buy, h1 down", achat_net(), tendances(nullptr, "DOWN"), {},
         "🛡️ [VETO H1] Signal BUY bloqué : La bougie H1 MT5 est DOWN ! Évite d'acheter à contre-tendance de l'heure."},
        {"sell, h1 up", vente_nette(), tendances(nullptr, "UP"), {},
         "🛡️ [VETO H1] Signal SELL bloqué : La bougie H1 MT5 est UP ! Évite de vendre à contre-courant d'une heure haussière."},
        {"buy, h1 down bypassed at the floor", avec(achat_net(98.0), pente(0.031)), tendances("UP", "DOWN"), {}, nullptr,
         " INFO kavor_trading::strategies::kavor_step::core: ⚡ [H1 CONTOURNÉ - REBOND DE CREUX] Achat autorisé au plancher 30m "
         "(RangePct: 30.0%, Slope21: +0.031) malgré H1 DOWN !"},
        {"sell, h1 up bypassed at the top", avec(vente_nette(102.0), pente(-0.031)), tendances("DOWN", "UP"), {}, nullptr,
         " INFO kavor_trading::strategies::kavor_step::core: ⚡ [H1 CONTOURNÉ - REJET DE SOMMET] Vente autorisée au sommet 30m "
         "(RangePct: 70.0%, Slope21: -0.031) malgré H1 UP !"},
        {"buy, h1 down above the floor", avec(achat_net(98.1), pente(0.031)), tendances("UP", "DOWN"), {},
         "🛡️ [VETO H1] Signal BUY bloqué : La bougie H1 MT5 est DOWN ! Évite d'acheter à contre-tendance de l'heure."},
        {"sell, h1 up below the top", avec(vente_nette(101.9), pente(-0.031)), tendances("DOWN", "UP"), {},
         "🛡️ [VETO H1] Signal SELL bloqué : La bougie H1 MT5 est UP ! Évite de vendre à contre-courant d'une heure haussière."},
        {"sell, h1 up bypass needs the slope", avec(vente_nette(102.0), pente(-0.029)), tendances("DOWN", "UP"), {},
         "🛡️ [VETO H1] Signal SELL bloqué : La bougie H1 MT5 est UP ! Évite de vendre à contre-courant d'une heure haussière."},
        {"buy, h1 filter off", achat_net(), tendances(nullptr, "DOWN"), reglage([](KavorStepConfig& c) { c.enable_h1_filter = false; }), nullptr},
        {"sell, h1 filter off", vente_nette(), tendances(nullptr, "UP"), reglage([](KavorStepConfig& c) { c.enable_h1_filter = false; }), nullptr},
        {"buy, noise", avec(achat_net(), [](SignalVoulu& v) { v.ema21 = v.ema8 - 0.2; }), {}, {},
         "🛡️ [VETO ANTI-BRUIT] Signal BUY ignoré : Écart EMA8-EMA21 (+0.20 pt) < seuil dynamique (0.25 pt). Micro-bruit filtré !"},
        {"sell, noise", avec(vente_nette(), [](SignalVoulu& v) { v.ema21 = v.ema8 + 0.2; }), {}, {},
         "🛡️ [VETO ANTI-BRUIT] Signal SELL ignoré : Écart EMA21-EMA8 (+0.20 pt) < seuil dynamique (0.25 pt). Micro-bruit filtré !"},
        {"buy, m1 down", achat_net(), tendances("DOWN", nullptr), {},
         "🛡️ [VETO M1] Signal BUY bloqué : La bougie/tendance M1 MT5 est DOWN ! Évite le faux rebond."},
        {"sell, m1 up", vente_nette(), tendances("UP", nullptr), {},
         "🛡️ [VETO M1] Signal SELL bloqué : La bougie/tendance M1 MT5 est UP ! Évite la fausse cassure."},
        {"buy, sell cut 29 999 ms ago", achat_net(), {},
         [](Banc& b) { b.moteur.last_loss_cut_ms = b.maintenant() - 29'999; b.moteur.last_loss_side = StepSide::Sell; },
         "🛡️ [VETO ANTI-CHURN] Signal BUY bloqué : Un SELL a été coupé en perte il y a 30.0s (< 30s). Évite d'acheter le sommet d'une "
         "mèche de correction."},
        {"sell, buy cut 10 s ago", vente_nette(), {},
         [](Banc& b) { b.moteur.last_loss_cut_ms = b.maintenant() - 10'000; b.moteur.last_loss_side = StepSide::Buy; },
         "🛡️ [VETO ANTI-CHURN] Signal SELL bloqué : Un BUY a été coupé en perte il y a 10.0s (< 30s). Évite de vendre le point bas "
         "d'une mèche de correction."},
        {"buy, sell cut 30 000 ms ago", achat_net(), {},
         [](Banc& b) { b.moteur.last_loss_cut_ms = b.maintenant() - 30'000; b.moteur.last_loss_side = StepSide::Sell; }, nullptr},
        {"sell, buy cut 30 000 ms ago", vente_nette(), {},
         [](Banc& b) { b.moteur.last_loss_cut_ms = b.maintenant() - 30'000; b.moteur.last_loss_side = StepSide::Buy; }, nullptr},
        {"buy, buy cut just now", achat_net(), {},
         [](Banc& b) { b.moteur.last_loss_cut_ms = b.maintenant() - 5000; b.moteur.last_loss_side = StepSide::Buy; }, nullptr},
        {"sell, sell cut just now", vente_nette(), {},
         [](Banc& b) { b.moteur.last_loss_cut_ms = b.maintenant() - 5000; b.moteur.last_loss_side = StepSide::Sell; }, nullptr},
        // Range 100..104: buffer 0.8; at 74 % the distance to the top decides.
        {"buy, strict, far enough from the top", achat_net(102.96), [](ScalperStatus& s) { s.m1_high_30 = 104.0; s.m1_low_30 = 100.0; s.ask = 103.1; },
         strict, nullptr},
        {"buy, strict, too close to the top", achat_net(102.96), [](ScalperStatus& s) { s.m1_high_30 = 104.0; s.m1_low_30 = 100.0; s.ask = 103.2; },
         strict,
         "🛡️ [VETO ANTI-SOMMET INVIOLABLE] Achat bloqué (Mode STRICT) : Prix (103.20) à 74.0% du range 30m (plafond >= 75.0%) ou "
         "distance au sommet (0.80 pt <= seuil dyn 0.80 pt). Interdiction absolue d'acheter le plafond !"},
        {"sell, strict, far enough from the floor", vente_nette(101.6), range(104.0, 100.0), tampon_large("strict"), nullptr},
        {"sell, strict, too close to the floor", vente_nette(101.5), range(104.0, 100.0), tampon_large("strict"),
         "🛡️ [VETO ANTI-CREUX INVIOLABLE] Vente bloquée (Mode STRICT) : Prix (101.50) à 37.5% du range 30m (plancher <= 25.0%) ou "
         "distance au creux (1.50 pt <= seuil dyn 1.50 pt). Interdiction absolue de vendre le plancher !"},
        {"buy, strict at 75 %", achat_net(102.5), range(105.0, 95.0), strict,
         "🛡️ [VETO ANTI-SOMMET INVIOLABLE] Achat bloqué (Mode STRICT) : Prix (102.60) à 75.0% du range 30m (plafond >= 75.0%) ou "
         "distance au sommet (2.40 pt <= seuil dyn 2.00 pt). Interdiction absolue d'acheter le plafond !"},
        {"sell, strict at 25 %", vente_nette(97.5), range(105.0, 95.0), reglage([](KavorStepConfig& c) { c.anti_peak_mode = "Strict"; }),
         "🛡️ [VETO ANTI-CREUX INVIOLABLE] Vente bloquée (Mode STRICT) : Prix (97.50) à 25.0% du range 30m (plancher <= 25.0%) ou "
         "distance au creux (2.50 pt <= seuil dyn 2.00 pt). Interdiction absolue de vendre le plancher !"},
        {"buy, dynamic, too close to the top", achat_net(102.96), [](ScalperStatus& s) { s.m1_high_30 = 104.0; s.m1_low_30 = 100.0; s.ask = 103.2; },
         {},
         "🛡️ [VETO ANTI-SOMMET INVIOLABLE] Achat bloqué : Prix (103.20) à 74.0% du range 30m (plafond >= 75.0%) ou distance au sommet "
         "(0.80 pt <= seuil dyn 0.80 pt). Interdiction d'acheter le plafond sans impulsion certifiée !"},
        {"sell, dynamic, too close to the floor", vente_nette(101.5), range(104.0, 100.0), tampon_large("dynamique"),
         "🛡️ [VETO ANTI-CREUX INVIOLABLE] Vente bloquée : Prix (101.50) à 37.5% du range 30m (plancher <= 25.0%) ou distance au creux "
         "(1.50 pt <= seuil dyn 1.50 pt). Interdiction de vendre le plancher sans impulsion certifiée !"},
        {"buy, dynamic at 75 %", achat_net(102.5), range(105.0, 95.0), {},
         "🛡️ [VETO ANTI-SOMMET INVIOLABLE] Achat bloqué : Prix (102.60) à 75.0% du range 30m (plafond >= 75.0%) ou distance au sommet "
         "(2.40 pt <= seuil dyn 2.00 pt). Interdiction d'acheter le plafond sans impulsion certifiée !"},
        {"sell, dynamic at 25 %", vente_nette(97.5), range(105.0, 95.0), {},
         "🛡️ [VETO ANTI-CREUX INVIOLABLE] Vente bloquée : Prix (97.50) à 25.0% du range 30m (plancher <= 25.0%) ou distance au creux "
         "(2.50 pt <= seuil dyn 2.00 pt). Interdiction de vendre le plancher sans impulsion certifiée !"},
        {"sell, dynamic near the floor", vente_nette(96.5), range(105.0, 95.0), {},
         "🛡️ [VETO ANTI-CREUX INVIOLABLE] Vente bloquée : Prix (96.50) à 15.0% du range 30m (plancher <= 25.0%) ou distance au creux "
         "(1.50 pt <= seuil dyn 2.00 pt). Interdiction de vendre le plancher sans impulsion certifiée !"},
        {"buy, guard off", achat_net(104.5), range(105.0, 95.0), reglage([](KavorStepConfig& c) { c.anti_peak_mode = "desactive"; }), nullptr},
        {"sell, guard off", vente_nette(95.5), range(105.0, 95.0), reglage([](KavorStepConfig& c) { c.anti_peak_mode = "desactive"; }), nullptr},
        {"buy, guard disabled", achat_net(104.5), range(105.0, 95.0), reglage([](KavorStepConfig& c) { c.enable_anti_peak_valley = false; }), nullptr},
        {"sell, guard disabled", vente_nette(95.5), range(105.0, 95.0), reglage([](KavorStepConfig& c) { c.enable_anti_peak_valley = false; }), nullptr},
        {"buy, breakout at 80 %", avec(achat_net(103.0), pente(0.05)), tendances("UP", nullptr), {}, nullptr,
         " INFO kavor_trading::strategies::kavor_step::core: 🚀 [KAVOR STEP BREAKOUT] Poursuite haussière validée (RangePct: 80.0%, "
         "Slope21: +0.050, M1=UP). Plafond assoupli !"},
        {"sell, breakdown at 20 %", avec(vente_nette(97.0), pente(-0.05)), tendances("DOWN", nullptr), {}, nullptr,
         " INFO kavor_trading::strategies::kavor_step::core: 🚀 [KAVOR STEP BREAKDOWN] Poursuite baissière validée (RangePct: 20.0%, "
         "Slope21: -0.050, M1=DOWN). Plancher assoupli !"},
        {"buy, breakout climax at 93 %", avec(achat_net(104.3), pente(0.05)), tendances("UP", nullptr), {},
         "🛡️ [VETO ANTI-SOMMET INVIOLABLE] Achat bloqué : Prix (104.40) à l'extrême sommet (93.0% >= 92.0% ou distance 0.60 pt <= min "
         "0.70 pt). Climax de vague, repli attendu."},
        {"sell, breakdown climax at 7 %", avec(vente_nette(95.7), pente(-0.05)), tendances("DOWN", nullptr), {},
         "🛡️ [VETO ANTI-CREUX INVIOLABLE] Vente bloquée : Prix (95.70) à l'extrême plancher (7.0% <= 8.0% ou distance 0.70 pt <= min "
         "0.70 pt). Climax de baisse, rebond attendu."},
        {"buy, falling slope", avec(achat_net(), pente(-0.02)), {}, {},
         "🛡️ [VETO PENTE EMA21] Signal BUY bloqué : Pente de l'EMA21 descendante (-0.020 < 0.0 pt/5 cycles) ! Fond baissier, interdiction "
         "d'acheter face à la tendance."},
        {"sell, rising slope", avec(vente_nette(), pente(0.02)), {}, {},
         "🛡️ [VETO PENTE EMA21] Signal SELL bloqué : Pente de l'EMA21 ascendante (+0.020 > 0.0 pt/5 cycles) ! Fond haussier, interdiction "
         "de vendre face à la tendance."},
        {"buy, flat slope", avec(achat_net(), pente(0.0)), {}, {}, nullptr},
        {"sell, flat slope", avec(vente_nette(), pente(0.0)), {}, {}, nullptr},
        {"buy, stretched", avec(achat_net(), [](SignalVoulu& v) { v.ema12 = v.prix - 3.1; }), {}, {},
         "🛡️ [VETO BOUGIE ÉTIRÉE] Achat bloqué : Prix sur-étiré (+3.20 pt au-dessus d'EMA21 > seuil dyn 3.00 pt | 50.0% du range 30m). "
         "Attente d'un repli sain."},
        {"sell, stretched", avec(vente_nette(), [](SignalVoulu& v) { v.ema12 = v.prix + 3.2; }), {}, {},
         "🛡️ [VETO BOUGIE ÉTIRÉE] Vente bloquée : Prix sur-étiré (-3.20 pt sous EMA21 > seuil dyn 3.00 pt | 50.0% du range 30m). "
         "Attente d'un rebond sain."},
        {"buy, far from ema8", avec(achat_net(), [](SignalVoulu& v) { v.ema8 = v.prix - 0.4; v.ema21 = v.prix - 0.8; }), {}, {},
         "🛡️ [VETO PULLBACK EMA8] Signal BUY bloqué : Écart EMA8 trop important (0.50 pt > 0.45 pt | Prix Ask: 100.10, EMA8: 99.60). "
         "Attente d'un repli sain."},
        {"sell, far from ema8", avec(vente_nette(), [](SignalVoulu& v) { v.ema8 = v.prix + 0.5; v.ema21 = v.prix + 0.9; }), {}, {},
         "🛡️ [VETO PULLBACK EMA8] Signal SELL bloqué : Écart EMA8 trop important (0.50 pt > 0.45 pt | Prix Bid: 100.00, EMA8: 100.50). "
         "Attente d'un repli sain."},
        // A trend the EA writes otherwise than "UP" or "DOWN" is neither, and the burst line prints it as written.
        {"buy, m1 and h1 in lower case", achat_net(), tendances("down", "down"), {}, nullptr,
         " INFO kavor_trading::strategies::kavor_step::core: 🟢 [KAVOR STEP RAFALE] Signal BUY Validé ! (Count=3, M1=down, Streak=1, "},
        {"sell, odd m1 and h1", vente_nette(), tendances(" UP", "Up"), {}, nullptr,
         " INFO kavor_trading::strategies::kavor_step::core: 🔴 [KAVOR STEP RAFALE] Signal SELL Validé ! (Count=3, M1= UP, Streak=-1, "},
        {"buy, m1 in lower case is no breakout", avec(achat_net(103.0), pente(0.05)), tendances("up", nullptr), {},
         "🛡️ [VETO ANTI-SOMMET INVIOLABLE] Achat bloqué : Prix (103.10) à 80.0% du range 30m (plafond >= 75.0%) ou distance au sommet "
         "(1.90 pt <= seuil dyn 2.00 pt). Interdiction d'acheter le plafond sans impulsion certifiée !"},
        {"buy, close enough to ema8", avec(achat_net(), [](SignalVoulu& v) { v.ema8 = v.prix - 0.349; v.ema21 = v.prix - 0.8; }), {}, {}, nullptr},
        {"sell, close enough to ema8", avec(vente_nette(), [](SignalVoulu& v) { v.ema8 = v.prix + 0.449; v.ema21 = v.prix + 0.9; }), {}, {}, nullptr},
    };
    // The last two rows sit just inside the 0.45 allowed from the EMA8. The buy is measured from
    // the ask, so 0.349 under the bid becomes 0.449; the sell is measured from the bid, so its
    // 0.449 is used as it stands.
    verifier(cas);
}

// Second bullet on a basket of `positions` entered at 100.0: the range is 4 wide and puts the bid
// at `pos`.
struct CasBalle {
    const char* nom;
    StepSide panier;
    // The distance is taken at the price that would close the basket. A BUY at 99.4 is 0.60 under
    // its entry of 100.0; a SELL with a bid of 100.5 has an ask of 100.6 and is also 0.60 away.
    double bid;
    // A fraction of the range, 0.0 at the low and 1.0 at the high. A hedge needs 0.30 or less for
    // a BUY basket and 0.70 or more for a SELL basket.
    double pos;
    SignalVoulu signal;  // its price is replaced by the bid
    const char* m1;
    double profit;
    // Empty keeps the defaults, under which the distance threshold is dynamic.
    std::function<void(KavorStepConfig&)> reglage;
    // Empty means that no bullet may leave. The request id is written as 0 and replaced before the
    // comparison, since it depends on the clock.
    std::optional<StepOrder> attendu;
    const char* ligne;
};

TEST(StepEntries, SecondBullet) {
    // The zeros are offsets from the bid, not prices; the loop below adds the bid. Averages that
    // coincide, with no tick move, count neither as a rebound nor as a move against the basket.
    const auto calme = [](double pente = 0.0) { return SignalVoulu{0, 0.0, 0, 0, 0, 0, pente, 0}; };
    // The last argument sets the EMA8 apart from the EMA21. With +0.1 and a rising tick it makes
    // the rebound that the rescue of a BUY basket waits for.
    const auto recul = [](double tick, double pente, double ecart_tendance) {
        return SignalVoulu{0, tick, 0, 0, ecart_tendance, 0, pente, 0};
    };
    // Fixes the threshold at 0.5, so that 0.60 passes and 0.45 does not, whatever the slope.
    const auto statique = [](KavorStepConfig& c) { c.duo_dynamic_mode = false; };
    // Sends the second bullet in the basket's own direction instead of against it. The place in
    // the range no longer matters there: the rescue rows fire at 50 %, where a hedge is refused as
    // neutral.
    const auto tendance = [](KavorStepConfig& c) { c.duo_approach = "tendance"; };
    // Under the dynamic threshold 0.25 is enough on a steep slope and 0.18 is not; on a gentle one
    // 0.31 is enough and 0.28 is not. A falling tick or an M1 written exactly DOWN counts as a
    // move against a BUY basket. Without such a move the threshold is higher, and 0.40 sends
    // nothing.
    const std::vector<CasBalle> cas{
        {"hedge at the floor", StepSide::Buy, 99.4, 0.25, calme(), "FLAT", -0.6, statique, StepOrder{StepOrder::Sell{0.1, 1, 0}},
         " INFO kavor_trading::strategies::kavor_step::core: 🛡️ [KAVOR STEP DUO HEDGING DYNAMIQUE] Contre-attaque Balle #2 HEDGING "
         "(Count=1) ! Zone extrême validée : plancher (25.0% ≤ 30%) | Distance: 0.60 pts [Seuil: 0.50 pts] | PnL: -0.60$ | M1: FLAT"},
        {"false hedge in the middle", StepSide::Buy, 99.4, 0.45, calme(), "FLAT", -0.6, statique, std::nullopt,
         " WARN kavor_trading::strategies::kavor_step::core: 🛡️ [VETO ANTI-FAUX-HEDGE 30m] Balle #2 BLOQUÉE ! Zone neutre (45.0%) ≠ "
         "plancher (≤ 30%) attendu. Mouvement = bruit du marché, pas un vrai retournement. On garde le cap."},
        {"not far enough", StepSide::Buy, 99.55, 0.2, calme(), "FLAT", -0.45, statique, std::nullopt, nullptr},
        {"hedge of a sell basket", StepSide::Sell, 100.5, 0.75, calme(), "FLAT", -0.6, statique, StepOrder{StepOrder::Buy{0.1, 1, 0}},
         "Zone extrême validée : plafond (75.0% ≥ 70%) | Distance: 0.60 pts"},
        {"sell basket in the middle", StepSide::Sell, 100.5, 0.5, calme(), "FLAT", -0.6, statique, std::nullopt,
         "Zone neutre (50.0%) ≠ plafond (≥ 70%) attendu."},
        // Dynamic threshold on a move against the basket: 0.2 on a steep slope, 0.3 otherwise.
        {"dynamic, steep", StepSide::Buy, 99.75, 0.2, recul(-0.05, -0.05, 0.0), "FLAT", -0.25, {}, StepOrder{StepOrder::Sell{0.1, 1, 0}},
         "[Seuil: 0.20 pts]"},
        {"dynamic, steep, short", StepSide::Buy, 99.82, 0.2, recul(-0.05, -0.05, 0.0), "FLAT", -0.18, {}, std::nullopt, nullptr},
        {"dynamic, gentle", StepSide::Buy, 99.69, 0.2, recul(-0.05, 0.0, 0.0), "FLAT", -0.31, {}, StepOrder{StepOrder::Sell{0.1, 1, 0}},
         "[Seuil: 0.30 pts]"},
        {"dynamic, gentle, short", StepSide::Buy, 99.72, 0.2, recul(-0.05, 0.0, 0.0), "FLAT", -0.28, {}, std::nullopt, nullptr},
        {"dynamic by m1", StepSide::Buy, 99.69, 0.2, calme(), "DOWN", -0.31, {}, StepOrder{StepOrder::Sell{0.1, 1, 0}}, nullptr},
        {"odd m1 is no move against", StepSide::Buy, 99.69, 0.2, calme(), "down", -0.31, {}, std::nullopt, nullptr},
        {"hedge line prints the EA's m1", StepSide::Buy, 99.4, 0.25, calme(), "Down", -0.6, statique,
         StepOrder{StepOrder::Sell{0.1, 1, 0}}, "| PnL: -0.60$ | M1: Down"},
        {"dynamic without a move against", StepSide::Buy, 99.6, 0.2, calme(), "FLAT", -0.4, {}, std::nullopt, nullptr},
        // Loss trigger: -max(1 x 4.5 x 0.25, 0.75) = -1.125 with the move against.
        {"loss trigger", StepSide::Buy, 99.9, 0.2, calme(), "DOWN", -1.125, statique, StepOrder{StepOrder::Sell{0.1, 1, 0}}, nullptr},
        {"loss short of the trigger", StepSide::Buy, 99.9, 0.2, calme(), "DOWN", -1.12, statique, std::nullopt, nullptr},
        {"loss without a move against", StepSide::Buy, 99.9, 0.2, calme(), "FLAT", -2.0, statique, std::nullopt, nullptr},
        {"duo off", StepSide::Buy, 99.4, 0.25, calme(), "FLAT", -0.6, [](KavorStepConfig& c) { c.duo_sniper_mode = false; }, std::nullopt,
         nullptr},
        // Rescue in the basket's direction: on a rebound, or on any tick 0.5 further.
        {"rescue on a rebound", StepSide::Buy, 99.4, 0.5, recul(0.05, 0.0, 0.1), "FLAT", -0.6, tendance,
         StepOrder{StepOrder::Buy{0.1, 1, 0}},
         " INFO kavor_trading::strategies::kavor_step::core: 🎯 [KAVOR STEP DUO TENDANCE] Balle de sauvetage au creux du repli (Count=1) "
         "! (Distance: 0.60 pts, Rebond: true)"},
        {"rescue waits for the rebound", StepSide::Buy, 99.4, 0.5, calme(), "FLAT", -0.6, tendance, std::nullopt, nullptr},
        {"rescue far away", StepSide::Buy, 99.0, 0.5, calme(), "FLAT", -1.0, tendance, StepOrder{StepOrder::Buy{0.1, 1, 0}},
         "(Distance: 1.00 pts, Rebond: false)"},
        {"rescue of a sell basket", StepSide::Sell, 100.5, 0.5, recul(-0.05, 0.0, -0.1), "FLAT", -0.6, tendance,
         StepOrder{StepOrder::Sell{0.1, 1, 0}}, nullptr},
    };
    for (const auto& c : cas) {
        KavorStepConfig config;
        // The settings are changed before the bench is built, because the engine receives them at
        // construction.
        if (c.reglage) c.reglage(config);
        Banc b(config);
        banc_pret(b);
        b.panier_ouvert(c.panier, 100.0);
        auto s = statut(1, c.profit, c.bid);
        // Places a range 4.0 wide around the bid. For a bid of 99.4 at 0.25 the low is 98.4 and
        // the high 102.4.
        s.m1_low_30 = c.bid - 4.0 * c.pos;
        s.m1_high_30 = *s.m1_low_30 + 4.0;
        s.m1_trend = c.m1;
        SignalVoulu v = c.signal;
        // Turns the offsets into prices. The tick and the slope are differences already and stay
        // as they are.
        v.ema4 += c.bid;
        v.ema12 += c.bid;
        v.ema8 += c.bid;
        v.ema21 += c.bid;
        // An anchor equal to the price removes the momentum signal, so an order can come from the
        // second bullet logic alone.
        v.prix = v.ancre = c.bid;
        const auto ordre = b.tick(s, v);
        if (c.ligne) {
            EXPECT_TRUE(b.capture.contient(c.ligne)) << c.nom;
        }
        if (!c.attendu) {
            EXPECT_FALSE(ordre) << c.nom;
            EXPECT_FALSE(b.moteur.second_bullet_fired) << c.nom;
            continue;
        }
        ASSERT_TRUE(ordre) << c.nom;
        StepOrder attendu = *c.attendu;
        std::visit([&](auto& o) {
            // The orders are alternatives of a variant, and the constraint lets the visitor
            // compile for those that have no request id.
            if constexpr (requires { o.req_id; }) o.req_id = static_cast<std::uint64_t>(b.maintenant());
        }, attendu.valeur);
        EXPECT_EQ(*ordre, attendu) << c.nom;
        EXPECT_TRUE(b.moteur.second_bullet_fired) << c.nom;
        EXPECT_EQ(b.moteur.last_entry_ms, b.maintenant()) << c.nom;
        // The bullet does not redefine the basket: its side and its entry price remain those of
        // the first burst, even after a hedge on the other side.
        EXPECT_EQ(b.moteur.basket_side, c.panier) << c.nom;
        EXPECT_EQ(b.moteur.entry_price, 100.0) << c.nom;
        // An order opposite to the basket is a hedge and stamps the hedge time; a rescue in the
        // same direction must leave it at 0.
        const bool couverture = c.attendu->est<StepOrder::Buy>() != (c.panier == StepSide::Buy);
        EXPECT_EQ(b.moteur.hedge_ms, couverture ? b.maintenant() : 0) << c.nom;
    }
}

// The count follows the 3 positions held, not the cluster size of 8, which would give 5 in a new
// burst. Five seconds later the same favourable status sends nothing, because the basket has used
// its bullet.
TEST(StepEntries, OneSecondBulletPerBasketSizedByTheBasket) {
    KavorStepConfig config;
    config.cluster_size = 8;
    config.duo_dynamic_mode = false;
    Banc b(config);
    banc_pret(b);
    b.panier_ouvert(StepSide::Buy, 100.0);
    auto s = statut(3, -0.6, 99.4);
    s.m1_low_30 = 98.4;
    s.m1_high_30 = 102.4;
    const SignalVoulu v{99.4, 0.0, 99.4, 99.4, 99.4, 99.4, 0.0, 99.4};
    const auto ordre = b.tick(s, v);
    ASSERT_TRUE(ordre && ordre->est<StepOrder::Sell>());
    EXPECT_EQ(ordre->si<StepOrder::Sell>()->count, 3u);
    b.avancer_ms(5000);
    EXPECT_FALSE(b.tick(s, v));
}

// The status reports a position, but the engine has no basket of its own: panier_ouvert was not
// called. The position blocks the clean buy signal, gets no hedge despite its loss, and is not
// adopted as a basket.
TEST(StepEntries, ForeignPositionsGetNoBulletAndNoEntry) {
    Banc b;
    banc_pret(b);
    auto s = dans_range(statut(1, -0.6, 99.4), 102.4, 98.4);
    EXPECT_FALSE(b.tick(s, achat_net(99.4)));
    EXPECT_FALSE(b.moteur.second_bullet_fired);
    EXPECT_FALSE(b.moteur.basket_side);
}

// The 3 s that follow a loss exit hold back the hedge as they do an entry. The hedge conditions
// are met in both passes, so the age of the loss, 2999 or 3000 ms, is what makes the difference.
TEST(StepEntries, LossPauseHoldsTheSecondBulletToo) {
    for (const std::int64_t depuis : {2999, 3000}) {
        KavorStepConfig config;
        config.duo_dynamic_mode = false;
        Banc b(config);
        banc_pret(b);
        b.panier_ouvert(StepSide::Buy, 100.0);
        b.moteur.last_loss_cut_ms = b.maintenant() - depuis;
        auto s = dans_range(statut(1, -0.6, 99.4), 102.4, 98.4);
        const auto ordre = b.tick(s, SignalVoulu{99.4, 0.0, 99.4, 99.4, 99.4, 99.4, 0.0, 99.4});
        EXPECT_EQ(ordre.has_value(), depuis == 3000) << depuis;
    }
}

}  // namespace
