#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "banc_essai/support/executer_coroutine.hpp"
#include "commun/execution/canal.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/temps/horloge.hpp"

namespace {

using boost::asio::any_io_executor;
using boost::asio::awaitable;
using commun::execution::creer_canal;
using commun::execution::Emetteur;
using commun::execution::Recepteur;

TEST(Canal, SeFermeAuDepartDuDernierEmetteurApresLesValeursDejaEnvoyees) {
    auto recus = banc_essai::executer_coroutine([](any_io_executor ex) -> awaitable<std::vector<int>> {
        auto [tx, rx] = creer_canal<int>(ex, 10);
        {
            auto copie = tx;
            EXPECT_TRUE(co_await copie.envoyer(1));
            tx.liberer();  // one sender left: the copy
            EXPECT_TRUE(copie.essayer_envoyer(2));
        }
        std::vector<int> r;
        while (auto v = co_await rx.recevoir()) r.push_back(*v);
        // Closed and drained: stays so.
        EXPECT_EQ(co_await rx.recevoir(), std::nullopt);
        co_return r;
    });
    EXPECT_EQ(recus, (std::vector<int>{1, 2}));
}

TEST(Canal, UnRecepteurQuiAttendEstReveilleParLeDepartDuDernierEmetteur) {
    auto fin = banc_essai::executer_coroutine([](any_io_executor ex) -> awaitable<bool> {
        auto [tx, rx] = creer_canal<int>(ex, 2);
        // The release happens on a plain thread while the receiver waits.
        std::thread fil([tx = std::move(tx)]() mutable {
            std::this_thread::yield();
            tx.liberer();
        });
        auto v = co_await rx.recevoir();
        fil.join();
        co_return !v.has_value();
    });
    EXPECT_TRUE(fin);
}

// One runtime thread: a yield lets the spawned sender run until it blocks, so what it has done by then
// is known exactly.
awaitable<void> ceder(any_io_executor ex) { co_await boost::asio::post(ex, boost::asio::use_awaitable); }

TEST(Canal, EnvoyerAttendDeLaPlaceQuandLeCanalEstPlein) {
    auto ordre = banc_essai::executer_coroutine(
        [](any_io_executor ex) -> awaitable<std::vector<std::string>> {
            auto [tx, rx] = creer_canal<int>(ex, 2);
            std::vector<std::string> journal;
            EXPECT_TRUE(co_await tx.envoyer(1));
            EXPECT_TRUE(co_await tx.envoyer(2));
            EXPECT_FALSE(tx.essayer_envoyer(99));  // full: refused at once
            boost::asio::co_spawn(
                ex,
                [tx, &journal]() -> awaitable<void> {
                    journal.push_back("envoi du troisième");
                    co_await tx.envoyer(3);
                    journal.push_back("troisième envoyé");
                },
                boost::asio::detached);
            tx.liberer();
            co_await ceder(ex);
            co_await ceder(ex);
            journal.push_back("reçu " + std::to_string(*co_await rx.recevoir()));
            co_await ceder(ex);
            while (auto v = co_await rx.recevoir()) journal.push_back("reçu " + std::to_string(*v));
            co_return journal;
        },
        std::chrono::seconds(10), 1);
    EXPECT_EQ(ordre, (std::vector<std::string>{"envoi du troisième", "reçu 1", "troisième envoyé", "reçu 2", "reçu 3"}));
}

TEST(Canal, RelacherLeRecepteurFermeLeCanalPourLesEmetteurs) {
    auto resultat = banc_essai::executer_coroutine(
        [](any_io_executor ex) -> awaitable<std::vector<bool>> {
            auto [tx, rx] = creer_canal<int>(ex, 1);
            EXPECT_TRUE(tx.essayer_envoyer(1));
            std::optional<bool> envoi_en_attente;
            // A sender waiting for room is released with false when the receiver goes.
            boost::asio::co_spawn(
                ex, [tx, &envoi_en_attente]() -> awaitable<void> { envoi_en_attente = co_await tx.envoyer(2); },
                boost::asio::detached);
            co_await ceder(ex);
            EXPECT_FALSE(envoi_en_attente.has_value());
            rx.fermer();
            co_await ceder(ex);
            co_await ceder(ex);
            std::vector<bool> r{envoi_en_attente.value_or(true), tx.ferme(), tx.essayer_envoyer(3)};
            r.push_back(co_await tx.envoyer(4));
            co_return r;
        },
        std::chrono::seconds(10), 1);
    EXPECT_EQ(resultat, (std::vector<bool>{false, true, false, false}));
}

TEST(Canal, EssayerEnvoyerDepuisUnFilOrdinaire) {
    const int n = 500;
    auto total = banc_essai::executer_coroutine([n](any_io_executor ex) -> awaitable<long> {
        auto [tx, rx] = creer_canal<int>(ex, commun::execution::capacite_illimitee);
        std::thread fil([tx = std::move(tx), n]() mutable {
            for (int i = 1; i <= n; ++i) EXPECT_TRUE(tx.essayer_envoyer(i));
        });
        long somme = 0;
        while (auto v = co_await rx.recevoir()) somme += *v;
        fil.join();
        co_return somme;
    });
    EXPECT_EQ(total, static_cast<long>(n) * (n + 1) / 2);
}

TEST(Canal, RecevoirOuRendLeMessageOuLaFinDeLAutreAttente) {
    struct Vu {
        std::optional<int> message;
        bool ferme, autre_fini;
    };
    auto vus = banc_essai::executer_coroutine([](any_io_executor ex) -> awaitable<std::vector<Vu>> {
        auto& minuterie = commun::execution::minuterie_systeme();
        auto [tx, rx] = creer_canal<int>(ex, 4);
        std::vector<Vu> r;
        auto noter = [&](const commun::execution::Reception<int>& x) { r.push_back({x.message, x.ferme, x.autre_fini}); };
        // Nothing to receive: the other wait ends first.
        noter(co_await rx.recevoir_ou(minuterie.attendre(std::chrono::milliseconds(1))));
        // A value waiting beats a long wait, which is cancelled.
        tx.essayer_envoyer(7);
        noter(co_await rx.recevoir_ou(minuterie.attendre(std::chrono::hours(1))));
        // A value arriving during the wait.
        boost::asio::co_spawn(
            ex, [tx]() -> awaitable<void> { co_await tx.envoyer(8); }, boost::asio::detached);
        noter(co_await rx.recevoir_ou(minuterie.attendre(std::chrono::hours(1))));
        tx.liberer();
        noter(co_await rx.recevoir_ou(minuterie.attendre(std::chrono::hours(1))));
        co_return r;
    });
    ASSERT_EQ(vus.size(), 4u);
    EXPECT_EQ(vus[0].message, std::nullopt);
    EXPECT_TRUE(vus[0].autre_fini);
    EXPECT_EQ(vus[1].message, 7);
    EXPECT_EQ(vus[2].message, 8);
    EXPECT_FALSE(vus[2].autre_fini);
    EXPECT_TRUE(vus[3].ferme);
}

// The two waits on a channel and a clock: `recevoir_ou` on a sleep of the clock, `recevoir_jusqua` on
// the same deadline.
using Attendre = std::function<awaitable<commun::execution::Reception<int>>(Recepteur<int>&, commun::execution::Minuterie&,
                                                                           std::chrono::nanoseconds)>;
struct FormeAttente {
    const char* nom;
    Attendre attendre;
};
const FormeAttente formes_attente[] = {
    {"recevoir_ou",
     [](Recepteur<int>& rx, commun::execution::Minuterie& m, std::chrono::nanoseconds d) {
         return rx.recevoir_ou(m.attendre(d));
     }},
    {"recevoir_jusqua",
     [](Recepteur<int>& rx, commun::execution::Minuterie& m, std::chrono::nanoseconds d) {
         return rx.recevoir_jusqua(m, m.maintenant() + d);
     }},
};

class AttenteCanal : public ::testing::TestWithParam<FormeAttente> {};

INSTANTIATE_TEST_SUITE_P(Formes, AttenteCanal, ::testing::ValuesIn(formes_attente),
                         [](const auto& info) { return std::string(info.param.nom); });

// A plain thread ends the wait's deadline and sends a value right after, so both sides of the wait
// finish together on different runtime threads: every call must return, nothing is lost or doubled.
TEST_P(AttenteCanal, QuandLaValeurArriveALaFinDuDelai) {
    const int n = 300;
    commun::temps::HorlogeManuelle horloge;
    commun::execution::MinuterieManuelle minuterie(horloge);
    const auto attendre = GetParam().attendre;
    auto recus = banc_essai::executer_coroutine(
        [n, &minuterie, attendre](any_io_executor ex) -> awaitable<std::vector<int>> {
            auto [tx, rx] = creer_canal<int>(ex, commun::execution::capacite_illimitee);
            std::thread fil([&minuterie, tx = std::move(tx), n]() mutable {
                for (int i = 1; i <= n; ++i) {
                    EXPECT_TRUE(minuterie.attendre_dormeurs(1, std::chrono::seconds(10)));
                    minuterie.avancer(std::chrono::milliseconds(1));
                    EXPECT_TRUE(tx.essayer_envoyer(i));
                }
            });
            std::vector<int> r;
            while (static_cast<int>(r.size()) < n) {
                auto recu = co_await attendre(rx, minuterie, std::chrono::milliseconds(1));
                if (recu.message) r.push_back(*recu.message);
            }
            fil.join();
            co_return r;
        },
        std::chrono::seconds(20), 4);
    std::vector<int> attendus(n);
    for (int i = 0; i < n; ++i) attendus[i] = i + 1;
    EXPECT_EQ(recus, attendus);
}

// A wait that ends leaves no sleeper on the clock: a test that counts sleepers to know that its loop
// waits again must not count the wait that has just ended.
TEST_P(AttenteCanal, UneAttenteFinieNeLaisseAucunDormeur) {
    commun::temps::HorlogeManuelle horloge;
    commun::execution::MinuterieManuelle minuterie(horloge);
    const auto attendre = GetParam().attendre;
    auto dormeurs = banc_essai::executer_coroutine(
        [&minuterie, attendre](any_io_executor ex) -> awaitable<std::vector<std::size_t>> {
            auto [tx, rx] = creer_canal<int>(ex, 4);
            std::vector<std::size_t> r;
            std::thread fil([&minuterie, tx = std::move(tx)] {
                EXPECT_TRUE(minuterie.attendre_dormeurs(1, std::chrono::seconds(10)));
                tx.essayer_envoyer(1);
            });
            auto recu = co_await attendre(rx, minuterie, std::chrono::hours(1));
            fil.join();
            EXPECT_EQ(recu.message, 1);
            r.push_back(minuterie.dormeurs());
            co_return r;
        },
        std::chrono::seconds(10), 2);
    EXPECT_EQ(dormeurs, std::vector<std::size_t>{0});
}

TEST(Canal, RecevoirJusquaRendLaValeurOuLEcheance) {
    struct Vu {
        std::optional<int> message;
        bool ferme, autre_fini;
        bool operator==(const Vu&) const = default;
    };
    commun::temps::HorlogeManuelle horloge;
    commun::execution::MinuterieManuelle minuterie(horloge);
    auto vus = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<std::vector<Vu>> {
        auto [tx, rx] = creer_canal<int>(ex, 4);
        std::vector<Vu> r;
        auto noter = [&](const commun::execution::Reception<int>& x) { r.push_back({x.message, x.ferme, x.autre_fini}); };
        const auto t0 = minuterie.maintenant();
        // A deadline already passed, nothing to receive.
        noter(co_await rx.recevoir_jusqua(minuterie, t0));
        // A value waiting is taken without looking at the deadline, even a passed one.
        tx.essayer_envoyer(7);
        noter(co_await rx.recevoir_jusqua(minuterie, t0));
        // The deadline comes during the wait.
        std::thread horloger([&minuterie] {
            EXPECT_TRUE(minuterie.attendre_dormeurs(1, std::chrono::seconds(10)));
            minuterie.avancer(std::chrono::seconds(1));
        });
        noter(co_await rx.recevoir_jusqua(minuterie, t0 + std::chrono::seconds(1)));
        horloger.join();
        // A value comes during the wait.
        boost::asio::co_spawn(
            ex, [tx]() -> awaitable<void> { co_await tx.envoyer(8); }, boost::asio::detached);
        noter(co_await rx.recevoir_jusqua(minuterie, t0 + std::chrono::hours(1)));
        tx.liberer();
        noter(co_await rx.recevoir_jusqua(minuterie, t0 + std::chrono::hours(1)));
        co_return r;
    });
    const std::vector<Vu> attendus{{std::nullopt, false, true}, {7, false, false}, {std::nullopt, false, true},
                                   {8, false, false}, {std::nullopt, true, false}};
    EXPECT_EQ(vus, attendus);
}

