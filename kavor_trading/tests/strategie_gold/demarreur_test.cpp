// The gold sniper's run against the EA simulator, in process, on a manual clock: history already
// there before the watcher, history asked again until it comes, what the run publishes, closed
// trades recorded and fed to the breaker, and an order that comes too late after STOP.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "banc_essai/support/lecture_fichier.hpp"
#include "bridge/commande.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/journal/capture_journal.hpp"
#include "db/clotures_en_attente.hpp"
#include "db/history.hpp"
#include "etat_moteur/engine_state.hpp"
#include "strategies/gold_sniper/demarreur_du_moteur_de_goldsniper/demarreur.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;

bool attendre_que(const std::function<bool()>& condition, std::chrono::milliseconds delai = 5s) {
    const auto limite = std::chrono::steady_clock::now() + delai;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class DemarreurGold : public testing::Test {
protected:
    DemarreurGold() : horloge(std::chrono::system_clock::now()), minuterie(horloge) {}

    void SetUp() override {
        temp.appliquer_environnement();
        sim = std::make_unique<SimulateurEa>(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::GoldSniper,
                                             "XAUUSD_1");
        sim->definir_prix(2000.0, 2000.2);
    }

    void TearDown() override {
        if (run.valid()) {
            arreter();
            EXPECT_TRUE(fin_du_run());
        }
        travail.reset();
        contexte.stop();
        for (auto& t : fils) t.join();
        pool.join();
    }

    // `ecoute`: wait until the loop runs (else only until the run has started).
    void lancer(GoldSniperConfig config = {}, bool ecoute = true) {
        etat = etat_moteur::partager_etat(etat_moteur::creer_etat_moteur(std::move(config)));
        avec_etat([](etat_moteur::EngineState& e) {
            e.engine_running = true;
            e.running = true;
            e.generation = 1;
        });
        strategies::commun::ServicesStrategie services{&pool, &horloge, &minuterie, 7, temp.roaming()};
        run = boost::asio::co_spawn(contexte,
                                    strategies::gold_sniper::demarreur_du_moteur_de_goldsniper::demarrer_gold_sniper(
                                        etat_moteur::Execution{etat, 1}, services),
                                    boost::asio::use_future);
        if (!ecoute) return;
        ASSERT_TRUE(capture.attendre("✅ Moteur HFT en écoute active (50ms). Attente du fichier d'historique...", 5s))
            << texte_journal();
    }

    // Runs `f` under the engine state's write lock.
    void avec_etat(std::function<void(etat_moteur::EngineState&)> f) {
        auto corps = [](etat_moteur::EtatPartage e, std::function<void(etat_moteur::EngineState&)> g)
            -> boost::asio::awaitable<void> {
            auto acces = co_await e->ecrire();
            g(*acces);
        };
        boost::asio::co_spawn(contexte, corps(etat, std::move(f)), boost::asio::use_future).get();
    }

    // One loop turn after `duree` of the manual clock (the loop is asleep before and after).
    void tour(std::chrono::milliseconds duree = 100ms) {
        ASSERT_TRUE(minuterie.attendre_dormeurs(1, 5000ms));
        minuterie.avancer(duree);
        ASSERT_TRUE(attendre_que([&] { return minuterie.dormeurs() >= 1 || fin_du_run(0ms); }));
    }

    void arreter() {
        avec_etat([](etat_moteur::EngineState& e) {
            e.engine_running = false;
            e.running = false;
        });
    }

    static constexpr std::string_view ligne_abandon = "⏹️ [GOLD SNIPER] ExportHistory : ordre abandonné : la session est terminée";

    // True once `fait` holds, the run's clock moved by `pas` whenever a task sleeps on it meanwhile.
    bool en_avancant(const std::function<bool()>& fait, std::chrono::milliseconds pas,
                     std::chrono::milliseconds delai = 5000ms) {
        const auto limite = std::chrono::steady_clock::now() + delai;
        do {
            if (fait()) return true;
            if (minuterie.dormeurs() >= 1) minuterie.avancer(pas);
            std::this_thread::sleep_for(1ms);
        } while (std::chrono::steady_clock::now() < limite);
        return false;
    }

    // A writer waiting for the slot looks again every 50 ms, until its abandon is logged.
    bool abandon_vu() { return en_avancant([&] { return capture.contient(ligne_abandon); }, 50ms); }

    bool fin_du_run(std::chrono::milliseconds delai = 5000ms) {
        return en_avancant([&] { return run.wait_for(0ms) == std::future_status::ready; }, 100ms, delai);
    }

    std::size_t lignes(std::string_view morceau) const {
        std::size_t n = 0;
        for (const auto& l : capture.lignes()) n += l.find(morceau) != std::string::npos;
        return n;
    }
    std::string texte_journal() const {
        std::string s;
        for (const auto& l : capture.lignes()) s += l + "\n";
        return s;
    }

    // The command file's action, once there ("" when absent).
    std::string commande() const {
        const std::string texte = banc_essai::lire_fichier(sim->chemin_commande());
        auto v = commun::json::analyser_valeur(texte);
        return v && v->is_object() && v->contains("action") ? (*v)["action"].get<std::string>() : "";
    }

    commun::journal::CaptureJournal capture;
    banc_essai::DossierTemporaire temp;
    std::unique_ptr<SimulateurEa> sim;
    commun::temps::HorlogeManuelle horloge;
    commun::execution::MinuterieManuelle minuterie;
    boost::asio::thread_pool pool{1};
    boost::asio::io_context contexte;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> travail{contexte.get_executor()};
    std::vector<std::thread> fils = [this] {
        std::vector<std::thread> f;
        for (int i = 0; i < 2; ++i) f.emplace_back([this] { contexte.run(); });
        return f;
    }();
    etat_moteur::EtatPartage etat;
    std::future<void> run;
};

TEST_F(DemarreurGold, UnHistoriqueDejaLaAvantLeWatcherEstChargePuisEfface) {
    sim->definir_bougies_m1(banc_essai::generer_bougies_m1(30, std::chrono::system_clock::now(), 2000.0));
    sim->surcharger_status({{"symbol", nullptr}});
    sim->ecrire_status();
    const fs::path historique = sim->ecrire_historique();
    lancer();
    EXPECT_TRUE(capture.attendre("✅ Historique décodé et indicateurs préchauffés ! (M1: 30, M5: ", 5s)) << texte_journal();
    EXPECT_FALSE(fs::exists(historique));
    EXPECT_EQ(commande(), "EXPORT_HISTORY");
    // The first turn reads the status (no symbol in it) and publishes.
    tour();
    std::string symbole;
    std::optional<double> ema;
    std::uint64_t bougies = 0;
    avec_etat([&](etat_moteur::EngineState& e) {
        symbole = e.symbol;
        ema = e.last_ema50;
        bougies = e.candles_loaded;
    });
    EXPECT_EQ(symbole, "XAUUSD");
    EXPECT_TRUE(ema.has_value());
    EXPECT_EQ(bougies, 30u);
}

TEST_F(DemarreurGold, TantQueLHistoriqueManqueLaDemandeRevientToutesLesCinqSecondes) {
    sim->ecrire_status();
    lancer();
    ASSERT_TRUE(attendre_que([&] { return commande() == "EXPORT_HISTORY"; }));
    fs::remove(sim->chemin_commande());  // taken, not answered
    const std::string relance = "nouvelle commande EXPORT_HISTORY";
    tour(4900ms);
    EXPECT_EQ(lignes(relance), 0u);
    tour();
    EXPECT_EQ(lignes(relance), 1u);
    ASSERT_TRUE(attendre_que([&] { return commande() == "EXPORT_HISTORY"; })) << texte_journal();
    fs::remove(sim->chemin_commande());
    tour(5000ms);
    EXPECT_EQ(lignes(relance), 2u);
    // The history comes: no more requests.
    sim->definir_bougies_m1(banc_essai::generer_bougies_m1(12, std::chrono::system_clock::now(), 2000.0));
    sim->ecrire_historique();
    ASSERT_TRUE(capture.attendre("✅ Historique décodé et indicateurs préchauffés ! (M1: 12", 5s)) << texte_journal();
    tour(5000ms);
    tour(5000ms);
    EXPECT_EQ(lignes(relance), 2u);
}

// The thought line comes on the loop's ticks every 2.5 s whether the status changed or not, with the
// supervisor as its last decision left it (the position it adopted from the status).
TEST_F(DemarreurGold, LaPenseeRevientSurLesTicksMemeSansNouveauStatus) {
    sim->surcharger_status({{"positions_total", 1}, {"profit", 0.4}});
    sim->ecrire_status();
    lancer();
    const std::string pensee = "🧠 [PENSÉE DU ROBOT SNIPER] Prix: 2000.00 | Spread: ";
    tour(2500ms);
    EXPECT_EQ(lignes(pensee), 1u) << texte_journal();
    EXPECT_EQ(lignes("| Positions: 1"), 1u) << texte_journal();
    tour(2500ms);
    EXPECT_EQ(lignes(pensee), 2u) << texte_journal();
}

// A history without M1 candles leaves the supervisor unable to decide anything, even the exit of an
// open position: the request goes on.
TEST_F(DemarreurGold, UnHistoriqueSansBougieM1NArretePasLaDemande) {
    sim->ecrire_status();
    sim->definir_bougies_m1({});
    lancer();
    ASSERT_TRUE(attendre_que([&] { return commande() == "EXPORT_HISTORY"; }));
    fs::remove(sim->chemin_commande());
    sim->ecrire_historique();
    ASSERT_TRUE(capture.attendre("✅ Historique décodé et indicateurs préchauffés ! (M1: 0, M5: 0, M15: 0)", 5s))
        << texte_journal();
    tour(5000ms);
    EXPECT_EQ(lignes("nouvelle commande EXPORT_HISTORY"), 1u);
    EXPECT_TRUE(attendre_que([&] { return commande() == "EXPORT_HISTORY"; })) << texte_journal();
}

TEST_F(DemarreurGold, UnTradeFermeEstEnregistreEtNourritLeDisjoncteur) {
    ASSERT_TRUE(kavor_trading::db::init_db(kavor_trading::db::resolve_db_path()));
    GoldSniperConfig config;
    config.max_daily_loss_limit = -1.0;
    config.lot_size = 0.03;
    sim->surcharger_status({{"positions_total", 2}, {"profit", -2.5}});
    sim->ecrire_status();
    lancer(config);
    tour();
    EXPECT_EQ(lignes("Disjoncteur"), 0u);
    // Closed: the balance moves by what the positions realised.
    sim->surcharger_status({{"positions_total", 0}, {"profit", 0.0}, {"balance", sim->solde() - 2.5}});
    sim->definir_heure(std::chrono::system_clock::now() + 1s);
    sim->ecrire_status();
    tour();
    std::vector<kavor_trading::db::TradeHistoryRow> lignes_db;
    ASSERT_TRUE(attendre_que([&] {
        auto r = kavor_trading::db::get_recent_trades(kavor_trading::db::resolve_db_path(), 10);
        if (r) lignes_db = *r;
        return lignes_db.size() == 1;
    }));
    const auto& t = lignes_db[0];
    EXPECT_EQ(t.strategy, "Doze Vedodi Zev");
    EXPECT_EQ(t.symbol, "XAUUSD");
    EXPECT_EQ(t.direction, "BUY");
    EXPECT_EQ(t.nb_positions, 2);
    EXPECT_EQ(t.lot_size, 0.03);
    EXPECT_EQ(t.total_profit, -2.5);
    EXPECT_EQ(t.avg_entry, 2000.0);
    EXPECT_TRUE(t.is_emergency);
    // The loss of that trade is past the limit.
    const std::string disjoncteur = "🛑 [SUPERVISEUR] Disjoncteur Général Actif : Limite de perte journalière atteinte.";
    EXPECT_TRUE(capture.attendre(disjoncteur, 5000ms));
    EXPECT_EQ(lignes(disjoncteur), 1u);
}

// The trades this strategy recorded earlier today (before a STOP and START, or a restart) count in
// the day's result: past the limit, the breaker holds from the first status.
TEST_F(DemarreurGold, LeResultatDuJourEstReprisDeLHistoriqueAuDemarrage) {
    const auto base = kavor_trading::db::resolve_db_path();
    ASSERT_TRUE(kavor_trading::db::init_db(base));
    for (double profit : {2.10, -7.90}) {
        kavor_trading::db::ClosedTrade t{.symbol = "XAUUSD", .strategy = "Doze Vedodi Zev", .direction = "BUY",
                                         .nb_positions = 1, .lot_size = 0.01, .avg_entry = 2000.0 + profit,
                                         .avg_exit = 2000.0, .total_profit = profit, .duration_secs = 2,
                                         .is_emergency = profit < 0.0};
        ASSERT_TRUE(kavor_trading::db::save_trade(base, t, horloge));
    }
    // Another strategy's loss does not count.
    kavor_trading::db::ClosedTrade autre{.symbol = "XAUUSD", .strategy = "KAVOR Scalper Pro", .direction = "BUY",
                                         .nb_positions = 1, .lot_size = 0.01, .avg_entry = 1.0, .avg_exit = 1.0,
                                         .total_profit = -50.0, .duration_secs = 2, .is_emergency = true};
    ASSERT_TRUE(kavor_trading::db::save_trade(base, autre, horloge));
    const struct {
        double limite;
        bool disjoncte;
    } cas[] = {{-3.0, true}, {-6.0, false}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.limite);
        capture.vider();
        GoldSniperConfig config;
        config.max_daily_loss_limit = c.limite;
        sim->ecrire_status();
        lancer(config);
        EXPECT_EQ(lignes("📅 Résultat du jour repris de l'historique : -5.80$"), 1u) << texte_journal();
        sim->definir_heure(std::chrono::system_clock::now() + 1s);
        sim->ecrire_status();
        tour();
        EXPECT_EQ(lignes("Disjoncteur Général Actif") > 0, c.disjoncte) << texte_journal();
        arreter();
        ASSERT_TRUE(fin_du_run());
        run = {};
    }
}

