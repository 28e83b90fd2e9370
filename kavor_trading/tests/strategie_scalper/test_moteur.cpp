/*
 * Drives the scalper engine one status at a time on a manual clock and checks the order returned,
 * the basket state and the journal. A test sets config, calls construire(), loads candles with
 * charger() where indicators are needed, and may plant a basket with panier(). tick() then builds
 * a status, hands the engine the count that includes orders still on their way, and feeds the
 * answer back into that count. The delays (1 s minimum cooldown, 3 s resend, 15 s pause, 30 s
 * abandon) are checked to the millisecond on both sides of their limit.
 */
#include "strategies/kavor_scalper/core/scalper_engine.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../strategies_commun/en_vol_modele.hpp"
#include "banc_scalper.hpp"
#include "commun/journal/capture_journal.hpp"

namespace strategies::kavor_scalper::core {
namespace {

using namespace essai;
using namespace std::chrono_literals;

class Moteur : public testing::Test {
protected:
    ::commun::temps::HorlogeManuelle horloge{midi()};
    // Settings are changed before construire(); a test that changes one midway builds the engine
    // again.
    KavorScalperConfig config;
    // Optional so that construire() can replace the engine within one test. A reference taken
    // before that call must not be used for the former engine's state.
    std::optional<ScalperEngine> moteur;
    ::commun::journal::CaptureJournal journal;

