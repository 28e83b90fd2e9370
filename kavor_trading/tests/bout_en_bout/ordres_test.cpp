// Orders against EAs that are slow or lag, through the built binary and the EA simulator: a STOP's
// CLOSE_ALL is taken before the next run's handshake however slow the EA, a burst is not sent again
// while the status lags behind it, the grid's own CLOSE_ALL is never replaced by an entry, and its
// recovery pair closes both positions one after the other.

#include "moteur_lance.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"

namespace {

namespace fs = std::filesystem;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;
using bout_en_bout::MoteurTest;
using namespace std::chrono_literals;

std::size_t combien(const SimulateurEa& ea, std::string_view action) {
    std::size_t n = 0;
    for (const auto& c : ea.commandes_recues()) n += c.action == action;
    return n;
}

// The most positions the EA held, sampled every 10 ms for `duree`.
std::size_t positions_max(const SimulateurEa& ea, std::chrono::milliseconds duree) {
    std::size_t max = 0;
    const auto fin = std::chrono::steady_clock::now() + duree;
    while (std::chrono::steady_clock::now() < fin) {
        max = std::max(max, ea.positions().size());
        std::this_thread::sleep_for(10ms);
    }
    return max;
}

class OrdresTest : public MoteurTest {
protected:
    fs::path communs() const { return banc_essai::fichiers_communs_de(temp.roaming()); }
};

// STOP, then START at once, with an EA that takes a command only 3 s after it appeared: the new run's
// EXPORT_HISTORY waits (with its WARN) until the EA has taken STOP's CLOSE_ALL, and the losing
// position is closed, not left open under the new run.
TEST_F(OrdresTest, StopThenStartWithAnEaThreeSecondsLateClosesThePositionFirst) {
    lancer();
    SimulateurEa ea(communs(), TypeEa::Scalper, "XAUUSD_lente");
    ea.definir_bougies_m1(banc_essai::generer_bougies_m1(30, std::chrono::system_clock::now(), 2000.0));
    ea.definir_prix(2000.0, 2000.2);
    ea.ecrire_status();
    ea.demarrer(20ms);
    ASSERT_EQ(requete(R"({"type":"START"})")["success"], true);
    ASSERT_TRUE(ea.attendre_action("EXPORT_HISTORY", 10s)) << sortie();
    ASSERT_TRUE(journal_contient("🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active.")) << sortie();
    // A position the run has not opened, losing a little (short of every exit of the scalper).
    const fs::path tmp = ea.dossier() / "ordre_test.tmp";
    ecrire(tmp, R"({"action":"SELL","volume":0.1})");
    fs::rename(tmp, ea.chemin_commande());
    ASSERT_TRUE(ea.attendre_action("SELL", 10s)) << sortie();

    ea.definir_delai_commande(3000ms);
    const std::size_t avant = ea.commandes_recues().size();
    ASSERT_EQ(requete(R"({"type":"STOP"})")["success"], true);
    ASSERT_EQ(requete(R"({"type":"START"})")["success"], true);
    ASSERT_TRUE(ea.attendre_action("EXPORT_HISTORY", 15s, avant)) << sortie();
    const auto recues = ea.commandes_recues();
    ASSERT_GE(recues.size(), avant + 2);
    EXPECT_EQ(recues[avant].action, "CLOSE_ALL");
    EXPECT_EQ(recues[avant + 1].action, "EXPORT_HISTORY");
    EXPECT_TRUE(ea.positions().empty());
    EXPECT_TRUE(journal_contient("ExportHistory en attente depuis 2s : un CLOSE_ALL n'a pas encore été pris par l'EA")) << sortie();
    requete(R"({"type":"STOP"})");
}

// The step sends a burst of 3 and the EA's status shows it only seconds later: no second burst goes
// out meanwhile, whatever the lag.
class StepEnRetard : public OrdresTest, public testing::WithParamInterface<int> {};

TEST_P(StepEnRetard, OneBurstWhileTheStatusLagsBehindIt) {
    SimulateurEa ea(communs(), TypeEa::Step, "Step_lent");
    ea.definir_symbole("Step Index");
    ea.definir_solde(1000.0);
    ea.definir_tendances("UP", "UP");
    ea.surcharger_status({{"m1_high_30", 1010.0}, {"m1_low_30", 990.0}});
    ea.definir_prix(999.0, 999.02);
    ea.ecrire_status();
    // A steady rise (the momentum fires again and again), a status as it was `retard` ago.
    ea.suivre_prix([](std::chrono::milliseconds t) {
        const double bid = 999.0 + 0.001 * static_cast<double>(t.count());
        return banc_essai::PrixEa{bid, bid + 0.02};
    });
    ea.definir_retard_status(std::chrono::milliseconds(GetParam()));
    ea.demarrer(100ms);
    lancer();
    // No take profit and no second bullet: only the bursts can add positions.
    requete(R"({"type":"UPDATE_CONFIG","strategy":"kavor_step","config":{"basket_tp_amount":1000.0,)"
            R"("target_profit_min":1000.0,"duo_sniper_mode":false,"anti_stagnation_seconds":600,"trailing_profit_lock":false}})");
    EXPECT_EQ(requete(R"({"type":"SELECT_STRATEGY","strategy":"KavorStep"})")["strategy_key"], "KavorStep");
    EXPECT_EQ(requete(R"({"type":"START"})")["success"], true);
    const auto premiere = ea.attendre_action("BUY", 20s);
    ASSERT_TRUE(premiere) << sortie();
    EXPECT_EQ(premiere->objet["count"], 3);
    // While the status still shows no position (and a little after), the EA never holds more.
    EXPECT_LE(positions_max(ea, std::chrono::milliseconds(GetParam()) + 1000ms), 3u) << sortie();
    EXPECT_EQ(combien(ea, "BUY") + combien(ea, "SELL"), 1u) << sortie();
    requete(R"({"type":"STOP"})");
}

INSTANTIATE_TEST_SUITE_P(Retards, StepEnRetard, testing::Values(1200, 2500),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

// The grid's own take profit with an EA that takes commands 0.5 s late: the records that still show
// the basket open nothing over the unread CLOSE_ALL; each CLOSE_ALL written is taken.
TEST_F(OrdresTest, GridTakeProfitIsNotReplacedByAnEntryWhileTheEaIsLate) {
    SimulateurEa ea(communs(), TypeEa::SmartGrid, "Volatility_75");
    ea.definir_symbole("Volatility 75 Index");
    ea.definir_prix(500.0, 500.02);
    ea.definir_bougies_m1(banc_essai::generer_bougies_m1(120, std::chrono::system_clock::now(), 500.0));
    // The history's RSI sells; a steady fall then brings each sell to the take profit.
    ea.suivre_prix([](std::chrono::milliseconds t) {
        const double bid = 500.0 - 0.0002 * static_cast<double>(t.count());
        return banc_essai::PrixEa{bid, bid + 0.02};
    });
    ea.definir_delai_commande(500ms);
    ea.demarrer(100ms);
    lancer();
    requete(R"({"type":"UPDATE_CONFIG","strategy":"grid","config":{"lot_size":0.3,"target_profit_min":0.5,)"
            R"("target_profit_max":0.5,"max_trades":8,"base_step_points":1000.0,"rsi_entry_threshold":50.1,)"
            R"("trading_mode":"grid","spike_drop_pct":90.0}})");
    EXPECT_EQ(requete(R"({"type":"START","strategy":"SmartGrid"})")["success"], true);
    ASSERT_TRUE(ea.attendre_action("CLOSE_ALL", 20s)) << sortie();
    EXPECT_LE(positions_max(ea, 3000ms), 1u) << sortie();
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
    ASSERT_TRUE(journal_contient("🛑 Moteur HFT arrêté. Retour au mode Veille Stricte.")) << sortie();
    // Every CLOSE_ALL went through: once the EA has emptied its slot, it holds nothing.
    const auto fin = std::chrono::steady_clock::now() + 10s;
    while (fs::exists(ea.chemin_commande()) && std::chrono::steady_clock::now() < fin) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(ea.positions().empty());
    const auto recues = ea.commandes_recues();
    // After each CLOSE_ALL written by the grid, the next command it took is never an entry made
    // while the basket was still shown: entries only follow a flat status.
    std::size_t entrees = 0, fermetures = 0;
    for (const auto& c : recues) {
        entrees += c.action == "BUY" || c.action == "SELL";
        fermetures += c.action == "CLOSE_ALL";
    }
    EXPECT_LE(entrees, fermetures + 1) << sortie();
}

// The grid's recovery pair with an EA that takes commands 1 s late: the loser is written first and the
// winner only once the EA has taken it, so both are closed and the middle position stays.
TEST_F(OrdresTest, GridRecoveryPairClosesTheLoserThenTheWinnerWithASlowEa) {
    SimulateurEa ea(communs(), TypeEa::SmartGrid, "Volatility_75");
    ea.definir_symbole("Volatility 75 Index");
    ea.definir_prix(500.0, 500.02);
    ea.definir_bougies_m1(banc_essai::generer_bougies_m1(120, std::chrono::system_clock::now(), 500.0));
    ea.definir_delai_commande(1000ms);
    ea.demarrer(100ms);
    lancer();
    requete(R"({"type":"UPDATE_CONFIG","strategy":"grid","config":{"lot_size":0.3,"target_profit_min":0.5,)"
            R"("target_profit_max":500.0,"max_trades":8,"base_step_points":0.5,"rsi_entry_threshold":50.1,)"
            R"("trading_mode":"grid","spike_drop_pct":90.0,"max_drawdown_pct":90.0}})");
    EXPECT_EQ(requete(R"({"type":"START","strategy":"SmartGrid"})")["success"], true);
    auto attendre_positions = [&](std::size_t n) {
        const auto fin = std::chrono::steady_clock::now() + 20s;
        while (ea.positions().size() < n && std::chrono::steady_clock::now() < fin) std::this_thread::sleep_for(10ms);
        return ea.positions().size() == n;
    };
    ASSERT_TRUE(attendre_positions(1)) << sortie();
    // Two more levels against the first position's side, then back: its first level loses, its last wins.
    const double sens = ea.positions().front().achat ? -1.0 : 1.0;
    for (std::size_t n : {2u, 3u}) {
        const double bid = 500.0 + sens * 0.6 * static_cast<double>(n - 1);
        ea.definir_prix(bid, bid + 0.02);
        ASSERT_TRUE(attendre_positions(n)) << sortie();
    }
    const auto positions = ea.positions();
    ea.definir_prix(500.0 + sens * 0.3, 500.0 + sens * 0.3 + 0.02);
    const auto fin = std::chrono::steady_clock::now() + 20s;
    while (combien(ea, "CLOSE_TICKET") < 2 && std::chrono::steady_clock::now() < fin) std::this_thread::sleep_for(10ms);
    std::vector<std::uint64_t> fermes;
    for (const auto& c : ea.commandes_recues())
        if (c.action == "CLOSE_TICKET") fermes.push_back(c.objet["ticket"].get<std::uint64_t>());
    ASSERT_GE(fermes.size(), 2u) << sortie();
    EXPECT_EQ(fermes[0], positions.front().ticket);
    EXPECT_EQ(fermes[1], positions.back().ticket);
    ASSERT_EQ(ea.positions().size(), 1u);
    EXPECT_EQ(ea.positions().front().ticket, positions[1].ticket);
    requete(R"({"type":"STOP"})");
}

}  // namespace
