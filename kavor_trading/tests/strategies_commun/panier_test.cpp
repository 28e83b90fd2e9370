// A basket's figures from its opening orders: the first one starts it, the entry is the
// volume-weighted mean (a leg: its own orders), a close makes room for the next basket.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/journal/capture_journal.hpp"
#include "db/history.hpp"
#include "db/sqlite.hpp"
#include "strategies/commun/panier.hpp"
#include "strategies/commun/suivi_ordres.hpp"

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

// The entries in flight and the basket fed as a run feeds them: an entry the EA took and never carried
// out is dropped after 30 s of fresh statuses, and leaves the basket's start, mean and count.
TEST(SuiviPanier, AnEntryTheEaNeverCarriedOutLeavesTheBasketsFigures) {
    using strategies::commun::EntreesEnAttente;
    struct Ordre {
        double prix;
        bool executee;
    };
    const struct {
        const char* nom;
        std::vector<Ordre> ordres;  // one every 40 s, each followed by 35 s of statuses
        double moyen;
        std::uint64_t positions;
        int premier_garde;  // index of the order that starts the basket; -1: no basket
    } cas[] = {
        {"three refused then one fill", {{2005.0, false}, {2005.0, false}, {2005.0, false}, {2005.6, true}}, 2005.6, 1, 3},
        {"no refusal", {{2005.0, true}, {2005.6, true}}, 2005.3, 2, 0},
        {"a fill then a refused reinforcement", {{2005.0, true}, {2006.0, false}}, 2005.0, 1, 0},
        {"everything refused", {{2005.0, false}, {2005.0, false}}, 0.0, 0, -1},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        commun::temps::HorlogeManuelle horloge;
        const auto t0 = horloge.maintenant_monotone();
        EntreesEnAttente en_vol;
        SuiviPanier panier;
        std::int64_t vues = 0;
        std::size_t abandonnees = 0;
        for (std::size_t i = 0; i < c.ordres.size(); ++i) {
            const auto envoi = t0 + std::chrono::seconds(40 * i);
            const auto numero = en_vol.noter(vues, 1, "BUY", envoi);
            panier.ouverture(true, c.ordres[i].prix, 0.01, 1, envoi, 1'000 * static_cast<std::int64_t>(40 * i), numero);
            if (c.ordres[i].executee) ++vues;
            for (int s = 1; s <= 35; ++s) {
                const auto suivi = en_vol.suivre(vues, {false, true}, envoi + std::chrono::seconds(s));
                abandonnees += suivi.abandonnees.size();
                panier.abandonner(suivi.abandonnees);
            }
        }
        std::size_t refusees = 0;
        for (const auto& o : c.ordres) refusees += o.executee ? 0 : 1;
        EXPECT_EQ(abandonnees, refusees);
        EXPECT_EQ(panier.positions(), c.positions);
        EXPECT_NEAR(panier.prix_moyen(), c.moyen, 1e-9);
        if (c.premier_garde < 0) {
            EXPECT_FALSE(panier.ouvert());
            EXPECT_FALSE(panier.debut());
            EXPECT_FALSE(panier.debut_utc_ms());
        } else {
            EXPECT_EQ(panier.debut(), t0 + std::chrono::seconds(40 * c.premier_garde));
            EXPECT_EQ(panier.debut_utc_ms(), 40'000 * c.premier_garde);
        }
        // A drop that comes after the basket was recorded touches the next basket in nothing.
        panier.solder();
        panier.ouverture(true, 10.0, 0.01, 1, t0, 0, 99);
        panier.abandonner({{1, "BUY", 1}});
        EXPECT_EQ(panier.positions(), 1u);
    }
}

// One key per basket: a close sent again keeps it, the next basket gets its own, also when the run
// opened neither (the EA held them), so that the second is not taken for the first, already recorded.
TEST(SuiviPanier, EachBasketHasItsOwnPendingCloseKey) {
    commun::temps::HorlogeManuelle horloge;
    strategies::commun::ServicesStrategie services;
    services.horloge = &horloge;
    constexpr auto kind = type_strategie::StrategyKind::KavorScalper;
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

// A run's baskets against the real pending-close file and history, on a pool of the test's.
class NotesPanier : public testing::Test {
protected:
    NotesPanier() {
        EXPECT_TRUE(kavor_trading::db::init_db(chemin_db_));
        services_.pool = &pool_;
        services_.horloge = &horloge_;
        services_.chemin_db = chemin_db_;
    }
    std::filesystem::path fichier() const { return kavor_trading::db::chemin_clotures(chemin_db_); }
    std::vector<kavor_trading::db::ClotureEnAttente> notes() const {
        return kavor_trading::db::lire_clotures(fichier()).value_or(std::vector<kavor_trading::db::ClotureEnAttente>{});
    }
    std::vector<kavor_trading::db::TradeHistoryRow> lignes() const {
        return kavor_trading::db::get_recent_trades(chemin_db_, 10).value_or(std::vector<kavor_trading::db::TradeHistoryRow>{});
    }
    // The pool's writes are done once `condition` holds (or after 10 s).
    bool attendre(const std::function<bool()>& condition) const {
        const auto limite = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limite) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    static kavor_trading::db::ClosedTrade figures() {
        kavor_trading::db::ClosedTrade t;
        t.symbol = "XAUUSD";
        t.strategy = "S";
        t.lot_size = 0.01;
        return t;
    }
    double suivre(SuiviPanier& panier, std::int64_t positions, double solde,
                  const std::vector<std::uint64_t>* tickets = nullptr) {
        return strategies::commun::suivre_status(services_, panier, {positions, solde, 2000.0, tickets},
                                                 [] { return figures(); });
    }
    kavor_trading::db::ClotureEnAttente note(std::string cle, std::uint64_t positions, std::vector<std::uint64_t> tickets) {
        kavor_trading::db::ClotureEnAttente n;
        n.cle = std::move(cle);
        n.strategie_ea = "KavorScalper";
        n.dossier = "/x";
        n.trade = figures();
        n.trade.nb_positions = positions;
        n.trade.avg_entry = 1990.0;
        n.trade.total_profit = -0.4;  // the floating profit when it was written
        n.debut_ms = 5'000;
        n.solde_ouverture = 1000.0;
        n.tickets = std::move(tickets);
        EXPECT_TRUE(kavor_trading::db::noter_cloture(fichier(), n));
        return n;
    }

    banc_essai::DossierTemporaire temp_;
    std::filesystem::path chemin_db_ = temp_.racine() / "kavor_history.db";
    commun::temps::HorlogeManuelle horloge_{commun::temps::InstantUtc(std::chrono::sys_days{std::chrono::year{2026} / 3 / 7})};
    boost::asio::thread_pool pool_{1};
    strategies::commun::ServicesStrategie services_;
};

// An earlier run's note becomes this run's basket only by the positions it owns: its tickets when the
// EA lists them, else the same count. Positions gone: the note is recorded at once, at the balance
// change. Other positions: the note waits, and is recorded when a status shows them gone.
TEST_F(NotesPanier, ANoteIsTakenOverOnlyByThePositionsItOwns) {
    const std::vector<std::uint64_t> sept_huit{7, 8}, neuf{9};
    const struct {
        const char* nom;
        std::uint64_t positions_note;
        std::vector<std::uint64_t> tickets_note;
        std::int64_t positions;
        const std::vector<std::uint64_t>* tickets;
        bool adoptee;
        bool enregistree_au_premier;  // else when the EA is flat
    } cas[] = {
        {"flat", 1, {}, 0, nullptr, false, true},
        {"same count", 1, {}, 1, nullptr, true, false},
        {"another count", 1, {}, 2, nullptr, false, false},
        {"its ticket among others", 1, {7}, 2, &sept_huit, true, false},
        {"other tickets only", 1, {7}, 1, &neuf, false, true},
    };
    int n = 0;
    std::size_t enregistres = 0;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const auto cle = "KavorScalper|/x|" + std::to_string(++n);
        auto depose = note(cle, c.positions_note, c.tickets_note);
        SuiviPanier panier;
        panier.reprendre({depose}, horloge_.maintenant_monotone(), 65'000);
        const double repris = suivre(panier, c.positions, 995.6, c.tickets);
        EXPECT_EQ(panier.cle_cloture() == cle, c.adoptee);
        if (c.adoptee) {
            EXPECT_DOUBLE_EQ(panier.prix_moyen(), 1990.0);
            EXPECT_EQ(panier.debut_utc_ms(), 5'000);
            EXPECT_NEAR(*panier.resultat_realise(995.6), -4.4, 1e-9);
        }
        EXPECT_NEAR(repris, c.enregistree_au_premier ? -4.4 : 0.0, 1e-9);
        if (!c.adoptee && !c.enregistree_au_premier) {
            suivre(panier, c.positions, 995.6, c.tickets);
            EXPECT_NEAR(suivre(panier, 0, 995.6), -4.4, 1e-9);
        }
        if (c.adoptee) continue;
        ++enregistres;
        ASSERT_TRUE(attendre([&] {
            return lignes().size() == enregistres && std::ranges::none_of(notes(), [&](const auto& e) {
                       return e.cle == cle;
                   });
        }));
        EXPECT_NEAR(lignes().front().total_profit, -4.4, 1e-9);
    }
}

// From its first fill the basket has a note (its opening balance, its count, its tickets), written
// again when its positions change; the record removes it. The writes are the pool's.
TEST_F(NotesPanier, ABasketIsNotedFromItsFirstFillUntilItsRecord) {
    SuiviPanier panier;
    panier.identifier(type_strategie::StrategyKind::KavorScalper, "/x", 1'000);
    suivre(panier, 0, 1000.0);
    EXPECT_TRUE(notes().empty());
    const std::vector<std::uint64_t> un{11}, deux{11, 12};
    suivre(panier, 1, 999.9, &un);
    ASSERT_TRUE(attendre([&] { return notes().size() == 1; }));
    EXPECT_EQ(notes().front().trade.nb_positions, 1u);
    EXPECT_EQ(notes().front().solde_ouverture, 1000.0);
    EXPECT_EQ(notes().front().envoi_ms, 0);
    suivre(panier, 2, 999.9, &deux);
    ASSERT_TRUE(attendre([&] { return !notes().empty() && notes().front().trade.nb_positions == 2; }));
    EXPECT_EQ(notes().front().tickets, deux);
    ASSERT_EQ(notes().size(), 1u);  // one basket, one note

    suivre(panier, 0, 1003.0);
    EXPECT_DOUBLE_EQ(strategies::commun::enregistrer_panier_clos(services_, panier, figures(), 1003.0), 3.0);
    ASSERT_TRUE(attendre([&] { return lignes().size() == 1 && notes().empty(); }));
    EXPECT_DOUBLE_EQ(lignes().front().total_profit, 3.0);
    EXPECT_EQ(lignes().front().nb_positions, 0);  // the figures' own count, the loop's to give
}

// A leg cashed in is recorded at once, through the same durable queue as a basket and under a key of its
// own: the basket's note stays for the other leg, and the basket's record is what the balance did beyond it.
TEST_F(NotesPanier, ALegIsRecordedOnceAndTheBasketCountsOnlyTheRest) {
    SuiviPanier panier;
    panier.identifier(type_strategie::StrategyKind::KavorStep, "/x", 1'000);
    suivre(panier, 0, 1000.0);
    panier.ouverture(true, 2000.0, 0.01, 1, horloge_.maintenant_monotone(), 1'000);
    panier.ouverture(false, 2001.0, 0.01, 1, horloge_.maintenant_monotone(), 1'000);
    suivre(panier, 2, 1000.0);
    ASSERT_TRUE(attendre([&] { return notes().size() == 1; }));
    const std::string cle_panier = notes().front().cle;

    auto jambe = figures();
    jambe.direction = "BUY";
    jambe.total_profit = 1.5;
    strategies::commun::enregistrer_jambe_close(services_, panier, true, jambe);
    ASSERT_TRUE(attendre([&] { return lignes().size() == 1; }));
    EXPECT_DOUBLE_EQ(lignes().front().total_profit, 1.5);
    ASSERT_TRUE(attendre([&] { return notes().size() == 1; }));
    EXPECT_EQ(notes().front().cle, cle_panier);
    EXPECT_TRUE(panier.ouvert());

    suivre(panier, 1, 1001.5);
    suivre(panier, 0, 1004.0);
    EXPECT_DOUBLE_EQ(strategies::commun::enregistrer_panier_clos(services_, panier, figures(), 1004.0), 2.5);
    ASSERT_TRUE(attendre([&] { return lignes().size() == 2 && notes().empty(); }));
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
    panier.identifier(type_strategie::StrategyKind::GoldSniper, temp.racine() / "ea", 0);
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
