// Orders against EAs that are slow or lag, through the built binary and the EA simulator: a STOP's
// CLOSE_ALL is taken before the next run's handshake however slow the EA, a burst is not sent again
// while the status lags behind it or its fill is shown 7 s or 12 s after the take, nor a scalper entry,
// nor a second entry of the blitz, the gold sniper or the grid; the grid's own CLOSE_ALL is never
// replaced by an entry, and its recovery pair closes both positions one after the other with an EA 1 s
// or 5 s late; the scalper's basket stop against an EA 3 s late is sent once (and once more after 3 s)
// and its basket recorded once; a close the market refuses for a minute is sent again all along, logged
// twice and its basket recorded once, for every strategy; one status an hour ahead holds entries for a
// second of statuses; a grid basket left by a killed run is managed by the next one.
//
// The drop of an order never filled (30 s of statuses) is in paniers_test.cpp; the minute of refused
// closes is the scenario itself (neither the engine's clock nor the EA's can be sped up from outside).

#include "moteur_lance.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <thread>

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "scenarios_ea.hpp"

namespace {

namespace fs = std::filesystem;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;
using bout_en_bout::MoteurTest;
using namespace std::chrono_literals;
using bout_en_bout::combien;
using bout_en_bout::positions_max;

class OrdresTest : public MoteurTest {
protected:
    fs::path communs() const { return banc_essai::fichiers_communs_de(temp.roaming()); }

    // Rising one-minute candles, then a pullback under EMA 8 and a small rebound: the scalper buys.
    // Gives the newest candle's close.
    static double scalper_qui_achete(SimulateurEa& ea) {
        const auto minute = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
        std::vector<banc_essai::BougieSimulee> bougies;
        double c = 2000.0;
        for (std::int64_t i = 60; i > 0; --i, c += 0.1) {
            bougies.push_back({std::chrono::duration_cast<std::chrono::seconds>((minute - std::chrono::minutes(i)).time_since_epoch()).count(),
                               c, c + 0.15, c - 0.05, c + 0.1, 10});
        }
        ea.definir_bougies_m1(std::move(bougies));
        ea.definir_prix(c + 0.2, c + 0.4);
        ea.ecrire_status();
        ea.suivre_prix({{c + 0.2, c + 0.4}, {c, c + 0.2}, {c - 0.4, c - 0.2}, {c - 0.3, c - 0.1}});
        return c;
    }
    // The engine, a scalper run with a cap of `max_basket_size` and `ea` (set up by `scalper_qui_achete`)
    // on its timer, up to the first BUY the EA takes.
    void premier_achat(SimulateurEa& ea, int max_basket_size) {
        lancer();
        ASSERT_EQ(requete(R"({"type":"UPDATE_CONFIG","strategy":"kavor_scalper","config":{"sr_filter_enabled":false,)"
                          R"("anti_exhaustion_filter":false,"max_basket_size":)" +
                          std::to_string(max_basket_size) + R"(,"duo_sniper_mode":false}})")["success"],
                  true);
        ea.demarrer(50ms);
        ASSERT_EQ(requete(R"({"type":"START"})")["success"], true);
        ASSERT_TRUE(ea.attendre_action("BUY", 20s)) << sortie();
    }
};

// STOP, then START at once, with an EA that takes a command only 5 s after it appeared: the new run's
// EXPORT_HISTORY waits (with its WARN) until the EA has taken STOP's CLOSE_ALL, and the losing
// position is closed, not left open under the new run. The old run may first spend up to 2.5 s waiting
// for its basket to settle, so the EA is slow enough for the new run to wait past the WARN's 2 s anyway.
TEST_F(OrdresTest, StopThenStartWithAnEaFiveSecondsLateClosesThePositionFirst) {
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

    ea.definir_delai_commande(5000ms);
    const std::size_t avant = ea.commandes_recues().size();
    ASSERT_EQ(requete(R"({"type":"STOP"})")["success"], true);
    ASSERT_EQ(requete(R"({"type":"START"})")["success"], true);
    ASSERT_TRUE(ea.attendre_action("EXPORT_HISTORY", 20s, avant)) << sortie();
    const auto recues = ea.commandes_recues();
    ASSERT_GE(recues.size(), avant + 2);
    EXPECT_EQ(recues[avant].action, "CLOSE_ALL");
    EXPECT_EQ(recues[avant + 1].action, "EXPORT_HISTORY");
    EXPECT_TRUE(ea.positions().empty());
    EXPECT_TRUE(journal_contient("ExportHistory en attente depuis 2s : un CLOSE_ALL n'a pas encore été pris par l'EA")) << sortie();
    requete(R"({"type":"STOP"})");
}

// The step sends a burst of 3 and the EA's status shows it only seconds later (the whole status lags,
// or the fill itself comes seconds after the take): no second burst goes out meanwhile, whatever the lag.
struct Retard {
    std::chrono::milliseconds status{0};     // every status as it was this long ago
    std::chrono::milliseconds execution{0};  // the fill this long after the take
    std::chrono::milliseconds total() const { return status + execution; }
};
std::string nom_retard(const Retard& r) {
    return (r.status.count() > 0 ? "status_" + std::to_string(r.status.count()) : "execution_" + std::to_string(r.execution.count())) + "ms";
}

class StepEnRetard : public OrdresTest, public testing::WithParamInterface<Retard> {};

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
    ea.definir_retard_status(GetParam().status);
    ea.definir_execution_differee(GetParam().execution);
    ea.demarrer(100ms);
    lancer();
    // No take profit and no second bullet: only the bursts can add positions.
    requete(R"({"type":"UPDATE_CONFIG","strategy":"kavor_step","config":{"basket_tp_amount":1000.0,)"
            R"("target_profit_min":1000.0,"duo_sniper_mode":false,"anti_stagnation_seconds":600,"trailing_profit_lock":false}})");
    EXPECT_EQ(requete(R"({"type":"SELECT_STRATEGY","strategy":"KavorStep"})")["strategy_key"], "KavorStep");
    EXPECT_EQ(requete(R"({"type":"START"})")["success"], true);
    const auto premiere = ea.attendre_action("BUY", 30s);
    ASSERT_TRUE(premiere) << sortie();
    EXPECT_EQ(premiere->objet["count"], 3);
    // While the status still shows no position (and a little after), the EA never holds more.
    EXPECT_LE(positions_max(ea, GetParam().total() + 1500ms), 3u) << sortie();
    EXPECT_EQ(bout_en_bout::entrees(ea), 1u) << sortie();
    requete(R"({"type":"STOP"})");
}