// The EA writes its start-up history in place: a half-written file fails, stays, and loads at its
// next change; only a file that loaded is deleted.
TEST_F(DemarreurGold, UnHistoriqueAMoitieEcritEstGardeEtReluASonChangement) {
    sim->ecrire_status();
    sim->definir_bougies_m1(banc_essai::generer_bougies_m1(30, std::chrono::system_clock::now(), 2000.0));
    lancer();
    ASSERT_TRUE(attendre_que([&] { return commande() == "EXPORT_HISTORY"; }));
    fs::remove(sim->chemin_commande());
    // The loop asleep, past its look for a history that came before its watcher: a file there by then
    // is read at that look and again on its notice, a second failure after the count below.
    ASSERT_TRUE(minuterie.attendre_dormeurs(1, 5000ms));
    // The half appears at once (a rename): written in place, the watcher could read it whole, or empty
    // and then half, likewise.
    const fs::path historique = sim->chemin_historique();
    const std::string entier = sim->historique();
    {
        const fs::path moitie = temp.roaming() / "historique_moitie";
        std::ofstream(moitie, std::ios::binary) << entier.substr(0, entier.size() / 2);
        fs::rename(moitie, historique);
    }
    ASSERT_TRUE(capture.attendre("❌ Erreur lors du parsing de l'historique", 5s)) << texte_journal();
    tour();
    const std::size_t echecs = lignes("❌ Erreur lors du parsing de l'historique");
    tour(5000ms);  // the periodic look finds it unchanged: not read again, not deleted
    EXPECT_EQ(lignes("❌ Erreur lors du parsing de l'historique"), echecs) << texte_journal();
    EXPECT_TRUE(fs::exists(historique));
    EXPECT_EQ(lignes("Kavorsniper_startup.json supprimé"), 0u);
    {
        std::ofstream suite(historique, std::ios::binary | std::ios::app);
        suite << entier.substr(entier.size() / 2);
    }
    ASSERT_TRUE(capture.attendre("✅ Historique décodé et indicateurs préchauffés ! (M1: 30", 5s)) << texte_journal();
    // Removed once loaded. On Windows the write's notice can come while this test still holds the file
    // open, without delete sharing: the removal is then refused, and said.
    EXPECT_TRUE(attendre_que([&] {
        return !fs::exists(historique) || capture.contient("⚠️ Impossible de supprimer l'historique");
    })) << texte_journal();
}

