// Orders the EA has not shown carried out: entries count until a status shows them (or 5 s pass), and
// a close stays marked until a status shows its positions gone, sent again every 3 s meanwhile.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "strategies/commun/suivi_ordres.hpp"

namespace {

using namespace std::chrono_literals;
using strategies::commun::EntreesEnAttente;
using strategies::commun::FermetureEnAttente;
using Suivi = FermetureEnAttente::Suivi;

const commun::temps::InstantMonotone t0{std::chrono::hours(1)};

// One status read: when, how many positions it shows, and how many the run must count.
struct Lecture {
    std::chrono::milliseconds a;
    std::int64_t vues;
    std::int64_t comptees;
};

struct CasEntrees {
    const char* nom;
    // Orders sent before the readings: when, positions shown then, positions asked for.
    std::vector<std::tuple<std::chrono::milliseconds, std::int64_t, std::int64_t>> envois;
    std::vector<Lecture> lectures;
};

void PrintTo(const CasEntrees& cas, std::ostream* flux) { *flux << cas.nom; }

class Entrees : public testing::TestWithParam<CasEntrees> {};

TEST_P(Entrees, PendingPositionsCountUntilShownOrFiveSecondsPass) {
    EntreesEnAttente entrees;
    for (const auto& [a, vues, demandees] : GetParam().envois) entrees.noter(vues, demandees, t0 + a);
    for (const Lecture& l : GetParam().lectures) {
        EXPECT_EQ(entrees.suivre(l.vues, t0 + l.a), l.comptees) << "à " << l.a.count() << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cas, Entrees,
    testing::Values(
        // A burst of 3 behind a 2.5 s status lag: never a second burst while the statuses show 0.
        CasEntrees{"rafale_en_retard", {{0ms, 0, 3}}, {{1200ms, 0, 3}, {2500ms, 2, 3}, {2600ms, 3, 3}, {2700ms, 2, 2}}},
        // Never shown: forgotten 5 s after it was sent.
        CasEntrees{"oubliee_apres_5_s", {{0ms, 0, 1}}, {{4999ms, 0, 1}, {5000ms, 0, 0}}},
        // A reinforcement sent while the previous one is still unseen adds to it.
        CasEntrees{"renforts_cumules", {{0ms, 1, 1}, {1000ms, 1, 1}}, {{1500ms, 2, 3}, {1600ms, 3, 3}, {1700ms, 3, 3}}},
        // The 5 s count from the last order sent.
        CasEntrees{"delai_depuis_le_dernier", {{0ms, 0, 1}, {4000ms, 0, 1}}, {{5500ms, 1, 2}, {9000ms, 1, 1}}}),
    [](const auto& cas) { return std::string(cas.param.nom); });

TEST(Fermeture, MarkedUntilTheStatusShowsThePositionsGoneAndSentAgainEveryThreeSeconds) {
    FermetureEnAttente fermeture;
    EXPECT_EQ(fermeture.suivre(false, t0), Suivi::aucune);
    fermeture.noter(t0);
    EXPECT_TRUE(fermeture.active());
    EXPECT_EQ(fermeture.suivre(false, t0 + 100ms), Suivi::en_attente);
    EXPECT_EQ(fermeture.suivre(false, t0 + 2999ms), Suivi::en_attente);
    EXPECT_EQ(fermeture.suivre(false, t0 + 3000ms), Suivi::a_renvoyer);
    EXPECT_EQ(fermeture.suivre(false, t0 + 3100ms), Suivi::en_attente);
    EXPECT_EQ(fermeture.suivre(false, t0 + 6000ms), Suivi::a_renvoyer);
    EXPECT_EQ(fermeture.depuis(t0 + 6000ms), 6000ms);
    // A close decided again while pending keeps the first send's time.
    fermeture.noter(t0 + 6500ms);
    EXPECT_EQ(fermeture.depuis(t0 + 7000ms), 7000ms);
    EXPECT_EQ(fermeture.suivre(true, t0 + 7000ms), Suivi::confirmee);
    EXPECT_FALSE(fermeture.active());
    EXPECT_EQ(fermeture.suivre(false, t0 + 8000ms), Suivi::aucune);
}

TEST(Fermeture, ResendLineNamesTheOrderThePositionsAndTheWait) {
    EXPECT_EQ(strategies::commun::texte_renvoi_fermeture("CLOSE_ALL", 2, 3000ms),
              "CLOSE_ALL sans effet : 2 position(s) encore ouverte(s) 3.0s après le premier envoi. Nouvel envoi de "
              "CLOSE_ALL.");
}

}  // namespace
