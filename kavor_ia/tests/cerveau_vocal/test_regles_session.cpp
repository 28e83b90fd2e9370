/*
 * Checks free functions that read a text, sometimes with a code, and decide something from it:
 * whether model text is kept, whether a message means the quota is spent, and how a closed
 * connection is described. A table drives the text filter, one row per test, while the other rules
 * are plain assertions. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cerveau_vocal/regles_session.hpp"

namespace {

using cerveau_vocal::texte_modele_retenu;

// nullopt in attendu means the text is discarded, whereas an empty string is a result that was
// kept.
struct CasTexte {
    const char* texte;
    std::optional<std::string> attendu;
};

class FiltreTexte : public ::testing::TestWithParam<CasTexte> {};

TEST_P(FiltreTexte, GardeLaParoleEtEcarteLeRaisonnement) {
    EXPECT_EQ(texte_modele_retenu(GetParam().texte), GetParam().attendu);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, FiltreTexte,
    ::testing::Values(CasTexte{"**Planning the answer**", std::nullopt},
                      CasTexte{"   My analysis of the request", std::nullopt},
                      CasTexte{"Okay, I've noted your name.", std::nullopt},
                      CasTexte{"Now I'm interpreting it", std::nullopt},
                      CasTexte{"I am interpreting it", "I am interpreting it"},
                      CasTexte{"Im interpreting", "Im interpreting"},
                      CasTexte{"my analysis", "my analysis"},
                      CasTexte{"\u00a0 Salut toi ! \n", "Salut toi !"},
                      CasTexte{" *Un seul astérisque*", "*Un seul astérisque*"},
                      CasTexte{" \t\n ", ""}));

TEST(QuotaSession, ChaqueChemin) {
    using namespace cerveau_vocal;
    EXPECT_TRUE(refus_connexion_quota("Poignée de main WebSocket refusée: HTTP 429 Too Many Requests"));
    EXPECT_TRUE(refus_connexion_quota("Poignée de main WebSocket refusée: HTTP 403 Forbidden"));
    EXPECT_TRUE(refus_connexion_quota("quota exceeded"));
    EXPECT_FALSE(refus_connexion_quota("Quota exceeded"));  // case-sensitive here
    EXPECT_FALSE(refus_connexion_quota("Résolution de l'hôte impossible: Host not found (authoritative)"));

    EXPECT_TRUE(erreur_lecture_quota("status 429"));
    EXPECT_TRUE(erreur_lecture_quota("ResourceExhausted"));
    // 403 means quota for a refused handshake but not for a read error, even beside the word
    // quota.
    EXPECT_FALSE(erreur_lecture_quota("403 quota"));

    EXPECT_TRUE(erreur_service_quota(429, "anything"));
    // With a code other than 429, the exact spelling ResourceExhausted decides.
    EXPECT_TRUE(erreur_service_quota(400, "ResourceExhausted: too many"));
    EXPECT_FALSE(erreur_service_quota(400, "RESOURCE_EXHAUSTED"));

    // The service's close frames: any case.
    EXPECT_TRUE(fermeture_quota("RESOURCE_EXHAUSTED"));
    EXPECT_TRUE(fermeture_quota("You exceeded your current Quota, please check your plan"));
    EXPECT_TRUE(fermeture_quota("resource_exhausted: 429"));
    EXPECT_TRUE(fermeture_quota("Error 429"));
    EXPECT_FALSE(fermeture_quota("Internal error encountered."));
    EXPECT_FALSE(fermeture_quota(""));
}

TEST(TexteFermeture, AvecEtSansCode) {
    EXPECT_EQ(cerveau_vocal::texte_fermeture(1011, "Internal error"), "Code 1011: Internal error");
    EXPECT_EQ(cerveau_vocal::texte_fermeture(1000, ""), "Code 1000: ");
    // Without a code the given reason is not used.
    EXPECT_EQ(cerveau_vocal::texte_fermeture(std::nullopt, "ignorée"), "Connexion fermée par Google");
}

}  // namespace