INSTANTIATE_TEST_SUITE_P(Retards, StepEnRetard,
                         testing::Values(Retard{1200ms, 0ms}, Retard{2500ms, 0ms}, Retard{0ms, 7000ms}, Retard{0ms, 12000ms}),
                         [](const auto& info) { return nom_retard(info.param); });

// The scalper's entry filled 7 s or 12 s after the EA took it: the statuses show a flat account all that
// time, and no second BUY goes out (the cap is 2; it once reached 3 at one price).
class ScalperExecutionTardive : public OrdresTest, public testing::WithParamInterface<Retard> {};

TEST_P(ScalperExecutionTardive, OneEntryWhileItsFillIsNotShown) {
    SimulateurEa ea(communs(), TypeEa::Scalper, "XAUUSD_execution_tardive");
    scalper_qui_achete(ea);
    ea.definir_execution_differee(GetParam().execution);
    ASSERT_NO_FATAL_FAILURE(premier_achat(ea, 2));
    EXPECT_LE(positions_max(ea, GetParam().total() + 1500ms), 2u) << sortie();
    EXPECT_EQ(bout_en_bout::entrees(ea), 1u) << sortie();
    EXPECT_EQ(ea.positions().size(), 1u);
    EXPECT_EQ(lignes_journal("pris par l'EA sans effet"), 0u) << sortie();
    requete(R"({"type":"STOP"})");
}

INSTANTIATE_TEST_SUITE_P(Retards, ScalperExecutionTardive, testing::Values(Retard{0ms, 7000ms}, Retard{0ms, 12000ms}),
                         [](const auto& info) { return nom_retard(info.param); });

// A strategy run by the engine on an EA of its kind set for an entry at once.
enum class Strategie { Scalper, Step, Blitz, GoldSniper, SmartGrid };

