// The blitz starter in process, on a manual clock, against the EA simulator: the repeated history
// request and the record of a basket that closes.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "banc_essai/support/executer_coroutine.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/journal/capture_journal.hpp"
#include "db/history.hpp"
#include "strategies/smc_blitz_scalper/demarreur_du_moteur_de_smc_blitz/run.hpp"

namespace {

using namespace std::chrono_literals;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;

boost::asio::awaitable<void> arreter(etat_moteur::EtatPartage etat) {
    auto acces = co_await etat->ecrire();
    acces->engine_running = false;
}

boost::asio::awaitable<std::int64_t> positions_publiees(etat_moteur::EtatPartage etat) {
    auto acces = co_await etat->lire();
    co_return acces->open_positions;
}

boost::asio::awaitable<std::uint64_t> bougies_publiees(etat_moteur::EtatPartage etat) {
    auto acces = co_await etat->lire();
    co_return acces->candles_loaded;
}

std::size_t nombre(const std::vector<banc_essai::CommandeRecue>& commandes, std::string_view action) {
    std::size_t n = 0;
    for (const auto& c : commandes) n += c.action == action;
    return n;
}

class DemarreurBlitz : public ::testing::Test {
protected:
    DemarreurBlitz() : ea(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::Blitz, "V100") {
        temp.appliquer_environnement();
        EXPECT_TRUE(kavor_trading::db::init_db(kavor_trading::db::resolve_db_path()));
        ea.definir_symbole("Volatility 100 (1s) Index");
        ea.definir_prix(100.0, 100.1);
        services.pool = &pool;
        services.horloge = &horloge;
        services.minuterie = &minuterie;
        services.graine = 5;
        services.base = temp.roaming();
        etat_moteur::EngineState e = etat_moteur::creer_etat_moteur(GoldSniperConfig{});
        e.engine_running = true;
        e.generation = 1;
        etat = etat_moteur::partager_etat(std::move(e));
    }

    // Runs the starter until `piloter` (on its own thread) has stopped it.
    void executer(const std::function<void()>& piloter) {
        std::promise<boost::asio::any_io_executor> promesse;
        auto futur = promesse.get_future();
        std::thread pilote([&] {
            executeur = futur.get();
            piloter();
            boost::asio::co_spawn(executeur, arreter(etat), boost::asio::use_future).get();
            minuterie.avancer(100ms);  // wakes the loop if no EA event does
        });
        etat_moteur::Execution execution{etat, 1};
        // The pilot's last wake-up may still be handing over to the run's context: it is joined before
        // that context goes, the context still serving it.
        banc_essai::executer_coroutine(
            [&](boost::asio::any_io_executor ex) {
                promesse.set_value(ex);
                return strategies::smc_blitz_scalper::demarreur_du_moteur_de_smc_blitz::demarrer_smc_blitz(execution,
                                                                                                           services);
            },
            [&] { pilote.join(); }, 20s);
    }

    // Moves the clock in loop periods, each once the loop sleeps again.
    void avancer(std::chrono::milliseconds duree) {
        for (auto fait = 0ms; fait < duree; fait += 100ms) {
            ASSERT_TRUE(minuterie.attendre_dormeurs(1, 5s));
            minuterie.avancer(100ms);
        }
    }
    // The loop has run the turn of the last period and sleeps again.
    void attendre_la_boucle() { ASSERT_TRUE(minuterie.attendre_dormeurs(1, 5s)); }
    // Lets the EA run a few periods, so that a command written meanwhile has been taken.
    void laisser_l_ea_tourner() { ASSERT_TRUE(ea.attendre_periodes(ea.periodes() + 3, 5s)); }

