/*
 * Drives the attempt limiter with a clock moved by hand, so delays of seconds or minutes are
 * tested without waiting. Checks enforce a short gap between attempts and any block in progress,
 * while recorded failures build up the blocks. Both are counted per normalized address.
 */
#include "authentification/limiteur_tentatives.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using authentification::LimiteurTentatives;

class Limiteur : public testing::Test {
protected:
    // Declared before the limiter, which is constructed from it; members are built in declaration
    // order.
    commun::temps::HorlogeManuelle horloge{commun::temps::InstantUtc{} + 1'700'000'000s};
    LimiteurTentatives limiteur{horloge};
};

TEST_F(Limiteur, IntervalleMinimalEntreDeuxTentatives) {
    EXPECT_TRUE(limiteur.verifier_tentative("a@b.fr").autorise);
    horloge.avancer(500ms);
    const auto refus = limiteur.verifier_tentative("a@b.fr");
    EXPECT_FALSE(refus.autorise);
    EXPECT_EQ(refus.secondes_attente, 1u);
    horloge.avancer(400ms);  // 900 ms after the first: the refused check did not move it
    EXPECT_TRUE(limiteur.verifier_tentative("a@b.fr").autorise);
}

// The first two failures cost nothing, then the block grows up to a ceiling of 300 s.
TEST_F(Limiteur, EchelleDeBlocage) {
    const std::vector<std::uint64_t> attendu = {0, 0, 15, 30, 60, 120, 300, 300, 300, 300, 300, 300};
    for (std::size_t i = 0; i < attendu.size(); ++i) {
        EXPECT_EQ(limiteur.enregistrer_echec("a@b.fr"), attendu[i]) << "échec " << i + 1;
    }
}

// With 14.5 s left the wait is rounded down to 14; with 0.1 s left it is raised to 1, and at
// exactly 15 s the attempt passes.
TEST_F(Limiteur, BlocageEnCoursEtSecondesRestantes) {
    limiteur.enregistrer_echec("a@b.fr");
    limiteur.enregistrer_echec("a@b.fr");
    EXPECT_EQ(limiteur.enregistrer_echec("a@b.fr"), 15u);
    horloge.avancer(500ms);
    EXPECT_EQ(limiteur.verifier_tentative("a@b.fr").secondes_attente, 14u);
    horloge.avancer(14'400ms);  // 100 ms before the end: never 0
    EXPECT_EQ(limiteur.verifier_tentative("a@b.fr").secondes_attente, 1u);
    horloge.avancer(100ms);
    EXPECT_TRUE(limiteur.verifier_tentative("a@b.fr").autorise);
    horloge.avancer(1s);
    EXPECT_EQ(limiteur.enregistrer_echec("a@b.fr"), 30u);  // the count survives the block
}

TEST_F(Limiteur, ReinitialisationApresConnexionReussie) {
    for (int i = 0; i < 5; ++i) limiteur.enregistrer_echec("a@b.fr");
    limiteur.reinitialiser_tentatives("a@b.fr");
    EXPECT_TRUE(limiteur.verifier_tentative("a@b.fr").autorise);
    EXPECT_EQ(limiteur.enregistrer_echec("a@b.fr"), 0u);
}

// Trimming and lower-casing, accents included, make both spellings one key, so the third failure
// blocks. Blank addresses are never counted.
TEST_F(Limiteur, CleNormaliseeEtAdresseVide) {
    for (int i = 0; i < 2; ++i) limiteur.enregistrer_echec("  Élodie@Exemple.FR ");
    EXPECT_EQ(limiteur.enregistrer_echec("élodie@exemple.fr"), 15u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(limiteur.verifier_tentative(" \t ").autorise);
        EXPECT_EQ(limiteur.enregistrer_echec(""), 0u);
    }
}

}  // namespace
