#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>

#include "banc_essai/support/executer_coroutine.hpp"
#include "commun/execution/canal.hpp"
#include "commun/execution/intervalle.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/execution/recul.hpp"

namespace {

using namespace std::chrono_literals;
using boost::asio::any_io_executor;
using boost::asio::awaitable;
using commun::execution::Intervalle;
using commun::execution::MinuterieManuelle;
using commun::execution::Retard;

struct CasRetard {
    Retard retard;
    std::chrono::milliseconds avance;  // how far the clock jumps while the task is busy
    std::vector<long> ticks_sans_attendre;  // offsets (ms from start) of the ticks that follow at once
    long echeance_suivante;                 // where the next one waits
};

class IntervalleRetard : public testing::TestWithParam<CasRetard> {};

TEST_P(IntervalleRetard, TicsManquesSautesOuRattrapes) {
    const auto cas = GetParam();
    commun::temps::HorlogeManuelle horloge;
    MinuterieManuelle minuterie(horloge);
    const auto depart = horloge.maintenant_monotone();
    auto decalage = [&](auto instant) { return std::chrono::duration_cast<std::chrono::milliseconds>(instant - depart).count(); };

    auto [ticks, en_attente] = banc_essai::executer_coroutine([&](any_io_executor) -> awaitable<std::pair<std::vector<long>, long>> {
        Intervalle intervalle(minuterie, 100ms, cas.retard);
        co_await intervalle.prochain();  // the first tick is at once
        minuterie.avancer(cas.avance);
        std::vector<long> t;
        // Take every tick that completes without the clock moving; a tick that would wait ends the loop.
        for (;;) {
            const auto echeance = intervalle.echeance();
            if (echeance > horloge.maintenant_monotone()) break;
            co_await intervalle.prochain();
            t.push_back(decalage(echeance));
        }
        co_return std::pair{t, decalage(intervalle.echeance())};
    });
    EXPECT_EQ(ticks, cas.ticks_sans_attendre);
    EXPECT_EQ(en_attente, cas.echeance_suivante);
}

INSTANTIATE_TEST_SUITE_P(
    Retards, IntervalleRetard,
    testing::Values(CasRetard{Retard::sauter, 350ms, {100}, 400}, CasRetard{Retard::rattraper, 350ms, {100, 200, 300}, 400},
                    CasRetard{Retard::sauter, 400ms, {100}, 500}, CasRetard{Retard::rattraper, 400ms, {100, 200, 300, 400}, 500},
                    CasRetard{Retard::sauter, 50ms, {}, 100}, CasRetard{Retard::rattraper, 100ms, {100}, 200}));

TEST(Intervalle, AttendLAvanceDeLHorlogeEtSAnnuleSansPerdreSonEcheance) {
    commun::temps::HorlogeManuelle horloge;
    MinuterieManuelle minuterie(horloge);
    std::atomic<int> ticks = 0;
    const auto fin = banc_essai::executer_coroutine([&](any_io_executor ex) -> awaitable<int> {
        Intervalle intervalle(minuterie, 100ms, Retard::sauter);
        co_await intervalle.prochain();
        auto [tx, rx] = commun::execution::creer_canal<int>(ex, 1);
        // A plain thread drives the clock: it waits until the task sleeps, then moves time.
        std::thread pilote([&, tx = std::move(tx)]() mutable {
            EXPECT_TRUE(minuterie.attendre_dormeurs(1, 5s));
            minuterie.avancer(99ms);  // not yet
            EXPECT_EQ(ticks.load(), 0);
            EXPECT_EQ(minuterie.dormeurs(), 1u);
            tx.essayer_envoyer(1);  // wakes the task before the tick: the interval's wait is cancelled
        });
        auto r = co_await rx.recevoir_ou(intervalle.prochain());
        pilote.join();
        EXPECT_EQ(r.message, 1);
        EXPECT_EQ(minuterie.dormeurs(), 0u);
        std::thread pilote2([&] {
            EXPECT_TRUE(minuterie.attendre_dormeurs(1, 5s));
            minuterie.avancer(1ms);
        });
        co_await intervalle.prochain();  // the same deadline, 1 ms away
        ++ticks;
        pilote2.join();
        co_return ticks.load();
    });
    EXPECT_EQ(fin, 1);
}

TEST(ReculExponentiel, DoubleJusquAuMaximumEtRepartApresUnSucces) {
    commun::execution::ReculExponentiel recul(100ms, 1000ms);
    std::vector<long> pauses;
    for (int i = 0; i < 6; ++i) pauses.push_back(recul.suivant().count());
    recul.reinitialiser();
    pauses.push_back(recul.suivant().count());
    EXPECT_EQ(pauses, (std::vector<long>{100, 200, 400, 800, 1000, 1000, 100}));
}

}  // namespace

// The system timer's grouping of long waits: never early, late by at most 1/64 of the wait, short
// waits untouched, and waits due close together ending at the same instant.
TEST(EcheanceGroupee, UneLongueAttenteFinitSurUnPasCommunJamaisAvant) {
    using commun::execution::echeance_groupee;
    using commun::temps::InstantMonotone;
    const InstantMonotone maintenant(123'456'789ns);
    for (const std::chrono::nanoseconds duree : std::initializer_list<std::chrono::nanoseconds>{
             0ns, 1ns, 63ms, 64ms + 7ns, 500ms, 1s + 3ms, 3s, 60s}) {
        SCOPED_TRACE(duree.count());
        const auto echeance = maintenant + duree;
        const auto groupee = echeance_groupee(maintenant, echeance);
        EXPECT_GE(groupee, echeance);
        EXPECT_LE(groupee - echeance, std::min<std::chrono::nanoseconds>(duree / 64, 16ms));
        if (duree < 64ms) {
            EXPECT_EQ(groupee, echeance);
        }
    }
    EXPECT_EQ(echeance_groupee(maintenant, InstantMonotone::max()), InstantMonotone::max());
    // Two charts' one-second watchdogs a millisecond apart share one wake-up.
    EXPECT_EQ(echeance_groupee(maintenant, maintenant + 1s), echeance_groupee(maintenant + 1ms, maintenant + 1ms + 1s));
}
