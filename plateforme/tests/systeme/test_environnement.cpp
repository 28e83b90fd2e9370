// Environment of the process: set, read and remove, and the names the system refuses.

#include <gtest/gtest.h>

#include "plateforme/environnement.hpp"

TEST(Environnement, LectureEcritureEtRefus) {
    EXPECT_TRUE(plateforme::definir_variable_environnement("KAVOR_ESSAI_VIDE", ""));
    EXPECT_EQ(plateforme::variable_environnement("KAVOR_ESSAI_VIDE"), "");
    EXPECT_TRUE(plateforme::retirer_variable_environnement("KAVOR_ESSAI_VIDE"));
    EXPECT_EQ(plateforme::variable_environnement("KAVOR_ESSAI_VIDE"), std::nullopt);
    EXPECT_FALSE(plateforme::definir_variable_environnement("A=B", "x"));
    EXPECT_FALSE(plateforme::definir_variable_environnement("", "x"));
}
