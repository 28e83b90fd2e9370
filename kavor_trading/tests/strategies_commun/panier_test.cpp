// A basket's figures from its opening orders: the first one starts it, the entry is the
// volume-weighted mean (a leg: its own orders), a close makes room for the next basket.

#include <gtest/gtest.h>

#include <chrono>

#include <boost/asio/thread_pool.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/journal/capture_journal.hpp"
#include "db/history.hpp"
#include "db/sqlite.hpp"
#include "strategies/commun/panier.hpp"

namespace {

using namespace std::chrono_literals;
using strategies::commun::SuiviPanier;

TEST(SuiviPanier, StartIsTheFirstOrderAndTheEntryTheVolumeWeightedMean) {
    commun::temps::HorlogeManuelle horloge;
    const auto t0 = horloge.maintenant_monotone();
    struct Ordre {
        bool achat;
        double prix, volume;
        std::uint64_t positions;
        std::chrono::seconds quand;
    };
    const struct {
        const char* nom;
        std::vector<Ordre> ordres;
        double moyen, moyen_achats, moyen_ventes;
        std::string direction;
    } cas[] = {
        {"one order", {{true, 2000.6, 0.01, 1, 0s}}, 2000.6, 2000.6, 0.0, "BUY"},
        {"reinforcement at another price", {{true, 100.0, 0.1, 1, 0s}, {true, 104.0, 0.3, 1, 2s}}, 103.0, 103.0, 0.0,
         "BUY"},
        {"a cluster counts each position", {{false, 50.0, 0.1, 3, 0s}, {false, 54.0, 0.1, 1, 1s}}, 51.0, 0.0, 51.0,
         "SELL"},
        {"a hedge: each leg its own price", {{true, 10.0, 0.2, 1, 0s}, {false, 13.0, 0.1, 1, 5s}}, 11.0, 10.0, 13.0,
         "SELL"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        SuiviPanier panier;
        EXPECT_FALSE(panier.ouvert());
        EXPECT_FALSE(panier.debut());
        for (const auto& o : c.ordres) panier.ouverture(o.achat, o.prix, o.volume, o.positions, t0 + o.quand, 0);
        EXPECT_TRUE(panier.ouvert());
        EXPECT_NEAR(panier.prix_moyen(), c.moyen, 1e-9);
        EXPECT_NEAR(panier.prix_moyen(true), c.moyen_achats, 1e-9);
        EXPECT_NEAR(panier.prix_moyen(false), c.moyen_ventes, 1e-9);
        EXPECT_EQ(panier.debut(), t0);
        EXPECT_EQ(panier.direction(), c.direction);
    }
}

TEST(SuiviPanier, ALegOrTheBasketClosesAndTheNextOrderStartsAgain) {
    commun::temps::HorlogeManuelle horloge;
    const auto t0 = horloge.maintenant_monotone();
    SuiviPanier panier;
    panier.ouverture(true, 10.0, 0.2, 1, t0, 1'000);
    panier.ouverture(false, 13.0, 0.1, 1, t0 + 5s, 6'000);
    panier.noter_cle_cloture("k");
    panier.solder_jambe(true);
    EXPECT_DOUBLE_EQ(panier.prix_moyen(), 13.0);
    EXPECT_EQ(panier.debut(), t0 + 5s);
    EXPECT_EQ(panier.debut_utc_ms(), 6'000);
    panier.solder();
    EXPECT_FALSE(panier.ouvert());
    EXPECT_FALSE(panier.cle_cloture());
    panier.ouverture(true, 20.0, 0.1, 1, t0 + 9s, 10'000);
    EXPECT_EQ(panier.debut(), t0 + 9s);
    EXPECT_DOUBLE_EQ(panier.prix_moyen(), 20.0);
}

TEST(SuiviPanier, APendingCloseOfAnEarlierRunIsTakenOver) {
    commun::temps::HorlogeManuelle horloge;
    const auto t0 = horloge.maintenant_monotone();
    kavor_trading::db::ClotureEnAttente entree;
    entree.cle = "KavorScalper|/x|5000";
    entree.trade.direction = "SELL";
    entree.trade.nb_positions = 2;
    entree.trade.lot_size = 0.1;
    entree.trade.avg_entry = 1.2345;
    entree.debut_ms = 5'000;
    SuiviPanier panier;
    panier.reprendre(entree, t0 + 60s, 65'000);
    EXPECT_EQ(panier.cle_cloture(), entree.cle);
    EXPECT_EQ(panier.direction(), "SELL");
    EXPECT_DOUBLE_EQ(panier.prix_moyen(), 1.2345);
    EXPECT_EQ(panier.debut(), t0);  // 60 s before the run's start
    EXPECT_EQ(panier.debut_utc_ms(), 5'000);
    EXPECT_EQ(strategies::commun::duree_secondes(*panier.debut(), t0 + 63s), 63);
    EXPECT_EQ(strategies::commun::duree_secondes(t0, t0 + 900ms), 1);
}

// One key per basket: a close sent again keeps it, the next basket gets its own, also when the run
// opened neither (the EA held them), so that the second is not taken for the first, already recorded.
TEST(SuiviPanier, EachBasketHasItsOwnPendingCloseKey) {
    commun::temps::HorlogeManuelle horloge;
    strategies::commun::ServicesStrategie services;
    services.horloge = &horloge;
    constexpr auto kind = aiguilleur_strategie::StrategyKind::KavorScalper;
    const std::int64_t debut_run = 1'000;
    for (const bool ouvert_par_le_run : {false, true}) {
        SCOPED_TRACE(ouvert_par_le_run);
        SuiviPanier panier;
        auto cle = [&] { return strategies::commun::entree_cloture(services, kind, "/x", panier, {}, debut_run).cle; };
        auto ouvrir = [&] {
            if (ouvert_par_le_run)
                panier.ouverture(true, 10.0, 0.1, 1, horloge.maintenant_monotone(),
                                 strategies::commun::unix_ms(horloge));
        };
        ouvrir();
        horloge.avancer(2s);
        const std::string premiere = cle();
        panier.noter_cle_cloture(premiere);
        horloge.avancer(3s);
        EXPECT_EQ(cle(), premiere);  // sent again
        panier.solder();
        horloge.avancer(1s);
        ouvrir();
        horloge.avancer(2s);
        EXPECT_NE(cle(), premiere);
    }
}

// The first status after the take-over decides whether the basket is still there.
TEST(SuiviPanier, ATakenOverBasketTheEaNoLongerHoldsIsLetGo) {
    commun::temps::HorlogeManuelle horloge;
    kavor_trading::db::ClotureEnAttente entree;
    entree.cle = "k";
    entree.trade.nb_positions = 1;
    entree.trade.lot_size = 0.1;
    entree.trade.avg_entry = 10.0;
    for (const std::int64_t positions : {0, 2}) {
        SCOPED_TRACE(positions);
        SuiviPanier panier;
        panier.reprendre(entree, horloge.maintenant_monotone(), 0);
        panier.constater(positions);
        EXPECT_EQ(panier.ouvert(), positions > 0);
        EXPECT_EQ(panier.cle_cloture().has_value(), positions > 0);
        panier.constater(0);  // only the first status decides
        EXPECT_EQ(panier.ouvert(), positions > 0);
    }
}


// Where a basket's realised result is measured from: the balance last seen flat before it (a commission
// charged at the fill is its own), else its first status; the legs already recorded are not counted twice.
TEST(SuiviPanier, TheRealisedResultIsTheBalanceChangeSinceTheBasketOpened) {
    struct Releve {
        double solde;
        std::int64_t positions;
    };
    const struct {
        const char* nom;
        std::vector<Releve> releves;
        double jambe;  // a leg recorded on the way
        double solde_final;
        std::optional<double> attendu;
    } cas[] = {
        {"from the flat balance", {{1000.0, 0}, {999.5, 1}, {999.0, 2}}, 0.0, 995.6, -4.4},
        {"opened before the run", {{999.5, 1}}, 0.0, 1001.0, 1.5},
        {"a leg recorded", {{1000.0, 0}, {1000.0, 2}}, 2.0, 1003.0, 1.0},
        {"no balance at the start", {{0.0, 0}, {0.0, 1}}, 0.0, 1000.0, std::nullopt},
        {"no balance at the end", {{1000.0, 0}, {1000.0, 1}}, 0.0, 0.0, std::nullopt},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        SuiviPanier panier;
        for (const auto& r : c.releves) panier.observer(r.solde, r.positions);
        if (c.jambe != 0.0) panier.solder_jambe(true, c.jambe);
        const auto realise = panier.resultat_realise(c.solde_final);
        ASSERT_EQ(realise.has_value(), c.attendu.has_value());
        if (c.attendu) EXPECT_NEAR(*realise, *c.attendu, 1e-9);
    }
    // The next basket starts from the balance its predecessor left.
    SuiviPanier panier;
    panier.observer(1000.0, 1);
    panier.observer(990.0, 0);
    panier.solder();
    panier.observer(985.0, 1);
    EXPECT_NEAR(*panier.resultat_realise(995.0), 5.0, 1e-9);
}

// Another program holds the history's write lock past SQLite's 5 s wait: the basket (closed by the
// broker, so noted only now) stays in the durable queue, counts in the day's result meanwhile, and lands
// once the lock goes, with one WARN and one INFO.
TEST(SuiviPanier, ABasketRecordedWhileTheHistoryIsHeldWaitsInTheQueueAndLands) {
    banc_essai::DossierTemporaire temp;
    commun::journal::CaptureJournal capture;
    commun::temps::HorlogeManuelle horloge(
        commun::temps::InstantUtc(std::chrono::sys_days{std::chrono::year{2026} / 3 / 7}));
    boost::asio::thread_pool pool(1);
    const auto chemin_db = temp.racine() / "kavor_history.db";
    ASSERT_TRUE(kavor_trading::db::init_db(chemin_db));
    strategies::commun::ServicesStrategie services;
    services.pool = &pool;
    services.horloge = &horloge;
    services.chemin_db = chemin_db;

    auto verrou = kavor_trading::db::sqlite::Connexion::ouvrir(chemin_db, 0);
    ASSERT_TRUE(verrou);
    ASSERT_TRUE(verrou->executer("BEGIN IMMEDIATE;"));

    SuiviPanier panier;
    panier.identifier(aiguilleur_strategie::StrategyKind::GoldSniper, temp.racine() / "ea", 0);
    panier.observer(1000.0, 0);
    panier.observer(1000.0, 1);
    kavor_trading::db::ClosedTrade trade;
    trade.symbol = "XAUUSD";
    trade.strategy = "Doze Vedodi Zev";
    trade.total_profit = -0.7;  // the last floating profit
    EXPECT_DOUBLE_EQ(strategies::commun::enregistrer_panier_clos(services, panier, trade, 992.2), -7.8);

    ASSERT_TRUE(capture.attendre("reste dans la file d'attente durable et sera réessayé", 20s));
    const auto jour = kavor_trading::db::profit_du_jour_avec_file(chemin_db, "Doze Vedodi Zev", horloge.maintenant_utc());
    ASSERT_TRUE(jour) << jour.error();
    EXPECT_DOUBLE_EQ(*jour, -7.8);
    ASSERT_TRUE(verrou->executer("COMMIT;"));
    ASSERT_TRUE(capture.attendre("enregistré dans l'historique après", 20s));
    pool.join();

    const auto lignes = kavor_trading::db::get_recent_trades(chemin_db, 10);
    ASSERT_TRUE(lignes);
    ASSERT_EQ(lignes->size(), 1u);
    EXPECT_DOUBLE_EQ(lignes->front().total_profit, -7.8);
    EXPECT_TRUE(kavor_trading::db::lire_clotures(kavor_trading::db::chemin_clotures(chemin_db))->empty());
    EXPECT_DOUBLE_EQ(
        *kavor_trading::db::profit_du_jour_avec_file(chemin_db, "Doze Vedodi Zev", horloge.maintenant_utc()), -7.8);
    std::size_t avertissements = 0;
    for (const auto& l : capture.lignes()) avertissements += l.find("sera réessayé") != std::string::npos;
    EXPECT_EQ(avertissements, 1u);
}

}  // namespace