// STOP with a position open: its close is kept on disk; an EA that closes it within the wait gets
// it recorded once (and the entry goes), one that does not leaves the entry for the next start.
TEST_F(DemarreurGold, UnePositionFermeeParLeStopEstEnregistreeUneFois) {
    const auto base = kavor_trading::db::resolve_db_path();
    ASSERT_TRUE(kavor_trading::db::init_db(base));
    const auto en_attente = kavor_trading::db::chemin_clotures(base);
    for (const bool ferme : {true, false}) {
        SCOPED_TRACE(ferme);
        capture.vider();
        sim->surcharger_status({{"positions_total", 1}, {"profit", -1.5}});
        sim->definir_heure(std::chrono::system_clock::now());
        sim->ecrire_status();
        lancer();
        tour();
        arreter();
        if (ferme) {
            sim->surcharger_status({{"positions_total", 0}, {"profit", 0.0}, {"balance", sim->solde() - 1.5}});
            sim->definir_heure(std::chrono::system_clock::now() + 1s);
            sim->ecrire_status();
        }
        ASSERT_TRUE(fin_du_run());
        run = {};
        // The record is written by a job on the pool, which removes the entry after it.
        std::optional<std::vector<kavor_trading::db::ClotureEnAttente>> entrees;
        EXPECT_TRUE(attendre_que([&] {
            auto lues = kavor_trading::db::lire_clotures(en_attente);
            if (lues) entrees = *lues;
            return entrees && entrees->size() == (ferme ? 0u : 1u);
        }));
        ASSERT_TRUE(entrees);
        if (!ferme) {
            EXPECT_EQ(entrees->front().strategie_ea, "GoldSniper");
            EXPECT_EQ(entrees->front().trade.total_profit, -1.5);
        }
    }
    std::vector<kavor_trading::db::TradeHistoryRow> rangs;
    ASSERT_TRUE(attendre_que([&] {
        auto r = kavor_trading::db::get_recent_trades(base, 10);
        if (r) rangs = *r;
        return !rangs.empty();
    }));
    ASSERT_EQ(rangs.size(), 1u);
    EXPECT_EQ(rangs[0].strategy, "Doze Vedodi Zev");
    EXPECT_EQ(rangs[0].total_profit, -1.5);
    EXPECT_EQ(rangs[0].nb_positions, 1);
}