    banc_essai::DossierTemporaire temp;
    SimulateurEa ea;
    ::commun::temps::HorlogeManuelle horloge;
    ::commun::execution::MinuterieManuelle minuterie{horloge};
    boost::asio::thread_pool pool{2};
    strategies::commun::ServicesStrategie services;
    etat_moteur::EtatPartage etat;
    boost::asio::any_io_executor executeur;
    ::commun::journal::CaptureJournal capture;
};

TEST_F(DemarreurBlitz, AsksForTheHistoryEveryFiveSecondsUntilItHoldsCandles) {
    ea.ecrire_status();
    ea.demarrer(20ms);
    executer([&] {
        ASSERT_TRUE(ea.attendre_action("EXPORT_HISTORY", 5s));  // the start-up request
        // The EA answered with a history without candles: the requests go on.
        avancer(4900ms);
        attendre_la_boucle();
        laisser_l_ea_tourner();
        EXPECT_EQ(nombre(ea.commandes_recues(), "EXPORT_HISTORY"), 1u);
        avancer(100ms);
        ASSERT_TRUE(ea.attendre_action("EXPORT_HISTORY", 5s, 1));

        ea.definir_bougies_m1(banc_essai::generer_bougies_m1(30, std::chrono::system_clock::now(), 100.0));
        avancer(5s);
        ASSERT_TRUE(ea.attendre_action("EXPORT_HISTORY", 5s, 2));
        ASSERT_TRUE(capture.attendre("📦 [BLITZ DEMARREUR] Réception de smc_blitz_history.json (30 bougies) !", 5s));
        attendre_la_boucle();  // the line is written before the candles are published
        EXPECT_EQ(boost::asio::co_spawn(executeur, bougies_publiees(etat), boost::asio::use_future).get(), 30u);

        avancer(10s);
        attendre_la_boucle();
        laisser_l_ea_tourner();
        EXPECT_EQ(nombre(ea.commandes_recues(), "EXPORT_HISTORY"), 3u);
    });
    EXPECT_TRUE(capture.contient("🏁 [BLITZ DEMARREUR] Fin de la session RER Evazi Doradur."));
}

// A history already in the folder when the run starts (the EA answered an earlier request, or this
// one before the watcher ran): loaded once the watcher runs, and never asked for again.
TEST_F(DemarreurBlitz, AHistoryAlreadyThereIsLoadedAndNotAskedForAgain) {
    ea.definir_bougies_m1(banc_essai::generer_bougies_m1(30, std::chrono::system_clock::now(), 100.0));
    ea.ecrire_historique();
    ea.ecrire_status();
    ea.ignorer_exports_historique(10);
    ea.demarrer(20ms);
    executer([&] {
        ASSERT_TRUE(ea.attendre_action("EXPORT_HISTORY", 5s));  // the start-up request
        ASSERT_TRUE(capture.attendre("📦 [BLITZ DEMARREUR] Historique initial SMC chargé : 30 bougies", 5s));
        attendre_la_boucle();
        EXPECT_EQ(boost::asio::co_spawn(executeur, bougies_publiees(etat), boost::asio::use_future).get(), 30u);
        avancer(12s);
        attendre_la_boucle();
        laisser_l_ea_tourner();
        EXPECT_EQ(nombre(ea.commandes_recues(), "EXPORT_HISTORY"), 1u);
    });
}

TEST_F(DemarreurBlitz, PositionsThatCloseAreRecordedOnce) {
    // Two positions the EA held before the session; the session sends no order.
    ea.surcharger_status({{"positions_total", 2}, {"tickets", {7, 8}}, {"profit", -0.5}});
    ea.ecrire_status();
    ea.demarrer(20ms);
    executer([&] {
        ASSERT_TRUE(ea.attendre_action("EXPORT_HISTORY", 5s));
        const auto limite = std::chrono::steady_clock::now() + 5s;
        while (boost::asio::co_spawn(executeur, positions_publiees(etat), boost::asio::use_future).get() != 2) {
            ASSERT_LT(std::chrono::steady_clock::now(), limite);
            std::this_thread::sleep_for(10ms);
        }
        avancer(800ms);
        // Closed: the balance moves by what the positions realised.
        ea.surcharger_status({{"positions_total", 0},
                              {"tickets", nlohmann::json::array()},
                              {"profit", 0.0},
                              {"balance", ea.solde() - 0.5}});
        ASSERT_TRUE(capture.attendre("🗃️ [BLITZ DATABASE] Trade enregistré dans SQLite (PnL: -0.50$)", 5s));
        avancer(2500ms);
        ASSERT_TRUE(capture.attendre("| Pos: 0/1 | PnL: 0.00$", 5s));
    });
    std::size_t enregistres = 0;
    for (const auto& l : capture.lignes()) enregistres += l.find("Trade enregistré dans SQLite") != std::string::npos;
    EXPECT_EQ(enregistres, 1u);

    pool.join();
    const auto lignes = kavor_trading::db::get_recent_trades(kavor_trading::db::resolve_db_path(), 10);
    ASSERT_TRUE(lignes) << lignes.error();
    ASSERT_EQ(lignes->size(), 1u);
    const auto& t = lignes->front();
    EXPECT_EQ(t.strategy, "RER Evazi Doradur");
    EXPECT_EQ(t.symbol, "Volatility 100 (1s) Index");
    EXPECT_EQ(t.direction, "BUY");
    EXPECT_EQ(t.nb_positions, 2);
    EXPECT_DOUBLE_EQ(t.lot_size, 0.3);
    EXPECT_DOUBLE_EQ(t.avg_entry, 100.0);  // no order of this session: the bid
    EXPECT_DOUBLE_EQ(t.avg_exit, 100.0);
    EXPECT_DOUBLE_EQ(t.total_profit, -0.5);
    EXPECT_EQ(t.duration_secs, 1);  // under 2 s from the start of the loop
    EXPECT_TRUE(t.is_emergency);
}

}  // namespace
