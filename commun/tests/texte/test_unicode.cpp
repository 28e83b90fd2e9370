#include "commun/texte/unicode.hpp"

#include <gtest/gtest.h>

namespace {

using commun::texte::majuscules;
using commun::texte::minuscules;
using commun::texte::replier_casse;
using commun::texte::rogner;
using commun::texte::utf8_valide;

TEST(Unicode, CasseCompleteEtNonAscii) {
    EXPECT_EQ(minuscules("ÉTÉ À Paris"), "été à paris");
    EXPECT_EQ(minuscules("İ"), "i̇");  // full mapping: one letter becomes two code points
    EXPECT_EQ(majuscules("straße"), "STRASSE");
    EXPECT_EQ(minuscules(""), "");
    EXPECT_EQ(minuscules("SELECT "), "select ");
}

TEST(Unicode, RepliementDeCasseComplet) {
    // Pairs that differ only in case fold alike, even where lower-casing keeps them apart.
    const struct {
        const char* a;
        const char* b;
    } paires[] = {
        {"Straße", "STRASSE"},
        {"ΟΔΥΣΣΕΥΣ", "οδυσσευς"},  // final sigma
        {"Visual Studio Code", "visual STUDIO code"},
        {"ǅ", "ǆ"},  // title-case digraph
    };
    for (const auto& p : paires) EXPECT_EQ(replier_casse(p.a), replier_casse(p.b)) << p.a;
    EXPECT_NE(minuscules("Straße"), minuscules("STRASSE"));
    EXPECT_EQ(replier_casse("Straße"), "strasse");
    EXPECT_NE(replier_casse("Code"), replier_casse("Côde"));
    EXPECT_EQ(replier_casse(""), "");
}

TEST(Unicode, RognerLesBlancsUnicode) {
    EXPECT_EQ(rogner("  a b \t\r\n"), "a b");
    EXPECT_EQ(rogner("\u00A0\u2028x\u3000"), "x");
    EXPECT_EQ(rogner(" \u200B "), "\u200B");  // zero-width space is not White_Space
    EXPECT_EQ(rogner("   "), "");
    EXPECT_EQ(rogner(""), "");
}

TEST(Unicode, Utf8Valide) {
    EXPECT_TRUE(utf8_valide("déjà 🎯"));
    EXPECT_FALSE(utf8_valide("\xC3"));              // cut sequence
    EXPECT_FALSE(utf8_valide("\xC0\xAF"));          // overlong
    EXPECT_FALSE(utf8_valide("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(utf8_valide("\xF4\x90\x80\x80"));  // above U+10FFFF
}

}  // namespace
