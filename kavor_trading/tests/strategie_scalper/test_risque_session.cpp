/*
 * Pins what the session risk checks answer to a given status and config. Two paths are covered:
 * the manager's check, which returns a verdict and keeps its trip and start balance between calls,
 * and the basket exit, which returns a closing reason or nothing and keeps its memory in a lock
 * state owned by the caller. Tables hold the threshold cases, while separate tests replay several
 * calls on one state where the order matters. Reasons and log lines are compared as exact text, so
 * a change of wording, sign or rounding in the engine breaks these tests.
 */
#include "strategies/kavor_scalper/risk/session_risk_manager.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "commun/journal/capture_journal.hpp"

namespace strategies::kavor_scalper::risk::session_risk_manager {
namespace {

using ::bridge::scalper::ScalperStatus;

// The default spread of 10.0 lies under the 22.0 that the table below still accepts, so a test
// that gives no spread gets past the spread gate to the loss, gain and drawdown checks.
ScalperStatus statut(double balance, double equity, double spread = 10.0) {
    ScalperStatus s;
    s.symbol = "XAUUSD";
    s.balance = balance;
    s.equity = equity;
    s.spread = spread;
    return s;
}

// Rows are filled by position, so two swapped doubles would still compile. The trip flag stands
// apart from the verdict because a spread refusal blocks without tripping the session.
struct CasDisjoncteur {
    std::string nom;
    double realise;
    double limite_perte;
    double objectif_jour;
    double solde;
    double equite;
    double spread;
    RiskVerdict attendu;
    bool declenche;
};

// The table rows are reported under Cas/Disjoncteur, apart from the plain tests below that use the
// same suite name.
class Disjoncteur : public testing::TestWithParam<CasDisjoncteur> {};

// Each row gets a new manager, so the balance in the row also becomes the start balance for its
// drawdown: 1000 with an equity of 900 gives 10 %.
TEST_P(Disjoncteur, Verdict) {
    const auto& c = GetParam();
    KavorScalperConfig config;
    config.daily_loss_limit = c.limite_perte;
    config.daily_profit_target = c.objectif_jour;
    SessionRiskManager gestionnaire;
    gestionnaire.realized_pnl = c.realise;
    EXPECT_EQ(gestionnaire.check(statut(c.solde, c.equite, c.spread), config), c.attendu);
    EXPECT_EQ(gestionnaire.tripped, c.declenche);
}

// Rows sit on both sides of each threshold. The spread passes at 22.0 and is refused at 22.1; a
// loss trips on equality at -15.00 but not at -14.99; a drawdown trips at 10 % but not at 9.999 %
// (equity 900.01). Zero means different things: a loss limit of 0 trips at a result of 0.00, while
// a gain target of 0 switches that check off, even at 100.0. Row names become test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cas, Disjoncteur,
    testing::Values(
        CasDisjoncteur{"rien", 0.0, -15.0, 25.0, 1000.0, 1000.0, 10.0, RiskVerdict::Clear{}, false},
        // The spread gate comes before the limits.
        CasDisjoncteur{"spread_avant_limite", -20.0, -15.0, 25.0, 1000.0, 1000.0, 22.1, RiskVerdict::SpreadTooHigh{22.1}, false},
        CasDisjoncteur{"spread_egal_au_max", 0.0, -15.0, 25.0, 1000.0, 1000.0, 22.0, RiskVerdict::Clear{}, false},
        CasDisjoncteur{"perte_limite_negative", -15.0, -15.0, 25.0, 1000.0, 1000.0, 10.0,
                       RiskVerdict::Breaker{"Perte journalière max atteinte (-15.00$)"}, true},
        CasDisjoncteur{"perte_limite_positive", -15.0, 15.0, 25.0, 1000.0, 1000.0, 10.0,
                       RiskVerdict::Breaker{"Perte journalière max atteinte (-15.00$)"}, true},
        CasDisjoncteur{"perte_sous_limite", -14.99, -15.0, 25.0, 1000.0, 1000.0, 10.0, RiskVerdict::Clear{}, false},
        CasDisjoncteur{"limite_zero", 0.0, 0.0, 25.0, 1000.0, 1000.0, 10.0,
                       RiskVerdict::Breaker{"Perte journalière max atteinte (0.00$)"}, true},
        CasDisjoncteur{"gain_jour", 25.0, -15.0, 25.0, 1000.0, 1000.0, 10.0,
                       RiskVerdict::Breaker{"Objectif de gain journalier atteint (25.00$)"}, true},
        CasDisjoncteur{"gain_jour_desactive", 100.0, -15.0, 0.0, 1000.0, 1000.0, 10.0, RiskVerdict::Clear{}, false},
        CasDisjoncteur{"drawdown", 0.0, -15.0, 25.0, 1000.0, 900.0, 10.0, RiskVerdict::Drawdown{10.0}, true},
        CasDisjoncteur{"drawdown_juste_sous", 0.0, -15.0, 25.0, 1000.0, 900.01, 10.0, RiskVerdict::Clear{}, false},
        // No positive balance yet: no start balance, no drawdown measure.
        CasDisjoncteur{"solde_nul", 0.0, -15.0, 25.0, 0.0, 0.0, 10.0, RiskVerdict::Clear{}, false}),
    [](const auto& info) { return info.param.nom; });

TEST(Disjoncteur, LossTripLogsAWarningAndEveryLaterCheckAnswersAlreadyTripped) {
    ::commun::journal::CaptureJournal journal;
    // The default limits are used here, so the test also relies on a default loss limit that -15.0
    // reaches.
    KavorScalperConfig config;
    SessionRiskManager gestionnaire;
    gestionnaire.realized_pnl = -15.0;
    gestionnaire.check(statut(1000.0, 1000.0), config);
    EXPECT_TRUE(journal.contient(
        " WARN kavor_trading::strategies::kavor_scalper::risk::session_risk_manager: 🛑 [RISK SCALPER] Disjoncteur activé : "
        "Perte journalière max atteinte (-15.00$)"));
    // Emptied so that the last expectation sees only what the repeated checks write.
    journal.vider();

    // With the loss gone, only the remembered trip can still explain a breaker verdict.
    gestionnaire.realized_pnl = 0.0;
    // The second status would otherwise be refused for its spread of 50, and the third has no
    // balance, so the trip must be tested before both the spread gate and the balance.
    for (const auto& s : {statut(1000.0, 1000.0), statut(1000.0, 1000.0, 50.0), statut(0.0, 0.0)}) {
        EXPECT_EQ(gestionnaire.check(s, config), RiskVerdict::Breaker{"Disjoncteur de session déjà déclenché"});
    }
    // A tripped session answers each later status without logging again, which keeps a stream of
    // statuses from filling the journal.
    EXPECT_TRUE(journal.lignes().empty());
}

TEST(Disjoncteur, StartBalanceIsTheFirstPositiveOneAndStaysFixed) {
    ::commun::journal::CaptureJournal journal;
    KavorScalperConfig config;
    SessionRiskManager gestionnaire;
    EXPECT_EQ(gestionnaire.check(statut(0.0, 0.0), config), RiskVerdict::Clear{});
    EXPECT_FALSE(gestionnaire.start_balance.has_value());
    // Taken even on a status whose spread stops the check.
    EXPECT_EQ(gestionnaire.check(statut(1000.0, 1000.0, 30.0), config), RiskVerdict::SpreadTooHigh{30.0});
    EXPECT_EQ(gestionnaire.start_balance, 1000.0);
    // The balance has doubled, yet the loss is measured from 1000: an equity of 950 is 5 % down.
    // Measured from 2000 it would be 52.5 % and trip.
    EXPECT_EQ(gestionnaire.check(statut(2000.0, 950.0), config), RiskVerdict::Clear{});
    EXPECT_EQ(gestionnaire.start_balance, 1000.0);
    // (1000 - 880) / 1000 gives the 12 % that the verdict carries and the log prints with two
    // decimals.
    EXPECT_EQ(gestionnaire.check(statut(2000.0, 880.0), config), RiskVerdict::Drawdown{12.0});
    EXPECT_TRUE(journal.contient(" WARN kavor_trading::strategies::kavor_scalper::risk::session_risk_manager: "
                                 "🚨 [RISK SCALPER] Drawdown maximal dépassé : 12.00%"));
}

// --- Basket exit ---

struct CasSortie {
    std::string nom;
    ModeScalper mode;
    bool duo;
    // Switches the trailing lock on in the config; it is not the state of a lock.
    bool verrou;
    std::int32_t positions;
    double profit;
    // Empty means that the basket stays open.
    std::optional<std::string> attendu;
};

class SortiePanier : public testing::TestWithParam<CasSortie> {};

// The lock state is new for each row, so no earlier peak can cause an exit. The three amounts are
// set here so that the rows don't depend on config defaults.
TEST_P(SortiePanier, Reason) {
    const auto& c = GetParam();
    KavorScalperConfig config;
    config.duo_sniper_mode = c.duo;
    config.trailing_profit_lock = c.verrou;
    config.target_profit_min = 0.6;
    config.basket_tp_amount = 1.5;
    config.basket_sl_amount = 3.5;
    ScalperStatus s;
    s.positions_total = c.positions;
    s.profit = c.profit;
    TrailingLockState verrou;
    EXPECT_EQ(check_basket_exit(verrou, s, config, c.mode), c.attendu);
}

// The target depends on the position count and the mode. A single position closes at 0.6 in burst
// mode or with duo on, but in prudent mode without duo it waits for the basket target: 1.0 stays
// open and 1.5 closes. Two positions use 1.5 even with burst and duo both on. The stop includes
// its bound, closing at -3.50 but not at -3.49, and with no position even a profit of -50 gives no
// exit.
INSTANTIATE_TEST_SUITE_P(
    Cas, SortiePanier,
    testing::Values(
        CasSortie{"sans_position", ModeScalper::rafale, true, true, 0, -50.0, std::nullopt},
        CasSortie{"stop_urgence", ModeScalper::rafale, true, true, 2, -3.5, "Basket SL d'urgence atteint (PnL: -3.50$ <= -3.50$)"},
        CasSortie{"stop_urgence_pas_atteint", ModeScalper::prudent, false, false, 2, -3.49, std::nullopt},
        CasSortie{"une_position_mitraillette", ModeScalper::rafale, false, false, 1, 0.6, "Take Profit atteint (PnL: 0.60$ >= 0.60$)"},
        CasSortie{"une_position_duo", ModeScalper::prudent, true, false, 1, 0.6, "Take Profit atteint (PnL: 0.60$ >= 0.60$)"},
        CasSortie{"une_position_prudent", ModeScalper::prudent, false, false, 1, 1.0, std::nullopt},
        CasSortie{"une_position_prudent_cible_panier", ModeScalper::prudent, false, false, 1, 1.5, "Take Profit atteint (PnL: 1.50$ >= 1.50$)"},
        CasSortie{"deux_positions_cible_panier", ModeScalper::rafale, true, false, 2, 1.0, std::nullopt},
        CasSortie{"deux_positions_atteinte", ModeScalper::rafale, true, false, 2, 1.5, "Take Profit atteint (PnL: 1.50$ >= 1.50$)"}),
    [](const auto& info) { return info.param.nom; });

// Prudent is the fallback for an empty text and for a near miss such as "mitraillete", which lacks
// one letter.
TEST(ModeScalperLu, BurstWhereverTheWordStandsInAnyCase) {
    const std::vector<std::pair<std::string, ModeScalper>> cas{
        {"Mitraillette", ModeScalper::rafale},        {"mitraillette", ModeScalper::rafale},
        {"MODE MITRAILLETTE X", ModeScalper::rafale}, {"  mitrailleTTE", ModeScalper::rafale},
        {"Prudent", ModeScalper::prudent},            {"", ModeScalper::prudent},
        {"mitraille", ModeScalper::prudent},          {"mitraillete", ModeScalper::prudent},
    };
    for (const auto& [texte, attendu] : cas) EXPECT_EQ(lire_mode_scalper(texte), attendu) << '"' << texte << '"';
}

// A configured target of 0.1 is raised to 0.2, so 0.19 stays open. The lock is off so that only
// the take profit can close.
TEST(SortiePanierCible, SmallSingleTargetHasAFloorOf0_2) {
    KavorScalperConfig config;
    config.target_profit_min = 0.1;
    config.trailing_profit_lock = false;
    ScalperStatus s;
    s.positions_total = 1;
    TrailingLockState verrou;
    s.profit = 0.19;
    EXPECT_EQ(check_basket_exit(verrou, s, config, ModeScalper::rafale), std::nullopt);
    s.profit = 0.2;
    EXPECT_EQ(check_basket_exit(verrou, s, config, ModeScalper::rafale), "Take Profit atteint (PnL: 0.20$ >= 0.20$)");
}

// The message puts its own minus sign before the stored amount, so a stored -3.5 is printed as
// --3.50$.
TEST(SortiePanierCible, EmergencyStopShowsTheAmountAsStored) {
    KavorScalperConfig config;
    config.basket_sl_amount = -3.5;
    ScalperStatus s;
    s.positions_total = 2;
    s.profit = -3.5;
    TrailingLockState verrou;
    EXPECT_EQ(check_basket_exit(verrou, s, config, ModeScalper::rafale), "Basket SL d'urgence atteint (PnL: -3.50$ <= --3.50$)");
}

// Without this reset the next basket would inherit the peak of 1.10 and an armed lock from the one
// before it.
TEST(SortiePanierCible, NoPositionResetsAnArmedLock) {
    KavorScalperConfig config;
    TrailingLockState verrou{1.1, true};
    ScalperStatus s;
    s.positions_total = 0;
    EXPECT_EQ(check_basket_exit(verrou, s, config, ModeScalper::rafale), std::nullopt);
    EXPECT_EQ(verrou, TrailingLockState{});
}

// --- Trailing lock through the basket exit (two positions: target 1.5) ---

struct CasVerrou {
    std::string nom;
    std::vector<double> profits;
    // Holds one answer per profit; the loop runs over the profits and indexes this list unchecked,
    // so it must not be shorter.
    std::vector<std::optional<std::string>> attendus;
};

class VerrouSuiveur : public testing::TestWithParam<CasVerrou> {};

// One lock state lives through the whole sequence, so each answer depends on the profits before
// it.
TEST_P(VerrouSuiveur, Sequence) {
    const auto& c = GetParam();
    KavorScalperConfig config;
    TrailingLockState verrou;
    ScalperStatus s;
    s.positions_total = 2;
    for (std::size_t i = 0; i < c.profits.size(); ++i) {
        s.profit = c.profits[i];
        EXPECT_EQ(check_basket_exit(verrou, s, config, ModeScalper::rafale), c.attendus[i]) << "profit " << c.profits[i];
    }
}

// With a target of 1.5, the lock arms at half of it, 0.75, with a floor of 0.05. A peak of 1.30 is
// past 1.20, so the floor rises to 0.75 and 0.74 closes. Reaching the floor exactly closes too, as
// 0.05 and 0.75 show. A peak of 0.74 doesn't arm, so the fall to 0.05 passes.
INSTANTIATE_TEST_SUITE_P(
    Cas, VerrouSuiveur,
    testing::Values(
        CasVerrou{"plancher_moitie",
                  {0.80, 1.30, 0.74},
                  {std::nullopt, std::nullopt,
                   "Smart Trailing Lock : Pic=+1.30$ -> Actuel=+0.74$ (Sortie sur SL Dynamique: +0.75$)"}},
        CasVerrou{"plancher_bas",
                  {0.80, 0.05},
                  {std::nullopt, "Smart Trailing Lock : Pic=+0.80$ -> Actuel=+0.05$ (Sortie sur SL Dynamique: +0.05$)"}},
        // A jump straight to a loss is not the lock's business.
        CasVerrou{"saut_en_perte", {0.80, -0.10, 0.10}, {std::nullopt, std::nullopt, std::nullopt}},
        CasVerrou{"pas_arme", {0.74, 0.05}, {std::nullopt, std::nullopt}},
        // A peak past 80 % of the target raises the floor to half the target.
        CasVerrou{"pic_apres_80_pourcent",
                  {1.25, 0.76, 0.75},
                  {std::nullopt, std::nullopt,
                   "Smart Trailing Lock : Pic=+1.25$ -> Actuel=+0.75$ (Sortie sur SL Dynamique: +0.75$)"}},
        CasVerrou{"prise_de_profit_avant_verrou",
                  {0.80, 1.5},
                  {std::nullopt, "Take Profit atteint (PnL: 1.50$ >= 1.50$)"}}),
    [](const auto& info) { return info.param.nom; });

// Both log lines come from the trailing lock's own module, although the test calls only the basket
// exit.
TEST(VerrouSuiveurJournal, ArmingAndClosingLogTheirLines) {
    ::commun::journal::CaptureJournal journal;
    KavorScalperConfig config;
    TrailingLockState verrou;
    ScalperStatus s;
    s.positions_total = 2;
    s.profit = 0.80;
    check_basket_exit(verrou, s, config, ModeScalper::rafale);
    EXPECT_TRUE(verrou.armed);
    EXPECT_EQ(verrou.peak_pnl, 0.80);
    EXPECT_TRUE(journal.contient(
        " INFO kavor_trading::strategies::kavor_scalper::trailing_profit_lock::trailing_lock: 🛡️ [SMART BREAKEVEN ARMÉ] "
        "PnL (+0.80$) >= 50% de l'Objectif (0.75$). Protection active : Stop invisible placé à +0.05$ pour laisser respirer "
        "jusqu'à 1.50$ !"));
    // Uses the state armed above: the peak of 0.80 is under 1.20, so the floor is still 0.05 and
    // this profit touches it.
    s.profit = 0.05;
    check_basket_exit(verrou, s, config, ModeScalper::rafale);
    EXPECT_TRUE(journal.contient(
        " INFO kavor_trading::strategies::kavor_scalper::trailing_profit_lock::trailing_lock: 🎯 [SMART TRAILING SÉCURISÉ] "
        "Smart Trailing Lock : Pic=+0.80$ -> Actuel=+0.05$ (Sortie sur SL Dynamique: +0.05$)"));
}

// A target of 0.1 is replaced by 0.3, so arming starts at 0.15; half of the raw target would
// already arm at 0.05. The direct call avoids the take profit of the basket exit.
TEST(VerrouSuiveurDirect, TargetBelowTheMinimumUses0_3) {
    using trailing_profit_lock::trailing_lock::update_trailing_lock;
    TrailingLockState verrou;
    EXPECT_EQ(update_trailing_lock(verrou, 0.14, 0.1), std::nullopt);
    EXPECT_FALSE(verrou.armed);
    EXPECT_EQ(update_trailing_lock(verrou, 0.15, 0.1), std::nullopt);
    EXPECT_TRUE(verrou.armed);
}

// The same profits would arm the lock, raise its floor to 0.75 and close at 0.1 if it were on.
// They stay under the 1.5 target, so the take profit doesn't interfere.
TEST(VerrouSuiveurDirect, LockDisabledNeverCloses) {
    KavorScalperConfig config;
    config.trailing_profit_lock = false;
    TrailingLockState verrou;
    ScalperStatus s;
    s.positions_total = 2;
    for (double p : {0.8, 1.3, 0.1}) {
        s.profit = p;
        EXPECT_EQ(check_basket_exit(verrou, s, config, ModeScalper::rafale), std::nullopt);
    }
    // The disabled lock isn't even updated, so it gathers no state that could act later.
    EXPECT_FALSE(verrou.armed);
}

}  // namespace
}  // namespace strategies::kavor_scalper::risk::session_risk_manager
