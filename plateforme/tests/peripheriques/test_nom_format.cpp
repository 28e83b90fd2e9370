/*
 * Checks the short names of three sample formats: a letter for the kind, then the bits.
 */
#include <gtest/gtest.h>

#include "plateforme/sortie_audio.hpp"

namespace {

using namespace plateforme;

TEST(NomFormat, DonneLesNomsCourts) {
    EXPECT_EQ(nom_format(FormatEchantillon::u16), "U16");
    EXPECT_EQ(nom_format(FormatEchantillon::f64), "F64");
    EXPECT_EQ(nom_format(FormatEchantillon::i8), "I8");
}

}  // namespace