std::string nom_strategie(Strategie s) {
    switch (s) {
        case Strategie::Scalper: return "Scalper";
        case Strategie::Step: return "Step";
        case Strategie::Blitz: return "Blitz";
        case Strategie::GoldSniper: return "GoldSniper";
        case Strategie::SmartGrid: return "SmartGrid";
    }
    return "?";
}

class StrategieSurEa : public OrdresTest {
protected:
    void TearDown() override {
        if (ea) ea->arreter();
        OrdresTest::TearDown();
    }

    // `s`'s EA, its timer running, and the engine running `s` on it (the gold sniper's impulse starts
    // once its history is loaded).
    void entrer(Strategie s) {
        switch (s) {
            case Strategie::Scalper:
                creer(TypeEa::Scalper, "XAUUSD_1");
                prix = scalper_qui_achete(*ea);
                premier_achat(*ea, 1);
                return;
            case Strategie::Step:
                creer(TypeEa::Step, "Step_1");
                ea->definir_symbole("Step Index");
                ea->definir_solde(1000.0);
                ea->definir_tendances("UP", "UP");
                ea->surcharger_status({{"m1_high_30", 1010.0}, {"m1_low_30", 990.0}});
                ea->definir_prix(999.0, 999.02);
                ea->ecrire_status();
                // A steady rise: a burst of 3, then the basket's take profit at once.
                ea->suivre_prix([](std::chrono::milliseconds t) {
                    const double bid = 999.0 + 0.001 * static_cast<double>(t.count());
                    return banc_essai::PrixEa{bid, bid + 0.02};
                });
                ea->demarrer(100ms);
                lancer();
                requete(R"({"type":"UPDATE_CONFIG","strategy":"kavor_step","config":{"duo_sniper_mode":false}})");
                ASSERT_EQ(requete(R"({"type":"SELECT_STRATEGY","strategy":"KavorStep"})")["strategy_key"], "KavorStep");
                ASSERT_EQ(requete(R"({"type":"START"})")["success"], true);
                return;
            case Strategie::Blitz:
                creer(TypeEa::Blitz, "V100");
                ea->definir_bougies_m1(bout_en_bout::montee_calme(std::chrono::system_clock::now(), prix));
                ea->definir_symbole("Volatility 100 (1s) Index");
                ea->definir_taille_contrat(1.0);
                ea->definir_prix(prix, prix + 0.1);
                ea->ecrire_status();
                ea->demarrer(100ms);
                lancer();
                // Neither the top of the range nor the RSI holds a second entry back: only the cap does.
                ASSERT_EQ(requete(R"({"type":"UPDATE_CONFIG","strategy":"blitz","config":{"anti_exhaustion_enabled":false,)"
                                  R"("rsi_filter_enabled":false}})")["success"],
                          true);
                ASSERT_EQ(requete(R"({"type":"START","strategy":"blitz"})")["success"], true);
                return;
            case Strategie::GoldSniper:
                creer(TypeEa::GoldSniper, "XAUUSD_gold");
                ea->definir_bougies_m1(bout_en_bout::bougies_oscillantes());
                ea->definir_prix(2000.3, 2000.5);
                ea->ecrire_status();
                ea->demarrer(100ms);
                lancer();
                ASSERT_EQ(requete(R"({"type":"START","strategy":"gold"})")["success"], true);
                ASSERT_TRUE(journal_contient("✅ Historique décodé et indicateurs préchauffés !")) << sortie();
                // Three rises make the impulse (one more in case a status is missed).
                ea->suivre_prix({{2000.4, 2000.6}, {2000.5, 2000.7}, {2000.6, 2000.8}, {2000.7, 2000.9}});
                return;
            case Strategie::SmartGrid:
                creer(TypeEa::SmartGrid, "Volatility_75");
                ea->definir_symbole("Volatility 75 Index");
                ea->definir_prix(500.0, 500.02);
                ea->definir_bougies_m1(banc_essai::generer_bougies_m1(120, std::chrono::system_clock::now(), 500.0));
                ea->demarrer(100ms);
                lancer();
                // The band of 49.9 to 50.1 gives any RSI a side: an entry on the first record; no level after it.
                requete(R"({"type":"UPDATE_CONFIG","strategy":"grid","config":{"lot_size":0.3,"target_profit_min":0.5,)"
                        R"("target_profit_max":0.5,"max_trades":8,"base_step_points":1000.0,"rsi_entry_threshold":50.1,)"
                        R"("trading_mode":"grid","spike_drop_pct":90.0}})");
                ASSERT_EQ(requete(R"({"type":"START","strategy":"SmartGrid"})")["success"], true);
                return;
        }
    }