    // Engine and in-flight model start afresh together: an order left over from the former engine
    // would count as a position of the new one. The clock and the journal carry on, so lines of an
    // earlier engine can still be found by ligne().
    ScalperEngine& construire() {
        moteur.emplace(config, horloge);
        en_vol = {};
        return *moteur;
    }
    // The same macro list serves as both M15 and M5. Left empty, the two histories are empty and
    // only M1 informs the engine.
    void charger(std::vector<Candle> m1, std::vector<Candle> macro = {}) {
        moteur->load_startup_payload(ScalperStartupPayload{"XAUUSD", macro, macro, std::move(m1)});
    }
    std::vector<Candle> historique(std::size_t n, std::function<double(std::size_t)> cloture, double etendue = 0.4) const {
        return bougies(n, secondes(horloge), cloture, etendue);
    }
    // As the loop does: the engine counts the orders on their way.
    std::optional<ScalperOrder> tick(std::int32_t positions, double profit, double bid, double ask) {
        // Read before the engine runs, so that an order of this very tick is not counted in its
        // own decision.
        const auto comptees = en_vol.lire(positions, horloge.maintenant_monotone());
        auto ordre = moteur->on_tick(statut(secondes(horloge), positions, profit, bid, ask), {.comptees = comptees});
        if (ordre) {
            // Only a Buy or a Sell adds a position to expect. A CloseAll is reported through its
            // own flag, with the positions the status showed.
            const bool ouverture = ordre->est<ScalperOrder::Buy>() || ordre->est<ScalperOrder::Sell>();
            en_vol.ordre(ordre->est<ScalperOrder::CloseAll>(), positions, ouverture ? 1 : 0, horloge.maintenant_monotone());
        }
        return ordre;
    }
    // Lives across the ticks of one engine; a test that calls on_tick directly goes round it.
    essai_en_vol::EnVolModele en_vol;
    // Expected value of both the req_id of an order and last_entry_ms, since the engine takes them
    // from this clock.
    std::int64_t ms() const { return millisecondes(horloge); }
    void avancer(std::chrono::milliseconds d) { horloge.avancer(d); }
    // The engine's own basket, opened earlier.
    void panier(PositionDirection sens, double entree) {
        // Both fields are needed for the engine to reinforce. No order is sent, so last_entry_ms
        // stays 0 and no cooldown runs.
        moteur->direction = sens;
        moteur->entry_price = entree;
    }
    // Substring search over what the journal has captured since its last vider().
    bool ligne(std::string_view morceau) const { return journal.contient(morceau); }
};

const ScalperOrder fermer = ScalperOrder::CloseAll{};
// The same CLOSE_ALL sent again: the run writes it but journals no new order for it.
const ScalperOrder renvoyer = ScalperOrder::CloseAll{.renvoi = true};

// --- Construction and history ---

TEST_F(Moteur, BuiltFromItsSettingsAndLoadsTheNewestCandles) {
    config.session_profit_target = 10.0;
    // The setting is negative, the objective holds the limit as a positive amount: -15.0 becomes a
    // perte_max of 15.0.
    config.daily_loss_limit = -15.0;
    auto& m = construire();
    EXPECT_TRUE(ligne(" INFO kavor_trading::strategies::kavor_scalper::core: 🚀 [KAVOR SCALPER CORE] Initialisation avec Magic=88888"));
    EXPECT_EQ(m.objective.objectif_gain, 10.0);
    EXPECT_EQ(m.objective.perte_max, 15.0);

    charger(historique(1500, pente(0.0, 1.0)), historique(300, pente(0.0, 1.0)));
    // The line gives the sizes received, 300, 300 and 1500; the rings then keep 250, 100 and 1440.
    EXPECT_TRUE(ligne("📥 [KAVOR SCALPER CORE] Chargement startup payload : M15=300 | M5=300 | M1=1500"));
    ASSERT_EQ(m.market.m1.size(), 1440u);
    EXPECT_EQ(m.market.m1.back().close, 1499.0);
    EXPECT_EQ(m.market.m15.size(), 250u);
    EXPECT_EQ(m.market.m15.back().close, 299.0);
    EXPECT_EQ(m.market.m5.size(), 100u);
}

// --- Initial entries ---

TEST_F(Moteur, InitialBuyAtTheAskAndSellAtTheBid) {
    auto& m = construire();
    // Rises by 0.1 per candle up to 2003.9. The mid of 2003.3 is a dip in that rise, which is what
    // the engine buys.
    charger(historique(40, pente(2000.0, 0.1)));
    const auto achat = tick(0, 0.0, 2003.2, 2003.4);
    EXPECT_EQ(achat, (ScalperOrder::Buy{0.02, static_cast<std::uint64_t>(ms())}));
    EXPECT_TRUE(ligne("🟢 [SCALPER CORE] Signal Initial BUY (Vol=0.02)"));
    EXPECT_EQ(m.entry_price, 2003.4);
    EXPECT_EQ(m.direction, PositionDirection::Long);
    EXPECT_EQ(m.last_entry_ms, ms());
    EXPECT_EQ(m.wave.wave_side, modes::scalper_brain::EntrySide::Buy);
    EXPECT_EQ(m.wave.last_entry_time, secondes(horloge));

    // A new engine, so the sell starts without the basket bought above. The mirror case: closes
    // fall to 1996.1 and the mid of 1996.7 is a bounce.
    auto& v = construire();
    charger(historique(40, pente(2000.0, -0.1)));
    EXPECT_EQ(tick(0, 0.0, 1996.6, 1996.8), (ScalperOrder::Sell{0.02, static_cast<std::uint64_t>(ms())}));
    EXPECT_TRUE(ligne("🔴 [SCALPER CORE] Signal Initial SELL (Vol=0.02)"));
    EXPECT_EQ(v.entry_price, 1996.6);
    EXPECT_EQ(v.direction, PositionDirection::Short);
    EXPECT_EQ(v.last_entry_ms, ms());
    EXPECT_EQ(v.wave.wave_side, modes::scalper_brain::EntrySide::Sell);
    EXPECT_EQ(v.wave.last_entry_time, secondes(horloge));
}

TEST_F(Moteur, NoEntryBeforeTheHistoryIsLoaded) {
    construire();
    // These prices give a buy once a history is loaded. Without one the status builds no candle
    // either, so the ring stays empty.
    EXPECT_EQ(tick(0, 0.0, 2003.2, 2003.4), std::nullopt);
    EXPECT_TRUE(moteur->market.m1.empty());
}

// The EA has not executed the entry yet: the basket is kept, no second entry goes out.
TEST_F(Moteur, EntryNotYetSeenByTheEaKeepsItsBasket) {
    auto& m = construire();
    charger(historique(40, pente(2000.0, 0.1)));
    ASSERT_TRUE(tick(0, 0.0, 2003.2, 2003.4));
    // The steps add up to 1.0, 3.5, 4.9 and 12.0 s. From the second on the cooldown no longer
    // blocks, so what holds back a second buy is the order counted as on its way.
    for (auto pas : {1000ms, 2500ms, 1400ms, 7100ms}) {  // up to 12 s, past the 3 s cooldown
        avancer(pas);
        EXPECT_EQ(tick(0, 0.0, 2003.2, 2003.4), std::nullopt);
        EXPECT_EQ(m.entry_price, 2003.4);
        EXPECT_EQ(m.direction, PositionDirection::Long);
    }
    // Then the EA shows the position: it is the engine's own basket.
    avancer(50ms);
    EXPECT_EQ(tick(1, 0.0, 2003.2, 2003.4), std::nullopt);
    EXPECT_EQ(m.entry_price, 2003.4);
    // Positions seen, then gone: reset at once (at a price that gives no entry signal).
    avancer(1000ms);
    // At the earlier price a new entry could follow the reset in the same tick and hide it.
    EXPECT_EQ(tick(0, 0.0, 2009.9, 2010.1), std::nullopt);
    EXPECT_EQ(m.entry_price, std::nullopt);
    EXPECT_EQ(m.direction, std::nullopt);
}

// The EA took it and its statuses never show it (the trade server refused it).
TEST_F(Moteur, EntryTakenAndNeverSeenIsDroppedAfterThirtySecondsOfStatuses) {
    auto& m = construire();
    charger(historique(40, pente(2000.0, 0.1)));
    ASSERT_TRUE(tick(0, 0.0, 2003.2, 2003.4));
    avancer(100ms);  // the reading that finds the slot empty
    EXPECT_EQ(tick(0, 0.0, 2003.2, 2003.4), std::nullopt);
    // The 30 s run from the reading at 100 ms, not from the order: at 29999 ms the entry is still
    // awaited, one millisecond later it is given up.
    avancer(29999ms);
    EXPECT_EQ(tick(0, 0.0, 2003.2, 2003.4), std::nullopt);
    EXPECT_EQ(en_vol.abandons(), 0u);
    avancer(1ms);
    // The tick that gives up the lost entry also frees the engine to buy again, with a new req_id.
    // The lost entry still counts as a wave, hence 2.
    const auto nouvelle = tick(0, 0.0, 2003.2, 2003.4);
    EXPECT_EQ(en_vol.abandons(), 1u);
    EXPECT_EQ(nouvelle, (ScalperOrder::Buy{0.02, static_cast<std::uint64_t>(ms())}));
    EXPECT_EQ(m.wave.wave_count, 2u);
}

// --- Exits and their recording ---

struct CasSortie {
    std::string nom;
    std::int32_t positions;
    double profit;
    // Session result before the close, written to both the objective and the risk counters.
    double realise_avant;
    // Texts that must be in the journal, then those that must not: each close has one sound, so
    // the other cues have to be absent.
    std::vector<std::string> lignes;
    std::vector<std::string> absentes;
    // Whether the close starts the pause after a cut: true for a stop, false for a profit.
    bool pause;
};

// One case per kind of basket close, each with a fresh engine and no candles: these exits need
// nothing but the status.
class MoteurSortie : public Moteur, public testing::WithParamInterface<CasSortie> {};

TEST_P(MoteurSortie, RecordsTheBasketOnce) {
    const auto& c = GetParam();
    auto& m = construire();
    // The engine adds a closed basket to both counters. They are set alike here, and must still
    // agree after the close.
    m.objective.pnl_realise = c.realise_avant;
    m.risk.realized_pnl = c.realise_avant;
    EXPECT_EQ(tick(c.positions, c.profit, 2650.0, 2650.2), fermer);
    EXPECT_DOUBLE_EQ(m.objective.pnl_realise, c.realise_avant + c.profit);
    EXPECT_DOUBLE_EQ(m.risk.realized_pnl, c.realise_avant + c.profit);
    EXPECT_EQ(m.objective.nb_trades, 1u);
    for (const auto& l : c.lignes) EXPECT_TRUE(ligne(l)) << l;
    for (const auto& l : c.absentes) EXPECT_FALSE(ligne(l)) << l;
    // A profit leaves last_cut_ms at 0, so it does not hold back the next entry.
    EXPECT_EQ(m.last_cut_ms, c.pause ? ms() : 0);
    EXPECT_EQ(m.entry_price, std::nullopt);
}

// Each amount sits exactly on its threshold: 0.60 for one position, 1.50 for two, -3.50 for the
// stop. In prise_objectif the same 1.50 brings 24.00 to 25.50, past the target of 25.00, and the
// fanfare replaces the double chime.
INSTANTIATE_TEST_SUITE_P(
    Cas, MoteurSortie,
    testing::Values(
        CasSortie{"prise_une_position", 1, 0.6, 0.0,
                  {"🎯 [SCALPER CORE] Clôture du panier : Take Profit atteint (PnL: 0.60$ >= 0.60$)", "Ka-Ching ! Trade Gagnant (+0.60$) sur XAUUSD"},
                  {"Double Tintement"}, false},
        CasSortie{"prise_deux_positions", 2, 1.5, 0.0, {"Double Tintement ! Panier Duo (2 pos) Sauvé (+1.50$) sur XAUUSD"}, {"Ka-Ching"}, false},
        CasSortie{"prise_objectif", 2, 1.5, 24.0,
                  {"🏆 [SCALPER CORE] OBJECTIF DE SESSION ATTEINT (+25.50$) ! Fanfare Jackpot 🎰",
                   "Fanfare Royale ! Objectif de Session Atteint (+25.50$ / Target 25.00$)"},
                  {"Double Tintement"}, false},
        CasSortie{"stop_urgence", 2, -3.5, 0.0, {"Clôture du panier : Basket SL d'urgence atteint (PnL: -3.50$ <= -3.50$)"}, {"Ka-Ching"},
                  true}),
    [](const auto& info) { return info.param.nom; });

// Statuses still showing the closed positions are not recorded again; CLOSE_ALL is sent again 3 s on.
TEST_F(Moteur, OwnCloseIsRecordedOnceAndResentWhenPositionsRemain) {
    auto& m = construire();
    ASSERT_EQ(tick(1, 0.6, 2650.0, 2650.2), fermer);
    // 1000 + 1999 = 2999 ms. The profit of 0.7 is above the 0.60 target, so without the mark of
    // the pending close each status would close and record again.
    for (auto pas : {1000ms, 1999ms}) {
        avancer(pas);
        EXPECT_EQ(tick(1, 0.7, 2650.0, 2650.2), std::nullopt);
    }
    EXPECT_EQ(m.objective.nb_trades, 1u);
    EXPECT_FALSE(ligne("Nouvel envoi de CLOSE_ALL"));
    avancer(1ms);
    EXPECT_EQ(tick(1, 0.7, 2650.0, 2650.2), renvoyer);
    EXPECT_TRUE(ligne(" WARN kavor_trading::strategies::kavor_scalper::core: ⚠️ [SCALPER CORE] CLOSE_ALL sans effet : 1 position(s) "
                      "encore ouverte(s) 3.0s après le premier envoi. Nouvel envoi de CLOSE_ALL."));
    // One second after the second send: the resend does not repeat on each status.
    avancer(1000ms);
    EXPECT_EQ(tick(1, 0.7, 2650.0, 2650.2), std::nullopt);
    EXPECT_EQ(m.objective.nb_trades, 1u);
    // The amount is that of the status which decided the close, 0.6, not the 0.7 shown later.
    EXPECT_DOUBLE_EQ(m.objective.pnl_realise, 0.6);
    EXPECT_DOUBLE_EQ(m.risk.realized_pnl, 0.6);

    // Flat: the mark is gone, a later basket is recorded.
    avancer(1000ms);
    // A flat status ends the pending close. Without it the next basket would pass for the old one
    // and its 0.8 would be lost; with it the total is 0.6 + 0.8 = 1.4.
    EXPECT_EQ(tick(0, 0.0, 2650.0, 2650.2), std::nullopt);
    avancer(1000ms);
    EXPECT_EQ(tick(1, 0.8, 2650.0, 2650.2), fermer);
    EXPECT_EQ(m.objective.nb_trades, 2u);
    EXPECT_DOUBLE_EQ(m.objective.pnl_realise, 1.4);
}

TEST_F(Moteur, CutStartsA15SecondPause) {
    auto& m = construire();
    // The history and the prices give a buy signal, so the pause is what holds the entry back.
    charger(historique(40, pente(2000.0, 0.1)));
    ASSERT_EQ(tick(2, -3.5, 2003.2, 2003.4), fermer);
    const std::int64_t coupure = ms();
    EXPECT_EQ(m.last_cut_ms, coupure);
    struct Cas {
        std::chrono::milliseconds depuis;
        const char* ligne;
    };
    // The count is the whole seconds left plus one: 14000 ms left shows 15s, 999 ms shows 1s.
    for (const Cas& c : {Cas{1000ms, "(reste 15s)"}, Cas{14001ms, "(reste 1s)"}}) {
        // Set from noon, the moment of the cut, so the cases do not add up. The journal is emptied
        // to keep a line of one case from satisfying the next.
        horloge.regler_utc(midi() + c.depuis);
        journal.vider();
        EXPECT_EQ(tick(0, 0.0, 2003.2, 2003.4), std::nullopt);
        EXPECT_TRUE(ligne(std::string("DEBUG kavor_trading::strategies::kavor_scalper::core: ⏳ [SCALPER CORE] Pause post-coupure active ") +
                          c.ligne + "..."));
    }
    // The limit itself is free: at exactly 15000 ms the entry goes out.
    horloge.regler_utc(midi() + 15000ms);
    journal.vider();
    EXPECT_TRUE(tick(0, 0.0, 2003.2, 2003.4).has_value());
    EXPECT_FALSE(ligne("Pause post-coupure"));
}

// --- Session guards ---

struct CasGarde {
    std::string nom;
    // Written to both counters, so the session guard and the daily breaker read the same result.
    double realise;
    // Session and daily targets are separate so that a case can reach one and not the other.
    double objectif_session;
    double objectif_jour;
    // Balance the drawdown is measured from; only the drawdown case gives one.
    std::optional<double> solde_depart;
    std::int32_t positions;
    double profit;
    double equite;
    double spread;
    bool ferme;
    // Empty means silence: neither the engine nor the sound manager may write a line.
    std::string ligne;
    std::uint64_t trades = 0;  // baskets recorded
};

class MoteurGarde : public Moteur, public testing::WithParamInterface<CasGarde> {
protected:
    // The engine of the case, with an entry signal at 2003.3, and the case's status.
    ScalperStatus preparer(const CasGarde& c) {
        // Targets go in before the engine is built; the results and the starting balance belong to
        // the engine and are written after.
        config.session_profit_target = c.objectif_session;
        config.daily_profit_target = c.objectif_jour;
        auto& m = construire();
        charger(historique(40, pente(2000.0, 0.1)));
        m.objective.pnl_realise = c.realise;
        m.risk.realized_pnl = c.realise;
        m.risk.start_balance = c.solde_depart;
        // The entry signal matters for the flat cases: getting no order there proves that the
        // guard blocks, not that the market offers nothing.
        auto s = statut(secondes(horloge), c.positions, c.profit, 2003.2, 2003.4);
        s.equity = c.equite;
        s.spread = c.spread;
        return s;
    }
};

TEST_P(MoteurGarde, Decision) {
    const auto& c = GetParam();
    const auto s = preparer(c);
    auto& m = *moteur;
    // Building and loading already wrote engine lines, which would break the check for silence.
    journal.vider();
    // Called directly because tick() cannot set the equity or the spread.
    const auto ordre = m.on_tick(s);
    EXPECT_EQ(ordre, c.ferme ? std::optional<ScalperOrder>(fermer) : std::nullopt);
    if (c.ligne.empty()) {
        EXPECT_FALSE(ligne("kavor_trading::strategies::kavor_scalper::core:"));
        EXPECT_FALSE(ligne("[GESTIONNAIRE SONORE]"));
    } else {
        EXPECT_TRUE(ligne(c.ligne)) << c.ligne;
    }
    // A close forced by a guard is not recorded as a trade. The take profit of spread_et_prise is,
    // hence its 1.
    EXPECT_EQ(m.objective.nb_trades, c.trades);
}

// Each guard comes with and without positions: flat, it blocks entries without an order. In
// disjoncteur the session target is 100 so that a result of 10 reaches only the daily one. In
// drawdown, (1000 - 880) / 1000 gives the 12.00%.
INSTANTIATE_TEST_SUITE_P(
    Cas, MoteurGarde,
    testing::Values(
        CasGarde{"objectif_positions", 25.0, 25.0, 25.0, std::nullopt, 1, 0.1, 1000.0, 10.0, true,
                 " INFO kavor_trading::strategies::kavor_scalper::core: 🏆 [SCALPER CORE] Objectif de Session Atteint (25.00$ >= 25.00$). "
                 "Clôture de sécurité CLOSE_ALL !"},
        CasGarde{"objectif_son", 25.0, 25.0, 25.0, std::nullopt, 1, 0.1, 1000.0, 10.0, true,
                 "Fanfare Royale ! Objectif de Session Atteint (+25.00$ / Target 25.00$)"},
        CasGarde{"objectif_a_plat", 25.0, 25.0, 25.0, std::nullopt, 0, 0.0, 1000.0, 10.0, false, ""},
        CasGarde{"perte_session", -15.0, 25.0, 25.0, std::nullopt, 2, -1.0, 1000.0, 10.0, true,
                 " WARN kavor_trading::strategies::kavor_scalper::core: 🛑 [SCALPER CORE] Limite de perte de session atteinte (-15.00$ <= "
                 "-15.00$). Clôture d'urgence CLOSE_ALL !"},
        CasGarde{"perte_session_a_plat", -15.0, 25.0, 25.0, std::nullopt, 0, 0.0, 1000.0, 10.0, false, ""},
        CasGarde{"disjoncteur", 10.0, 100.0, 10.0, std::nullopt, 1, 0.1, 1000.0, 10.0, true,
                 " WARN kavor_trading::strategies::kavor_scalper::core: 🛑 [SCALPER CORE] Disjoncteur activé (Objectif de gain journalier "
                 "atteint (10.00$)). Clôture d'urgence CLOSE_ALL !"},
        CasGarde{"disjoncteur_a_plat", 10.0, 100.0, 10.0, std::nullopt, 0, 0.0, 1000.0, 10.0, false, ""},
        CasGarde{"drawdown", 0.0, 25.0, 25.0, 1000.0, 2, -1.0, 880.0, 10.0, true,
                 "🛑 [SCALPER CORE] Drawdown max dépassé (12.00%). Clôture d'urgence CLOSE_ALL !"},
        // The spread pauses entries, not the basket exit.
        CasGarde{"spread_et_prise", 0.0, 25.0, 25.0, std::nullopt, 2, 1.5, 1000.0, 30.0, true,
                 "🎯 [SCALPER CORE] Clôture du panier : Take Profit atteint (PnL: 1.50$ >= 1.50$)", 1},
        CasGarde{"spread_a_plat", 0.0, 25.0, 25.0, std::nullopt, 0, 0.0, 1000.0, 30.0, false,
                 "DEBUG kavor_trading::strategies::kavor_scalper::core: ⚠️ [SCALPER CORE] Spread trop élevé (30.0 pts), nouvelles entrées en "
                 "pause."}),
    [](const auto& info) { return info.param.nom; });

// A close decided by a guard or the breaker is marked like the engine's own: statuses still showing
// the positions decide, log and cue nothing; the CLOSE_ALL goes out again 3 s on; a flat status clears it.
TEST_P(MoteurGarde, TheCloseIsMarkedUntilTheEaShowsThePositionsGone) {
    const auto& c = GetParam();
    // Flat cases and those that close nothing have no mark to follow.
    if (!c.ferme || c.positions == 0) GTEST_SKIP() << "pas de clôture";
    auto s = preparer(c);
    auto& m = *moteur;
    ASSERT_EQ(m.on_tick(s), fermer);
    // Taken after the close, as it is 0 for a guard and 1 for the take profit; what matters is
    // that it no longer moves.
    const auto trades = m.objective.nb_trades;
    // The steps add up to 2999 ms after the close, one short of the resend. The same status is
    // given each time, so the guard's condition still holds.
    for (auto pas : {100ms, 1000ms, 1899ms}) {
        avancer(pas);
        journal.vider();
        EXPECT_EQ(m.on_tick(s), std::nullopt);
        EXPECT_FALSE(ligne("kavor_trading::strategies::kavor_scalper::core:"));
        EXPECT_FALSE(ligne("[GESTIONNAIRE SONORE]"));
    }
    avancer(1ms);
    EXPECT_EQ(m.on_tick(s), renvoyer);
    EXPECT_TRUE(ligne("⚠️ [SCALPER CORE] CLOSE_ALL sans effet"));
    EXPECT_FALSE(ligne("[GESTIONNAIRE SONORE]"));
    EXPECT_EQ(m.objective.nb_trades, trades);
    // Flat: the mark is gone and no entry came meanwhile.
    avancer(100ms);
    s.positions_total = 0;
    s.profit = 0.0;
    const auto a_plat = m.on_tick(s);
    // Only the resend is ruled out here: a flat status must not bring the old close back.
    EXPECT_NE(a_plat, std::optional<ScalperOrder>(renvoyer));
}

// Once the objective has stopped, later closes are not recorded.
TEST_F(Moteur, StoppedObjectiveOnlyCloses) {
    auto& m = construire();
    // 24.0 + 1.5 = 25.5 passes the default target of 25.00, so the take profit itself locks the
    // session.
    m.objective.pnl_realise = 24.0;
    m.risk.realized_pnl = 24.0;
    ASSERT_EQ(tick(2, 1.5, 2650.0, 2650.2), fermer);
    EXPECT_TRUE(m.objective.session_verrouillee);
    avancer(100ms);
    // The EA still shows the basket: the objective's CLOSE_ALL is not sent again on every status.
    EXPECT_EQ(tick(2, 1.6, 2650.0, 2650.2), std::nullopt);
    // 3100 ms after the first close, past the 3 s. The locked objective would also ask for a close
    // here; the pending one comes first, so its own message stays out of the journal.
    avancer(3000ms);
    EXPECT_EQ(tick(2, 1.6, 2650.0, 2650.2), renvoyer);
    EXPECT_FALSE(ligne("Objectif de Session Atteint (25.50$ >= 25.00$). Clôture de sécurité CLOSE_ALL !"));
    avancer(100ms);
    EXPECT_EQ(tick(0, 0.0, 2650.0, 2650.2), std::nullopt);
    EXPECT_EQ(m.objective.nb_trades, 1u);
    EXPECT_DOUBLE_EQ(m.objective.pnl_realise, 25.5);
}

// --- Reinforcements (DCA guardian, not in duo mode) ---

class MoteurRenfort : public Moteur {
protected:
    // Runs before the test body, hence before construire(). Duo mode has its own reinforcement,
    // the ATR would replace the fixed 25.0, and the structural cut could close a losing basket
    // before the guardian sees it.
    void SetUp() override {
        config.duo_sniper_mode = false;
        config.max_basket_size = 4;
        config.use_atr_dca = false;
        config.smart_structural_cut = false;
        config.dca_fixed_spacing_pts = 25.0;
    }
};

TEST_F(MoteurRenfort, ReinforcesAtExactlyTheSpacingAndMeasuresFromTheLatestEntry) {
    auto& m = construire();
    // A flat market: neither the trend nor the RSI stands in the way, which leaves spacing,
    // cooldown and cap.
    charger(historique(40, [](std::size_t) { return 2650.0; }));
    panier(PositionDirection::Long, 2650.0);
    // A long is measured at the ask: 2650.0 - 2625.1 = 24.9 is refused, and 25.0 on the next
    // status is enough.
    EXPECT_EQ(tick(1, -1.0, 2624.9, 2625.1), std::nullopt);
    EXPECT_EQ(tick(1, -1.0, 2624.8, 2625.0), (ScalperOrder::Buy{0.02, static_cast<std::uint64_t>(ms())}));
    EXPECT_TRUE(ligne(" INFO kavor_trading::strategies::kavor_scalper::core: 🛡️ [DCA GUARDIAN] Renfort #2/4 autorisé (Écart validé) ! "
                      "Direction: Long"));
    // The entry price moves to the new ask, so the next spacing starts from 2625.0 and not from
    // 2650.0.
    EXPECT_EQ(m.entry_price, 2625.0);
    EXPECT_EQ(m.last_entry_ms, ms());
    EXPECT_EQ(m.wave.wave_count, 0u);  // reinforcements are not waves

    avancer(2999ms);
    // 25.0 from the latest entry, so only the cooldown refuses, 1 ms before its end.
    EXPECT_EQ(tick(2, -1.0, 2599.8, 2600.0), std::nullopt);  // cooldown 3 s
    avancer(1ms);
    EXPECT_EQ(tick(2, -1.0, 2599.9, 2600.1), std::nullopt);  // 24.9 from 2625.0
    EXPECT_TRUE(tick(2, -1.0, 2599.8, 2600.0));
    EXPECT_TRUE(ligne("Renfort #3/4"));
    avancer(3000ms);
    // 50 below the latest entry and past the cooldown: the four positions are the only obstacle.
    EXPECT_EQ(tick(4, -1.0, 2549.8, 2550.0), std::nullopt);  // at the cap
}

// A reinforcement the EA has not shown yet counts in the cap: statuses lagging behind it never let a
// second one pass the cap.
TEST_F(MoteurRenfort, AReinforcementOnItsWayCountsInTheCap) {
    config.max_basket_size = 2;
    auto& m = construire();
    charger(historique(40, [](std::size_t) { return 2650.0; }));
    panier(PositionDirection::Long, 2650.0);
    // One position shown and one on its way make 2, the cap of this test.
    ASSERT_EQ(tick(1, -1.0, 2624.8, 2625.0), (ScalperOrder::Buy{0.02, static_cast<std::uint64_t>(ms())}));
    // The status lags: still one position, the price a further spacing down, the cooldown over.
    for (auto pas : {3000ms, 1000ms, 900ms, 7000ms}) {
        avancer(pas);
        // 2600.0 is again 25.0 below 2625.0, so neither spacing nor cooldown refuses: only the
        // count does.
        EXPECT_EQ(tick(1, -2.0, 2599.8, 2600.0), std::nullopt);
    }
    // Shown, then still at the cap.
    avancer(50ms);
    // The position shown takes over from the order on its way, without a gap in which the count
    // would fall back to 1.
    EXPECT_EQ(tick(2, -2.0, 2574.8, 2575.0), std::nullopt);
    EXPECT_EQ(m.entry_price, 2625.0);
}

TEST_F(MoteurRenfort, ShortBasketReinforcesAtTheBid) {
    auto& m = construire();
    charger(historique(40, [](std::size_t) { return 2650.0; }));
    panier(PositionDirection::Short, 2650.0);
    // The ask of 2675.1 is already more than 25.0 away, but the bid of 2674.9 is not: a short is
    // measured where it would sell.
    EXPECT_EQ(tick(1, -1.0, 2674.9, 2675.1), std::nullopt);
    EXPECT_EQ(tick(1, -1.0, 2675.0, 2675.2), (ScalperOrder::Sell{0.02, static_cast<std::uint64_t>(ms())}));
    EXPECT_TRUE(ligne("Direction: Short"));
    EXPECT_EQ(m.entry_price, 2675.0);
}

struct CasRefus {
    std::string nom;
    std::function<double(std::size_t)> m1;
    double pente_macro;  // 0: no M5/M15 history
    // Compared with an ask of 2600.0: 2650 leaves 50 of pullback, 2620 only 20.
    double entree;
    bool renforce;
};

class MoteurRefus : public MoteurRenfort, public testing::WithParamInterface<CasRefus> {};

TEST_P(MoteurRefus, Decision) {
    const auto& c = GetParam();
    construire();
    std::vector<Candle> macro;
    // A slope of 0 leaves M5 and M15 empty, which gives a mixed trend.
    if (c.pente_macro != 0.0) macro = historique(30, pente(2700.0, c.pente_macro));
    charger(historique(40, c.m1), macro);
    panier(PositionDirection::Long, c.entree);
    EXPECT_EQ(tick(1, -1.0, 2599.8, 2600.0).has_value(), c.renforce);
}

// The first two cases are accepted, and each of the others breaks one condition: a bearish M5/M15
// trend against a long, an RSI too high, or 20 of pullback where 25 is needed.
INSTANTIATE_TEST_SUITE_P(
    Cas, MoteurRefus,
    testing::Values(CasRefus{"plat_tendance_mixte", [](std::size_t) { return 2600.0; }, 0.0, 2650.0, true},
                    CasRefus{"tendance_haussiere", [](std::size_t) { return 2600.0; }, 1.0, 2650.0, true},
                    CasRefus{"biais_macro_contre", [](std::size_t) { return 2600.0; }, -1.0, 2650.0, false},
                    // A strong rise puts the RSI in the overbought zone.
                    CasRefus{"rsi_surachat", pente(2560.0, 1.0), 0.0, 2650.0, false},
                    CasRefus{"pullback_insuffisant", [](std::size_t) { return 2600.0; }, 0.0, 2620.0, false}),
    [](const auto& info) { return info.param.nom; });

TEST_F(MoteurRenfort, AtrSpacingOnceSeeded) {
    config.use_atr_dca = true;
    auto& m = construire();
    charger(historique(40, [](std::size_t) { return 2650.0; }));
    panier(PositionDirection::Long, 2655.0);
    // 5.0 from the entry: too close for the fixed 25.0, enough for the ATR spacing (floor 5.0).
    for (int i = 0; i < 13; ++i) EXPECT_EQ(tick(1, -1.0, 2649.8, 2650.0), std::nullopt) << i;
    // Each status brings one range: after 13 the ATR has no value and the fixed spacing applies;
    // the fourteenth seeds it and reinforces in the same tick.
    EXPECT_FALSE(m.atr.atr);
    EXPECT_TRUE(tick(1, -1.0, 2649.8, 2650.0));
    EXPECT_TRUE(m.atr.atr);
}

TEST_F(MoteurRenfort, CooldownZeroStillKeepsOneSecond) {
    config.cooldown_seconds = 0;
    auto& m = construire();
    charger(historique(40, [](std::size_t) { return 2650.0; }));
    panier(PositionDirection::Long, 2650.0);
    // The price is 50 from the entry, so only the delay decides: 999 ms is refused, 1000 ms
    // accepted.
    m.last_entry_ms = ms() - 999;
    EXPECT_EQ(tick(1, -1.0, 2599.8, 2600.0), std::nullopt);
    m.last_entry_ms = ms() - 1000;
    EXPECT_TRUE(tick(1, -1.0, 2599.8, 2600.0));
}

TEST_F(MoteurRenfort, ForeignBasketIsNeverReinforced) {
    construire();
    charger(historique(40, [](std::size_t) { return 2650.0; }));
    // No panier() here: the status shows a position, but the engine has neither direction nor
    // entry price for it, so even 50 of pullback gives no order.
    EXPECT_EQ(tick(1, -1.0, 2599.8, 2600.0), std::nullopt);
}

// A later, shorter start-up history: too few candles for the indicators, no order.
TEST_F(MoteurRenfort, ShortHistoryWithAnOpenBasketGivesNoOrder) {
    auto& m = construire();
    charger(historique(10, [](std::size_t) { return 2650.0; }));
    panier(PositionDirection::Long, 2650.0);
    EXPECT_EQ(tick(1, -1.0, 2599.8, 2600.0), std::nullopt);
    // The 10 candles loaded plus the one opened by the status: the tick was processed, and 11
    // closes are fewer than an EMA 21 needs.
    EXPECT_EQ(m.market.m1.size(), 11u);
    // Loading again keeps the basket: the same status now reinforces from the 2650.0 set before.
    charger(historique(40, [](std::size_t) { return 2650.0; }));
    EXPECT_TRUE(tick(1, -1.0, 2599.8, 2600.0));
}

// --- EMA 21 cut ---

TEST(CoupureStructurelle, Reason) {
    // A falling candle that closes under the EMA of 2650.0, as the cut of a long requires.
    const Candle bougie{0, 2650.0, 2650.0, 2649.0, 2649.8, 1};
    EXPECT_EQ(structural_cut_reason(PositionDirection::Long, 2649.6, -1.8, 2650.0, bougie),
              "Vraie Rupture M1 sous EMA 21 (2649.60 < 2650.00) | PnL: -1.80$");
    // Being under the EMA is not enough: 0.40 below cuts, 0.20 below does not.
    EXPECT_EQ(structural_cut_reason(PositionDirection::Long, 2649.8, -1.8, 2650.0, bougie), std::nullopt);
    // One cent short of the loss of 1.80: the basket is held.
    EXPECT_EQ(structural_cut_reason(PositionDirection::Long, 2649.6, -1.79, 2650.0, bougie), std::nullopt);
    const Candle haute{0, 2650.0, 2651.0, 2650.0, 2650.2, 1};
    EXPECT_EQ(structural_cut_reason(PositionDirection::Short, 2650.4, -2.0, 2650.0, haute),
              "Vraie Rupture M1 sur EMA 21 (2650.40 > 2650.00) | PnL: -2.00$");
    // The price is above the EMA, but this candle closed below it: no break against a short.
    EXPECT_EQ(structural_cut_reason(PositionDirection::Short, 2650.4, -2.0, 2650.0, bougie), std::nullopt);
}

TEST_F(Moteur, Ema21CutClosesAndRecordsTheBasket) {
    config.duo_sniper_mode = false;
    auto& m = construire();
    charger(historique(40, [](std::size_t) { return 2650.0; }));
    panier(PositionDirection::Long, 2650.0);
    // Mid 2649.8: EMA 21 about 2649.98.
    EXPECT_EQ(tick(1, -1.8, 2650.0, 2649.6), fermer);
    // One step of the EMA from 2650.0: 2650 + 2/22 * (2649.8 - 2650) = 2649.98. The price in the
    // text is the ask, set under the bid so that it lies lower than the close.
    EXPECT_TRUE(ligne(" INFO kavor_trading::strategies::kavor_scalper::core: ⚡ [COUPURE INTELLIGENTE EMA 21] Vraie Rupture M1 sous EMA 21 "
                      "(2649.60 < 2649.98) | PnL: -1.80$"));
    EXPECT_EQ(m.objective.nb_trades, 1u);
    EXPECT_EQ(m.last_cut_ms, ms());
    EXPECT_EQ(m.direction, std::nullopt);

    construire();
    charger(historique(40, [](std::size_t) { return 2650.0; }));
    panier(PositionDirection::Long, 2650.0);
    // Same mid, EMA and loss, but the ask is only 0.18 under the EMA: held.
    EXPECT_EQ(tick(1, -1.8, 2649.8, 2649.8), std::nullopt);
}

// --- Duo sniper ---

class MoteurDuo : public Moteur {
protected:
    // Zigzag around 2625 keeps the RSI away from the extremes; the basket was entered at 2651.
    void zigzag_2625() {
        construire();
        charger(historique(40, zigzag(2625.0, 0.0, 3.0), 2.0));
        panier(PositionDirection::Long, 2651.0);
    }
};

TEST_F(MoteurDuo, ReinforcesOnceOnAConfirmedRejection) {
    zigzag_2625();
    EXPECT_EQ(tick(1, -1.0, 2623.9, 2624.1), std::nullopt);  // opens the candle at 2624
    // The mid goes from 2624 to 2625, so the candle closes above its open. That is the rejection
    // the first status, a candle of a single price, could not show.
    const auto renfort = tick(1, -1.0, 2624.9, 2625.1);       // bullish candle
    EXPECT_EQ(renfort, (ScalperOrder::Buy{0.02, static_cast<std::uint64_t>(ms())}));
    EXPECT_TRUE(ligne("🛡️ [DUO SNIPER RENFORT #2] Faux bruit validé (Écart ATR + Mèche Rejet). Direction: Long"));
    // Two positions: only the exits apply.
    avancer(5000ms);
    // The ask is 25.0 below the reinforcement and 5 s have passed, yet no third position: duo
    // stops at two.
    EXPECT_EQ(tick(2, -1.0, 2599.9, 2600.1), std::nullopt);
}

TEST_F(MoteurDuo, HoldsWithoutRejection) {
    zigzag_2625();
    EXPECT_EQ(tick(1, -1.0, 2625.9, 2626.1), std::nullopt);
    // Opened at 2626 and now at 2625, its lowest price: nothing shows a rebound.
    EXPECT_EQ(tick(1, -1.0, 2624.9, 2625.1), std::nullopt);  // bearish candle without lower wick
    // With the confirmation off the same two statuses reinforce on the second one. The first still
    // waits, so the other conditions remain.
    config.rebound_confirmation_required = false;
    zigzag_2625();
    EXPECT_EQ(tick(1, -1.0, 2625.9, 2626.1), std::nullopt);
    EXPECT_TRUE(tick(1, -1.0, 2624.9, 2625.1));
}

TEST_F(MoteurDuo, CrashCutOnAnExtremeRsi) {
    auto& m = construire();
    charger(historique(40, [](std::size_t) { return 2650.0; }));
    panier(PositionDirection::Long, 2650.0);
    // A flat history, then a mid of 2625: the only change is a loss, which puts the RSI at 0. The
    // loss of 1.50 is past the 1.20 threshold, so the basket closes instead of being reinforced.
    EXPECT_EQ(tick(1, -1.5, 2624.9, 2625.1), fermer);
    EXPECT_TRUE(ligne(" INFO kavor_trading::strategies::kavor_scalper::core: 🛑 [DUO SNIPER CRASH CUT] Crash violent détecté sans rejet. "
                      "Coupure de sécurité précoce à -1.50$ (Seuil: -1.20$)"));
    EXPECT_EQ(m.objective.nb_trades, 1u);
    EXPECT_DOUBLE_EQ(m.risk.realized_pnl, -1.5);
    EXPECT_EQ(m.last_cut_ms, ms());
}

TEST_F(MoteurDuo, StructuralCutWhenTheEarlyCutReplacesTheEmaCut) {
    config.smart_structural_cut = false;
    config.structural_early_cut = true;
    auto& m = construire();
    charger(historique(40, [](std::size_t) { return 2626.0; }));
    panier(PositionDirection::Long, 2626.0);
    // A mid of 2625 pulls the EMA 8 from 2626 to about 2625.78 and closes below it. The loss of
    // 0.60 is under the 1.20 of the crash cut, so the structural one decides.
    EXPECT_EQ(tick(1, -0.6, 2624.9, 2625.1), fermer);
    EXPECT_TRUE(ligne("⚡ [DUO SNIPER COUPURE STRUCTURELLE] Rupture de structure M1 (Clôture inverse EMA 8). Coupure précoce à -0.60$"));
    EXPECT_EQ(m.last_cut_ms, ms());

    // With both structural cuts off, the same status holds the basket.
    config.structural_early_cut = false;
    construire();
    charger(historique(40, [](std::size_t) { return 2626.0; }));
    panier(PositionDirection::Long, 2626.0);
    EXPECT_EQ(tick(1, -0.6, 2624.9, 2625.1), std::nullopt);
}

}  // namespace
}  // namespace strategies::kavor_scalper::core
