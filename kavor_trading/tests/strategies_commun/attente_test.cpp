// The loop wait on a manual clock: fairness between a due tick and a pending notice, nothing lost.

#include <gtest/gtest.h>

#include <chrono>

#include "banc_essai/support/executer_coroutine.hpp"
#include "commun/execution/minuterie.hpp"
#include "strategies/commun/attente.hpp"

namespace {

using namespace std::chrono_literals;
using strategies::commun::AttenteBoucle;
using strategies::commun::IssueAttente;
using Type = IssueAttente::Type;

plateforme::EvenementDossier notice(const char* nom) {
    return {plateforme::TypeEvenementDossier::modification, {nom}};
}

struct Banc {
    // Declared before minuterie, which is built on it: members are initialised in declaration
    // order.
    commun::temps::HorlogeManuelle horloge;
    commun::execution::MinuterieManuelle minuterie{horloge};
};

// The seed decides which of two ready events comes first, so the 400 fixed seeds give a repeatable
// count. A fair draw expects 200 with a standard deviation of 10; the bounds, 140 and 260, are six
// deviations away. The clock stands still, so the second wait has just the other event left to
// return.
TEST(AttenteBoucle, BothReadyEachComesFirstAboutHalfTheTimeAndNeitherIsLost) {
    int ticks_d_abord = 0;
    constexpr int essais = 400;
    for (int graine = 0; graine < essais; ++graine) {
        Banc banc;
        auto [emetteur, recepteur] = commun::execution::creer_canal<plateforme::EvenementDossier>({}, 16);
        AttenteBoucle attente(banc.minuterie, std::move(recepteur), static_cast<std::uint64_t>(graine));
        ASSERT_TRUE(emetteur.essayer_envoyer(notice("a")));
        const auto [premier, second] = banc_essai::executer_coroutine(
            [&](auto) -> boost::asio::awaitable<std::pair<Type, Type>> {
                const auto un = co_await attente.attendre();  // the first tick is due at once
                const auto deux = co_await attente.attendre();
                co_return std::pair{un.type, deux.type};
            });
        ASSERT_NE(premier, second);
        ticks_d_abord += premier == Type::tick;
    }
    EXPECT_GT(ticks_d_abord, essais * 35 / 100);
    EXPECT_LT(ticks_d_abord, essais * 65 / 100);
}

// Deadlines stay on multiples of 100 ms from the first tick: at 350 ms those of 100, 200 and 300
// yield one tick, and the next is due at 400, not at 450.
TEST(AttenteBoucle, MissedTicksAreSkippedAndANoticeWakesTheWait) {
    Banc banc;
    auto [emetteur, recepteur] = commun::execution::creer_canal<plateforme::EvenementDossier>({}, 16);
    AttenteBoucle attente(banc.minuterie, std::move(recepteur), 7);
    banc_essai::executer_coroutine([&](auto) -> boost::asio::awaitable<void> {
        const auto i1 = co_await attente.attendre();
        EXPECT_EQ(i1.type, Type::tick);
        banc.minuterie.avancer(350ms);  // three deadlines passed: one tick, then back on the period
        const auto i2 = co_await attente.attendre();
        EXPECT_EQ(i2.type, Type::tick);
        EXPECT_TRUE(emetteur.essayer_envoyer(notice("b")));
        const auto issue = co_await attente.attendre();  // next tick is 50 ms ahead: the notice comes
        EXPECT_EQ(issue.type, Type::notice);
        EXPECT_EQ(issue.notice->chemins.at(0), "b");
        // With the sender gone and the queue empty, the wait ends with canal_ferme instead of
        // sleeping until the tick.
        emetteur.liberer();
        const auto i3 = co_await attente.attendre();
        EXPECT_EQ(i3.type, Type::canal_ferme);
    });
}

TEST(AttenteBoucle, SleepsUntilTheNextTick) {
    Banc banc;
    auto [emetteur, recepteur] = commun::execution::creer_canal<plateforme::EvenementDossier>({}, 16);
    AttenteBoucle attente(banc.minuterie, std::move(recepteur), 3);
    // The pilot moves the clock once the loop is asleep; any earlier, the second wait would find
    // its tick already due and would not sleep.
    std::thread pilote([&] {
        ASSERT_TRUE(banc.minuterie.attendre_dormeurs(1, 5s));
        banc.minuterie.avancer(100ms);
    });
    banc_essai::executer_coroutine([&](auto) -> boost::asio::awaitable<void> {
        const auto i4 = co_await attente.attendre();
        EXPECT_EQ(i4.type, Type::tick);
        const auto i5 = co_await attente.attendre();
        EXPECT_EQ(i5.type, Type::tick);
    });
    // A std::thread destroyed while joinable ends the program, and the pilot uses banc until it is
    // done.
    pilote.join();
}

}  // namespace