    // From now on, a steady rise that keeps the entry signal of `s` alive (the grid's holds on its own):
    // for the blitz, EMA 8 stays more than its 0.05 above EMA 21 and the price close to it; for the gold
    // sniper, an impulse at every tick, its z-score short of 2 for the seconds of a test.
    void entretenir_le_signal(Strategie s) {
        const double depart = ea->status()["bid"].get<double>();
        const double ecart = ea->status()["ask"].get<double>() - depart;
        const auto debut = std::chrono::steady_clock::now();
        const double pente = s == Strategie::Blitz ? 0.00012 : s == Strategie::GoldSniper ? 0.0001 : 0.0;
        if (pente == 0.0) return;
        ea->suivre_prix([=](std::chrono::milliseconds) {
            const auto t = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - debut);
            const double bid = depart + pente * static_cast<double>(t.count());
            return banc_essai::PrixEa{bid, bid + ecart};
        });
    }

    // A price at which `s` closes its basket: its exit in profit, the scalper's basket stop; the step's
    // rise has reached its take profit already and stops there.
    void vers_la_fermeture(Strategie s) {
        switch (s) {
            case Strategie::Step: {
                const auto status = ea->status();
                ea->suivre_prix({{status["bid"].get<double>(), status["ask"].get<double>()}});
                return;
            }
            case Strategie::Scalper: ea->suivre_prix({{prix - 3.3, prix - 3.1}}); return;
            case Strategie::Blitz: ea->suivre_prix({{prix + 5.0, prix + 5.1}}); return;
            case Strategie::GoldSniper: ea->suivre_prix({{2003.0, 2003.2}}); return;
            case Strategie::SmartGrid: {
                const double bid = 500.0 + (ea->positions().front().achat ? 0.1 : -0.1);
                ea->definir_prix(bid, bid + 0.02);
                return;
            }
        }
    }

    // The EA fills each opening `execution` after it took it, and refuses every close while
    // `fermetures_refusees`.
    std::chrono::milliseconds execution{0};
    bool fermetures_refusees = false;
    std::unique_ptr<SimulateurEa> ea;
    double prix = 0.0;  // the scalper's and the blitz's newest candle close

private:
    void creer(TypeEa type, std::string instance) {
        ea = std::make_unique<SimulateurEa>(communs(), type, std::move(instance));
        ea->definir_execution_differee(execution);
        ea->refuser_fermetures(fermetures_refusees);
    }
};

// The first entry filled 7 s or 12 s after the EA took it (the order has left the slot, the statuses
// show a flat account all that time): the strategy opens nothing more meanwhile. The grid once sent a
// second BUY for one signal; the blitz and the gold sniper must not open a second position either.
struct EntreeEnVol {
    Strategie strategie;
    std::chrono::milliseconds execution;
};

class PlafondEnVol : public StrategieSurEa, public testing::WithParamInterface<EntreeEnVol> {};

TEST_P(PlafondEnVol, OneEntryWhileItsFillIsNotShown) {
    execution = GetParam().execution;
    ASSERT_NO_FATAL_FAILURE(entrer(GetParam().strategie));
    ASSERT_TRUE(bout_en_bout::attendre_que([&] { return bout_en_bout::entrees(*ea) >= 1; }, 30s)) << sortie();
    EXPECT_TRUE(ea->positions().empty());
    entretenir_le_signal(GetParam().strategie);
    // While the fill is not shown, and a little after it, the EA never holds more than that one.
    EXPECT_LE(positions_max(*ea, GetParam().execution + 1500ms), 1u) << sortie();
    EXPECT_EQ(bout_en_bout::entrees(*ea), 1u) << sortie();
    EXPECT_EQ(ea->positions().size(), 1u);
    EXPECT_EQ(lignes_journal("pris par l'EA sans effet"), 0u) << sortie();
    requete(R"({"type":"STOP"})");
}