TEST_F(DemarreurGold, UnOrdreQuiArriveApresLeStopNEstPasEcrit) {
    sim->ecrire_status();
    lancer();
    ASSERT_TRUE(attendre_que([&] { return commande() == "EXPORT_HISTORY"; }));
    // A CLOSE_ALL the slow EA has not taken yet is in the slot when the run asks again for its
    // history: the request waits behind it.
    ASSERT_TRUE(bridge::envoyer_commande_dossier(sim->dossier(), "CLOSE_ALL", 0.0, horloge, temp.roaming()));
    tour(5000ms);
    ASSERT_EQ(lignes("nouvelle commande EXPORT_HISTORY"), 1u);
    // STOP: the flag goes off, then its CLOSE_ALL is written and the EA takes it.
    arreter();
    ASSERT_TRUE(bridge::envoyer_commande_dossier(sim->dossier(), "CLOSE_ALL", 0.0, horloge, temp.roaming()));
    const auto prise = sim->traiter_commande();
    ASSERT_TRUE(prise);
    EXPECT_EQ(prise->action, "CLOSE_ALL");
    EXPECT_TRUE(abandon_vu()) << texte_journal();
    EXPECT_TRUE(fin_du_run());
    EXPECT_TRUE(capture.contient("🛑 Arrêt du moteur Gold Sniper demandé."));
    EXPECT_FALSE(fs::exists(sim->chemin_commande()));
}

TEST_F(DemarreurGold, UnStopPendantLaPoigneeDeMainGardeSonCloseAll) {
    sim->ecrire_status();
    // The CLOSE_ALL of an earlier stop, not taken yet (the EA is slow): the handshake's history request
    // waits behind it.
    ASSERT_TRUE(bridge::envoyer_commande_dossier(sim->dossier(), "CLOSE_ALL", 0.0, horloge, temp.roaming()));
    lancer({}, false);
    ASSERT_TRUE(capture.attendre("📡 Envoi de la commande EXPORT_HISTORY à MT5...", 5s)) << texte_journal();
    // STOP meanwhile; its CLOSE_ALL is not taken yet either.
    arreter();
    ASSERT_TRUE(bridge::envoyer_commande_dossier(sim->dossier(), "CLOSE_ALL", 0.0, horloge, temp.roaming()));
    EXPECT_TRUE(fin_du_run(8000ms));
    EXPECT_EQ(commande(), "CLOSE_ALL");
    EXPECT_TRUE(capture.contient(ligne_abandon)) << texte_journal();
    EXPECT_FALSE(capture.contient("📤 Ordre MT5 envoyé : ExportHistory"));
}

}  // namespace