// The caller gives up (`||`), or the clock it waits on goes away: the wait ends, leaves the value in
// the channel and no sleeper behind.
TEST(Canal, RecevoirJusquaAnnuleOuSansHorlogeFinitSansRienPrendre) {
    auto suite = banc_essai::executer_coroutine([](any_io_executor ex) -> awaitable<std::vector<int>> {
        using namespace boost::asio::experimental::awaitable_operators;
        auto& systeme = commun::execution::minuterie_systeme();
        auto [tx, rx] = creer_canal<int>(ex, 4);
        std::vector<int> r;
        {
            commun::temps::HorlogeManuelle horloge;
            commun::execution::MinuterieManuelle minuterie(horloge);
            auto gagnant = co_await (rx.recevoir_jusqua(minuterie, minuterie.maintenant() + std::chrono::hours(1)) ||
                                     systeme.attendre(std::chrono::milliseconds(1)));
            r.push_back(static_cast<int>(gagnant.index()));
            r.push_back(static_cast<int>(minuterie.dormeurs()));
        }
        {
            auto horloge = std::make_unique<commun::temps::HorlogeManuelle>();
            auto minuterie = std::make_unique<commun::execution::MinuterieManuelle>(*horloge);
            std::thread fin([&minuterie] {
                EXPECT_TRUE(minuterie->attendre_dormeurs(1, std::chrono::seconds(10)));
                minuterie.reset();
            });
            try {
                (void)co_await rx.recevoir_jusqua(*minuterie, horloge->maintenant_monotone() + std::chrono::hours(1));
                r.push_back(-1);
            } catch (const boost::system::system_error& e) {
                r.push_back(e.code() == boost::asio::error::operation_aborted ? 2 : -2);
            }
            fin.join();
        }
        tx.essayer_envoyer(5);
        auto apres = co_await rx.recevoir_jusqua(systeme, systeme.maintenant() + std::chrono::hours(1));
        r.push_back(apres.message.value_or(-3));
        co_return r;
    },
    // `||` cancels its loser from the winner's thread: one runtime thread keeps that legal.
    std::chrono::seconds(10), 1);
    EXPECT_EQ(suite, (std::vector<int>{1, 0, 2, 5}));
}