INSTANTIATE_TEST_SUITE_P(Strategies, PlafondEnVol,
                         testing::Values(EntreeEnVol{Strategie::Blitz, 7000ms}, EntreeEnVol{Strategie::Blitz, 12000ms},
                                         EntreeEnVol{Strategie::GoldSniper, 7000ms},
                                         EntreeEnVol{Strategie::GoldSniper, 12000ms},
                                         EntreeEnVol{Strategie::SmartGrid, 7000ms},
                                         EntreeEnVol{Strategie::SmartGrid, 12000ms}),
                         [](const auto& info) {
                             return nom_strategie(info.param.strategie) + "_execution_" +
                                    std::to_string(info.param.execution.count()) + "ms";
                         });

// The grid's own take profit with an EA that takes commands 0.5 s late: the records that still show
// the basket open nothing over the unread CLOSE_ALL; each CLOSE_ALL written is taken.
TEST_F(OrdresTest, GridTakeProfitIsNotReplacedByAnEntryWhileTheEaIsLate) {
    SimulateurEa ea(communs(), TypeEa::SmartGrid, "Volatility_75");
    ea.definir_symbole("Volatility 75 Index");
    ea.definir_prix(500.0, 500.02);
    ea.definir_bougies_m1(banc_essai::generer_bougies_m1(120, std::chrono::system_clock::now(), 500.0));
    ea.definir_delai_commande(500ms);
    const auto demarrage = std::chrono::steady_clock::now();
    ea.demarrer(100ms);
    lancer();
    requete(R"({"type":"UPDATE_CONFIG","strategy":"grid","config":{"lot_size":0.3,"target_profit_min":0.5,)"
            R"("target_profit_max":0.5,"max_trades":8,"base_step_points":1000.0,"rsi_entry_threshold":50.1,)"
            R"("trading_mode":"grid","spike_drop_pct":90.0}})");
    EXPECT_EQ(requete(R"({"type":"START","strategy":"SmartGrid"})")["success"], true);
    // The band of 49.9 to 50.1 makes any RSI open a side; once it is known, a steady run in its favour
    // brings each entry of that side to the take profit (how long the start took does not matter).
    ASSERT_TRUE(bout_en_bout::attendre_que([&] { return !ea.positions().empty(); }, 20s)) << sortie();
    const double sens = ea.positions().front().achat ? 1.0 : -1.0;
    const auto depuis = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - demarrage);
    ea.suivre_prix([sens, depuis](std::chrono::milliseconds t) {
        const double bid = 500.0 + sens * 0.0002 * static_cast<double>(std::max(t - depuis, 0ms).count());
        return banc_essai::PrixEa{bid, bid + 0.02};
    });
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

// The grid's recovery pair with an EA that takes commands 1 s or 5 s late: the loser is written first and
// the winner only once the EA has taken it, however late, so both are closed and the middle position stays.
class PaireLente : public OrdresTest, public testing::WithParamInterface<int> {};

TEST_P(PaireLente, GridRecoveryPairClosesTheLoserThenTheWinnerWithASlowEa) {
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
        return bout_en_bout::attendre_que([&] { return ea.positions().size() == n; }, 30s);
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
    ea.definir_delai_commande(std::chrono::milliseconds(GetParam()));
    ea.definir_prix(500.0 + sens * 0.3, 500.0 + sens * 0.3 + 0.02);
    ASSERT_TRUE(attendre_positions(1)) << sortie();
    EXPECT_EQ(ea.positions().front().ticket, positions[1].ticket);
    std::vector<std::uint64_t> fermes;
    for (const auto& c : ea.commandes_recues())
        if (c.action == "CLOSE_TICKET") fermes.push_back(c.objet["ticket"].get<std::uint64_t>());
    ASSERT_GE(fermes.size(), 2u) << sortie();
    EXPECT_EQ(fermes[0], positions.front().ticket);
    EXPECT_EQ(fermes[1], positions.back().ticket);
    requete(R"({"type":"STOP"})");
}

