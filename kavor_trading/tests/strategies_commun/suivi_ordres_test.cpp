// Orders the EA has not shown carried out: entries count until a status shows them (or until the EA,
// having taken them, writes new statuses for 30 s without them), and a close stays marked until a
// status shows its positions gone, sent again every 3 s meanwhile and logged when that starts and ends.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "commun/journal/capture_journal.hpp"
#include "commun/journal/journal.hpp"
#include "strategies/commun/suivi_ordres.hpp"

namespace {

using namespace std::chrono_literals;
using strategies::commun::EntreesEnAttente;
using strategies::commun::FermetureEnAttente;
using Suivi = FermetureEnAttente::Suivi;

const commun::temps::InstantMonotone t0{std::chrono::hours(1)};

// One status read: when, how many positions it shows, what the slot held, whether the EA wrote it anew,
// and how many positions the run must count and how many orders this reading drops.
struct Lecture {
    std::chrono::milliseconds a;
    std::int64_t vues;
    bool dans_le_slot;
    bool neuf;
    std::int64_t comptees;
    std::size_t abandons = 0;
};

struct CasEntrees {
    const char* nom;
    // Orders sent: when, positions shown then, positions asked for.
    std::vector<std::tuple<std::chrono::milliseconds, std::int64_t, std::int64_t>> envois;
    std::vector<Lecture> lectures;
};

void PrintTo(const CasEntrees& cas, std::ostream* flux) { *flux << cas.nom; }

class Entrees : public testing::TestWithParam<CasEntrees> {};

// Readings and orders merged by time, an order before a reading of the same instant.
TEST_P(Entrees, ATakenOrderCountsUntilShownOrUntilThirtySecondsOfNewStatusesWithoutIt) {
    EntreesEnAttente entrees;
    auto envoi = GetParam().envois.begin();
    for (const Lecture& l : GetParam().lectures) {
        for (; envoi != GetParam().envois.end() && std::get<0>(*envoi) <= l.a; ++envoi)
            entrees.noter(std::get<1>(*envoi), std::get<2>(*envoi), "BUY", t0 + std::get<0>(*envoi));
        const auto suivi = entrees.suivre(l.vues, {l.dans_le_slot, l.neuf}, t0 + l.a);
        EXPECT_EQ(suivi.comptees, l.comptees) << "à " << l.a.count() << " ms";
        EXPECT_EQ(suivi.abandonnees.size(), l.abandons) << "à " << l.a.count() << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cas, Entrees,
    testing::Values(
        // A burst of 3 behind a 2.5 s status lag: never a second burst while the statuses show 0.
        CasEntrees{"rafale_en_retard",
                   {{0ms, 0, 3}},
                   {{1200ms, 0, false, true, 3}, {2500ms, 2, false, true, 3}, {2600ms, 3, false, true, 3},
                    {2700ms, 2, false, true, 2}}},
        // Taken at once, shown 12 s later: counted all along.
        CasEntrees{"execution_12_s_apres_la_prise",
                   {{0ms, 0, 1}},
                   {{100ms, 0, false, true, 1}, {7000ms, 0, false, true, 1}, {12000ms, 0, false, true, 1},
                    {12100ms, 1, false, true, 1}, {12200ms, 0, false, true, 0}}},
        // Left in the slot for a minute: pending however long, the 30 s count from the take.
        CasEntrees{"prise_60_s_apres_l_envoi",
                   {{0ms, 0, 1}},
                   {{50ms, 0, false, true, 1},  // read before the command was written
                    {100ms, 0, true, true, 1}, {40000ms, 0, true, true, 1}, {60000ms, 0, true, true, 1},
                    {61000ms, 0, false, true, 1}, {90900ms, 0, false, true, 1}, {91000ms, 0, false, true, 0, 1}}},
        // Taken, never shown (the trade server refused it): dropped after 30 s of new statuses.
        CasEntrees{"refusee_abandonnee_apres_30_s",
                   {{0ms, 0, 1}},
                   {{500ms, 0, false, true, 1}, {30400ms, 0, false, true, 1}, {30500ms, 0, false, true, 0, 1},
                    {31000ms, 0, false, true, 0}}},
        // The EA wrote nothing new for 40 s after the take: the 30 s count from its first new status.
        CasEntrees{"ea_muet_apres_la_prise",
                   {{0ms, 0, 1}},
                   {{500ms, 0, false, false, 1}, {40000ms, 0, false, false, 1}, {45000ms, 0, false, true, 1},
                    {74900ms, 0, false, true, 1}, {75000ms, 0, false, false, 1}, {75100ms, 0, false, true, 0, 1}}},
        // A reinforcement sent while the previous one is still unseen adds to it.
        CasEntrees{"renforts_cumules",
                   {{0ms, 1, 1}, {1000ms, 1, 1}},
                   {{1500ms, 2, false, true, 3}, {1600ms, 3, false, true, 3}, {1700ms, 3, false, true, 3}}},
        // The first of two orders is refused: the second still counts, on the basket without the first.
        CasEntrees{"premier_refuse_second_compte",
                   {{0ms, 1, 1}, {20000ms, 1, 1}},
                   {{100ms, 1, false, true, 2}, {20100ms, 1, false, true, 3}, {30100ms, 1, false, true, 2, 1},
                    {40000ms, 2, false, true, 2}, {40100ms, 1, false, true, 1}}}),
    [](const auto& cas) { return std::string(cas.param.nom); });

TEST(Entrees, ADropNamesItsOrderAndIsLoggedOnce) {
    commun::journal::CaptureJournal capture;
    auto& journal = *commun::journal::journal("kavor_trading::strategies::essai");
    EntreesEnAttente entrees;
    const auto premier = entrees.noter(0, 3, "Buy(count=3)", t0);
    const auto second = entrees.noter(0, 1, "Buy(count=1)", t0 + 1s);
    EXPECT_NE(premier, second);
    (void)entrees.suivre(0, {false, true}, t0 + 2s);
    const auto suivi = entrees.suivre(0, {false, true}, t0 + 32s);
    ASSERT_EQ(suivi.abandonnees.size(), 2u);
    EXPECT_EQ(suivi.abandonnees[0].numero, premier);
    EXPECT_EQ(suivi.abandonnees[0].ordre, "Buy(count=3)");
    EXPECT_EQ(suivi.abandonnees[0].positions, 3);
    EXPECT_EQ(suivi.abandonnees[1].numero, second);
    EXPECT_FALSE(entrees.en_attente());
    strategies::commun::signaler_entrees_abandonnees(journal, "[ESSAI]", suivi.abandonnees);
    strategies::commun::signaler_entrees_abandonnees(journal, "[ESSAI]", entrees.suivre(0, {false, true}, t0 + 40s).abandonnees);
    std::size_t lignes = 0;
    for (const auto& l : capture.lignes()) lignes += l.find("WARN") != std::string::npos && l.find("[ESSAI]") != std::string::npos;
    EXPECT_EQ(lignes, 2u) << testing::PrintToString(capture.lignes());
    EXPECT_TRUE(capture.contient(
        "⚠️ [ESSAI] Buy(count=3) pris par l'EA sans effet : aucune des 3 position(s) demandée(s) n'apparaît après 30 s "
        "de status. Ordre abandonné, il ne compte plus dans le panier."));
}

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

// A market shut for a minute: the close goes out every 3 s, and the log says so twice in all.
TEST(Fermeture, ACloseRefusedForAMinuteIsLoggedWhenItStartsAndWhenItEnds) {
    commun::journal::CaptureJournal capture;
    auto& journal = *commun::journal::journal("kavor_trading::strategies::essai");
    FermetureEnAttente fermeture;
    fermeture.noter(t0);
    std::size_t envois = 0;
    for (int i = 1; i < 600; ++i) {
        const auto suivi = fermeture.suivre(false, t0 + i * 100ms);
        envois += suivi == Suivi::a_renvoyer;
        strategies::commun::signaler_fermeture(journal, "[ESSAI]", "CLOSE_ALL", suivi, fermeture, 2, t0 + i * 100ms);
    }
    const auto fin = fermeture.suivre(true, t0 + 60s);
    strategies::commun::signaler_fermeture(journal, "[ESSAI]", "CLOSE_ALL", fin, fermeture, 0, t0 + 60s);
    EXPECT_EQ(envois, 19u);
    std::vector<std::string> lignes;
    for (const auto& l : capture.lignes())
        if (l.find("[ESSAI]") != std::string::npos) lignes.push_back(l);
    ASSERT_EQ(lignes.size(), 2u) << testing::PrintToString(capture.lignes());
    EXPECT_NE(lignes[0].find("WARN"), std::string::npos);
    EXPECT_NE(lignes[0].find("⚠️ [ESSAI] CLOSE_ALL sans effet : 2 position(s) encore ouverte(s) 3.0s après le premier "
                             "envoi. Nouvel envoi de CLOSE_ALL. Renvoi toutes les 3 s jusqu'à la fermeture, sans autre ligne."),
              std::string::npos);
    EXPECT_NE(lignes[1].find("✅ [ESSAI] CLOSE_ALL exécuté : positions fermées 60.0s après le premier envoi, après 19 "
                             "nouvel(s) envoi(s)."),
              std::string::npos);
    // The next close starts its own count, and one carried out at once logs nothing.
    fermeture.noter(t0 + 70s);
    const auto aussitot = fermeture.suivre(true, t0 + 70s + 500ms);
    strategies::commun::signaler_fermeture(journal, "[ESSAI]", "CLOSE_ALL", aussitot, fermeture, 0, t0 + 71s);
    EXPECT_EQ(fermeture.renvois(), 0u);
    std::size_t apres = 0;
    for (const auto& l : capture.lignes()) apres += l.find("[ESSAI]") != std::string::npos;
    EXPECT_EQ(apres, 2u);
}

TEST(Fermeture, ResendLineNamesTheOrderThePositionsAndTheWait) {
    EXPECT_EQ(strategies::commun::texte_renvoi_fermeture("CLOSE_ALL", 2, 3000ms),
              "CLOSE_ALL sans effet : 2 position(s) encore ouverte(s) 3.0s après le premier envoi. Nouvel envoi de "
              "CLOSE_ALL.");
}

}  // namespace
