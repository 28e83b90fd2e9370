/*
 * Checks how a key pool filters its input, hands out the current key and rotates when a quota is
 * hit. The tests build a pool from a list, call basculer_cle with an in-memory console, then read
 * back the key, the raw index or the captured lines. Copies of a pool share one index, so a
 * rotation made through one copy shows in the others, also across threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "cerveau_vocal/gestionnaire_cles.hpp"

namespace {

using cerveau_vocal::GestionnaireCles;
using console::ConsoleMemoire;

TEST(GestionnaireCles, GardeLesClesNonVidesTellesQuelles) {
    // Three of these five entries are blank, the no-break space counting as blank, so two remain.
    // Blank entries are dropped, but a kept key is not trimmed.
    GestionnaireCles pool({" ", "cle-une", "", "cle-deux ", "\u00a0\t"});
    ASSERT_EQ(pool.nombre_cles(), 2u);
    EXPECT_EQ(pool.cle_actuelle(), "cle-une");
    ConsoleMemoire console;
    EXPECT_EQ(pool.basculer_cle(console), "cle-deux ");  // the trailing space is kept
}

TEST(GestionnaireCles, RotationSurTroisCles) {
    GestionnaireCles pool({"A", "B", "C"});
    ConsoleMemoire console;
    EXPECT_EQ(pool.cle_actuelle(), "A");
    EXPECT_EQ(pool.basculer_cle(console), "B");
    EXPECT_EQ(pool.basculer_cle(console), "C");
    EXPECT_EQ(pool.basculer_cle(console), "A");
    EXPECT_EQ(pool.cle_actuelle(), "A");
    // The raw index counts rotations and is not wrapped when stored: 3 % 3 = 0 selects A again.
    EXPECT_EQ(pool.index_brut(), 3u);
    EXPECT_EQ(console.lignes_sortie(),
              (std::vector<std::string>{
                  "🔄 [Gemini Pool] Quota 429 détecté sur la clé #1. Bascule instantanée vers la clé #2 (2/3)",
                  "🔄 [Gemini Pool] Quota 429 détecté sur la clé #2. Bascule instantanée vers la clé #3 (3/3)",
                  "🔄 [Gemini Pool] Quota 429 détecté sur la clé #3. Bascule instantanée vers la clé #1 (1/3)",
              }));
    EXPECT_TRUE(console.lignes_erreur().empty());
}

TEST(GestionnaireCles, UneSeuleCleAvertitSansBouger) {
    GestionnaireCles pool({"seule"});
    ConsoleMemoire console;
    EXPECT_EQ(pool.basculer_cle(console), "seule");
    EXPECT_EQ(pool.basculer_cle(console), "seule");
    EXPECT_EQ(pool.cle_actuelle(), "seule");
    EXPECT_EQ(pool.index_brut(), 0u);
    EXPECT_EQ(console.lignes_sortie(), std::vector<std::string>(2, "⚠️ [Gemini Pool] Quota atteint sur la seule clé configurée."));
}

TEST(GestionnaireCles, PoolVideNeDonneRienEtNeDitRien) {
    GestionnaireCles pool({"", "  "});
    ConsoleMemoire console;
    EXPECT_EQ(pool.nombre_cles(), 0u);
    EXPECT_EQ(pool.cle_actuelle(), std::nullopt);
    EXPECT_EQ(pool.basculer_cle(console), std::nullopt);
    EXPECT_TRUE(console.lignes().empty());
}

TEST(GestionnaireCles, LesCopiesPartagentLIndex) {
    GestionnaireCles pool({"A", "B", "C"});
    GestionnaireCles session_1 = pool;
    GestionnaireCles session_2 = pool;
    ConsoleMemoire console;
    session_1.basculer_cle(console);
    session_2.basculer_cle(console);
    // One rotation through each copy adds up to 2, and 2 % 3 selects C.
    EXPECT_EQ(pool.index_brut(), 2u);
    EXPECT_EQ(pool.cle_actuelle(), "C");
}

TEST(GestionnaireCles, DesBasculesSimultaneesObtiennentDesPositionsDistinctes) {
    GestionnaireCles pool({"A", "B", "C", "D"});
    ConsoleMemoire console;
    std::vector<std::thread> fils;
    for (int k = 0; k < 8; ++k) {
        // Each thread owns a copy of the pool, so the total of 8 x 100 = 800 needs the shared
        // index to be advanced without losing a step.
        fils.emplace_back([pool, &console] {
            for (int n = 0; n < 100; ++n) pool.basculer_cle(console);
        });
    }
    for (auto& f : fils) f.join();
    EXPECT_EQ(pool.index_brut(), 800u);
    EXPECT_EQ(console.lignes_sortie().size(), 800u);
}

}  // namespace