INSTANTIATE_TEST_SUITE_P(Delais, PaireLente, testing::Values(1000, 5000),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

// The scalper's basket stop with an EA that takes commands 3 s late: while the CLOSE_ALL waits, every
// status still shows the basket; the close is not sent on each of them, nor journaled, cued or
// recorded again: one row in the trade history, one TRADE line in the session journal.
TEST_F(OrdresTest, ScalperBasketStopAgainstALateEaIsRecordedOnce) {
    SimulateurEa ea(communs(), TypeEa::Scalper, "XAUUSD_tard");
    const double c = scalper_qui_achete(ea);
    ASSERT_NO_FATAL_FAILURE(premier_achat(ea, 1));
    ASSERT_EQ(ea.positions().size(), 1u);

    // 3 below the entry: -6 $ on 0.02 lot, past the 3.5 $ basket stop.
    ea.definir_delai_commande(3000ms);
    const std::size_t avant = ea.commandes_recues().size();
    ea.suivre_prix({{c - 3.3, c - 3.1}});
    ASSERT_TRUE(ea.attendre_action("CLOSE_ALL", 15s, avant)) << sortie();
    ASSERT_TRUE(bout_en_bout::attendre_que([&] { return ea.positions().empty(); })) << sortie();
    ASSERT_TRUE(ea.attendre_periodes(ea.periodes() + 40, 10s));

    EXPECT_LE(combien(ea, "CLOSE_ALL"), 2u) << sortie();
    EXPECT_EQ(bout_en_bout::entrees(ea), 1u) << sortie();
    commun::json::Valeur trades;
    ASSERT_TRUE(bout_en_bout::attendre_que([&] {
        trades = requete(R"({"type":"HISTORY_REQUEST"})")["trades"];
        return trades.is_array() && !trades.empty();
    })) << sortie();
    ASSERT_TRUE(ea.attendre_periodes(ea.periodes() + 20, 10s));
    trades = requete(R"({"type":"HISTORY_REQUEST"})")["trades"];
    ASSERT_EQ(trades.size(), 1u) << trades.dump();
    EXPECT_EQ(trades[0]["direction"], "BUY");
    EXPECT_LT(trades[0]["total_profit"].get<double>(), -3.5);

    ASSERT_EQ(requete(R"({"type":"STOP"})")["success"], true);
    ASSERT_TRUE(journal_contient("🏁 [SCALPER DEMARREUR] Fin de la session KAVOR Scalper.")) << sortie();
    fs::path journal;
    ASSERT_TRUE(bout_en_bout::attendre_que([&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(temp.donnees() / "kavor_logs" / "sessions", ec)) {
            if (::commun::fichiers::texte_chemin(e.path().filename()).find("_FIN_") != std::string::npos)
                journal = e.path() / "journal_session.log";
        }
        return !journal.empty();
    })) << sortie();
    std::ifstream flux(journal, std::ios::binary);
    const std::string texte{std::istreambuf_iterator<char>(flux), std::istreambuf_iterator<char>()};
    auto occurrences = [&](std::string_view morceau) {
        std::size_t n = 0;
        for (auto pos = texte.find(morceau); pos != std::string::npos; pos = texte.find(morceau, pos + 1)) ++n;
        return n;
    };
    EXPECT_EQ(occurrences("Trade clôturé avec PnL: -"), 1u) << texte;
    EXPECT_EQ(occurrences("Action: CLOSE_ALL"), 1u) << texte;
}