TEST(Canal, RecevoirOuAnnuleDeDehorsAnnuleSesDeuxCotes) {
    auto suite = banc_essai::executer_coroutine([](any_io_executor ex) -> awaitable<std::optional<int>> {
        using namespace boost::asio::experimental::awaitable_operators;
        auto& minuterie = commun::execution::minuterie_systeme();
        auto [tx, rx] = creer_canal<int>(ex, 4);
        // The caller gives up: the hour-long wait inside must end with it, or `||` would wait for it.
        auto r = co_await (rx.recevoir_ou(minuterie.attendre(std::chrono::hours(1))) ||
                           minuterie.attendre(std::chrono::milliseconds(1)));
        EXPECT_EQ(r.index(), 1u);
        // The channel still works, and nothing was taken from it.
        tx.essayer_envoyer(5);
        auto apres = co_await rx.recevoir_ou(minuterie.attendre(std::chrono::hours(1)));
        co_return apres.message;
    },
    // `||` cancels its loser from the winner's thread: one runtime thread keeps that legal.
    std::chrono::seconds(10), 1);
    EXPECT_EQ(suite, 5);
}

awaitable<void> recevoir_en_tenant_l_emetteur(Emetteur<int> tx, Recepteur<int> rx) {
    (void)tx;
    (void)co_await rx.recevoir();
}

TEST(Canal, UneAttenteDetruiteAvecSonContexteNEstPlusReveillee) {
    // The waiting task never resumes: its context goes first. Its frames are destroyed, the wait's
    // before the last sender it holds, whose release must then find no wait to wake.
    auto contexte = std::make_unique<boost::asio::io_context>();
    auto [tx, rx] = creer_canal<int>(contexte->get_executor(), 1);
    auto tache = recevoir_en_tenant_l_emetteur(std::move(tx), std::move(rx));
    boost::asio::co_spawn(*contexte, std::move(tache), boost::asio::detached);
    contexte->poll();
    contexte.reset();
}

}  // namespace