// A grid basket of two levels left open by a process that was killed: the next run's chart task takes
// the EA's positions over as its levels, adds none, and closes them at the take profit.
TEST_F(OrdresTest, GridBasketLeftByAKilledRunIsClosedAtItsTakeProfit) {
    SimulateurEa ea(communs(), TypeEa::SmartGrid, "Volatility_75");
    ea.definir_symbole("Volatility 75 Index");
    ea.definir_prix(500.0, 500.02);
    ea.definir_bougies_m1(banc_essai::generer_bougies_m1(120, std::chrono::system_clock::now(), 500.0));
    ea.demarrer(100ms);
    lancer();
    requete(R"({"type":"UPDATE_CONFIG","strategy":"grid","config":{"lot_size":0.01,"target_profit_min":5.0,)"
            R"("target_profit_max":5.0,"max_trades":8,"base_step_points":1000.0,"rsi_entry_threshold":50.1,)"
            R"("trading_mode":"grid","spike_drop_pct":90.0,"max_drawdown_pct":90.0}})");
    // The two levels of the killed run, as its orders left them.
    for (double bid : {500.0, 499.0}) {
        ea.definir_prix(bid, bid + 0.02);
        const std::size_t avant = ea.commandes_recues().size();
        const fs::path tmp = ea.dossier() / "ordre_test.tmp";
        ecrire(tmp, R"({"action":"BUY","volume":0.01,"magic":77777})");
        fs::rename(tmp, ea.chemin_commande());
        ASSERT_TRUE(ea.attendre_action("BUY", 10s, avant)) << sortie();
    }
    relancer();
    EXPECT_EQ(requete(R"({"type":"START","strategy":"SmartGrid"})")["success"], true);
    ASSERT_TRUE(journal_contient("2 position(s) de l'EA reprise(s) comme paliers")) << sortie();
    // Far below: no level is added to a basket taken over.
    ea.definir_prix(480.0, 480.02);
    ASSERT_TRUE(ea.attendre_periodes(ea.periodes() + 20, 10s));
    EXPECT_EQ(ea.positions().size(), 2u);
    // +4.50 $ and +5.50 $ on the two levels: past the target of 5 $.
    ea.definir_prix(504.5, 504.52);
    ASSERT_TRUE(ea.attendre_action("CLOSE_ALL", 20s)) << sortie();
    ASSERT_TRUE(bout_en_bout::attendre_que([&] { return ea.positions().empty(); })) << sortie();
    EXPECT_EQ(combien(ea, "BUY"), 2u) << sortie();
    requete(R"({"type":"STOP"})");
}

// One status stamped an hour ahead (a terminal's clock that jumped and came back): entries wait for a
// few statuses, then the guard takes the new stamps as its reference again, with one WARN.
TEST_F(OrdresTest, OneStatusAnHourAheadHoldsEntriesForAFewStatusesOnly) {
    SimulateurEa ea(communs(), TypeEa::Step, "Step_horloge");
    ea.definir_symbole("Step Index");
    ea.definir_solde(1000.0);
    ea.definir_prix(999.0, 999.02);
    ea.ecrire_status();
    ea.demarrer(100ms);
    lancer();
    EXPECT_EQ(requete(R"({"type":"SELECT_STRATEGY","strategy":"KavorStep"})")["strategy_key"], "KavorStep");
    EXPECT_EQ(requete(R"({"type":"START"})")["success"], true);
    ASSERT_TRUE(journal_contient("🎧 [STEP DEMARREUR] Moteur mathématique en écoute active...")) << sortie();
    ASSERT_TRUE(ea.attendre_periodes(ea.periodes() + 5, 10s));
    const auto avance = std::chrono::duration_cast<std::chrono::seconds>(
                            (std::chrono::system_clock::now() + 1h).time_since_epoch())
                            .count();
    ea.surcharger_status({{"timestamp", avance}});
    ASSERT_TRUE(ea.attendre_periodes(ea.periodes() + 2, 10s));
    ea.surcharger_status({{"timestamp", nullptr}});
    ASSERT_TRUE(journal_contient("⏸️ [STEP DEMARREUR] Entrées suspendues, données en retard : horodatage du status en recul"))
        << sortie();
    const auto retour = std::chrono::steady_clock::now();
    ASSERT_TRUE(journal_contient("▶️ [STEP DEMARREUR] Données à jour : entrées de nouveau permises.")) << sortie();
    // Stamps are whole seconds: a few statuses take about one of them.
    EXPECT_LT(std::chrono::steady_clock::now() - retour, 4s);
    EXPECT_EQ(lignes_journal("⏱️ [STEP DEMARREUR] Horodatage de référence"), 1u) << sortie();
    EXPECT_EQ(lignes_journal("Entrées suspendues"), 1u) << sortie();
    requete(R"({"type":"STOP"})");
}

// A close the market refuses for a full minute (the EA takes it, the positions stay): the CLOSE_ALL goes
// out again every 3 s all along, and the log says so twice, when it starts and, once the EA carries it
// out, with the number of resends; the basket is recorded once (the grid records none). Every strategy
// logs through the same code; the minute cannot be shortened (neither the engine's clock nor the EA's
// can be sped up from outside), so these cases are the long ones.
struct RefusDeFermeture {
    Strategie strategie;
    std::string_view etiquette;  // the strategy's tag in its close lines
    std::size_t positions = 1;   // of the basket
    std::size_t lignes = 1;      // rows of the trade history for the basket
};

class FermetureRefuseeUneMinute : public StrategieSurEa, public testing::WithParamInterface<RefusDeFermeture> {};

TEST_P(FermetureRefuseeUneMinute, IsSentAgainAllAlongLoggedTwiceAndRecordedOnce) {
    const std::string etiquette(GetParam().etiquette);
    // From the start: the step closes its basket as soon as it is filled.
    fermetures_refusees = true;
    ASSERT_NO_FATAL_FAILURE(entrer(GetParam().strategie));
    ASSERT_TRUE(bout_en_bout::attendre_que([&] { return ea->positions().size() == GetParam().positions; }, 30s))
        << sortie();
    ASSERT_TRUE(ea->attendre_periodes(ea->periodes() + 10, 10s));
    vers_la_fermeture(GetParam().strategie);
    ASSERT_TRUE(ea->attendre_action("CLOSE_ALL", 15s)) << sortie();
    const auto premier_envoi = std::chrono::steady_clock::now();
    // The first send and twenty resends, 3 s apart.
    ASSERT_TRUE(bout_en_bout::attendre_que([&] { return combien(*ea, "CLOSE_ALL") >= 21; }, 90s)) << sortie();
    EXPECT_GE(std::chrono::steady_clock::now() - premier_envoi, 57s);
    EXPECT_EQ(ea->positions().size(), GetParam().positions);
    EXPECT_EQ(lignes_journal("CLOSE_ALL exécuté"), 0u) << sortie();

    ea->refuser_fermetures(false);
    ASSERT_TRUE(bout_en_bout::attendre_que([&] { return ea->positions().empty(); }, 10s)) << sortie();
    const std::string fin = etiquette + " CLOSE_ALL exécuté : positions fermées";
    ASSERT_TRUE(journal_contient(fin)) << sortie();
    EXPECT_EQ(lignes_journal(etiquette + " CLOSE_ALL sans effet"), 1u) << sortie();
    EXPECT_EQ(lignes_journal("CLOSE_ALL sans effet"), 1u) << sortie();
    EXPECT_EQ(lignes_journal("CLOSE_ALL exécuté"), 1u) << sortie();
    // The end line counts the resends: every CLOSE_ALL the EA took after the first one.
    std::optional<std::size_t> renvois;
    const std::regex nombre(R"(après (\d+) nouvel\(s\) envoi\(s\))");
    for (const auto& l : moteur->lignes_sortie()) {
        std::smatch m;
        if (l.find(fin) != std::string::npos && std::regex_search(l, m, nombre)) renvois = std::stoul(m[1]);
    }
    ASSERT_TRUE(renvois) << sortie();
    EXPECT_EQ(*renvois, combien(*ea, "CLOSE_ALL") - 1) << sortie();

    // Its rows in the trade history, also after a few more statuses.
    commun::json::Valeur trades;
    if (GetParam().lignes > 0) {
        ASSERT_TRUE(bout_en_bout::attendre_que([&] {
            trades = requete(R"({"type":"HISTORY_REQUEST"})")["trades"];
            return trades.is_array() && !trades.empty();
        })) << sortie();
    }
    ASSERT_TRUE(ea->attendre_periodes(ea->periodes() + 20, 10s));
    trades = requete(R"({"type":"HISTORY_REQUEST"})")["trades"];
    EXPECT_EQ(trades.size(), GetParam().lignes) << trades.dump();
    requete(R"({"type":"STOP"})");
}

INSTANTIATE_TEST_SUITE_P(Strategies, FermetureRefuseeUneMinute,
                         testing::Values(RefusDeFermeture{Strategie::Blitz, "[DUR IZORU CORE]"},
                                         RefusDeFermeture{Strategie::Scalper, "[SCALPER CORE]"},
                                         RefusDeFermeture{Strategie::Step, "[KAVOR STEP]", 3},
                                         RefusDeFermeture{Strategie::GoldSniper, "[SUPERVISEUR]"},
                                         RefusDeFermeture{Strategie::SmartGrid, "[SmartGrid] Volatility_75", 1, 0}),
                         [](const auto& info) { return nom_strategie(info.param.strategie); });

}  // namespace
