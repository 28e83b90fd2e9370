/*
 * Pins the exact text produced for logs and messages: quoted strings and paths, options, records
 * and floating-point numbers. String cases cover escaping, while number cases separate fixed
 * decimals from the shortest form that identifies the value. The checks compare whole strings, so
 * a change of one quote, sign or zero shows up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/texte/texte.hpp"

namespace {

namespace t = commun::texte;

TEST(FormeDebug, ChainesCommeLesMontreLeJournal) {
  EXPECT_EQ(t::forme_debug("XAUUSD"), "\"XAUUSD\"");
  EXPECT_EQ(t::forme_debug("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(t::forme_debug("l1\nl2\r\t"), "\"l1\\nl2\\r\\t\"");
  // The explicit length is needed because the text starts with a null byte.
  EXPECT_EQ(t::forme_debug(std::string("\0\x1b", 2)), "\"\\0\\u{1b}\"");
  EXPECT_EQ(t::forme_debug("déjà 🎯 l'été"), "\"déjà 🎯 l'été\"");
  EXPECT_EQ(t::forme_debug("a\u00A0b\u200Bc"), "\"a\\u{a0}b\\u{200b}c\"");  // separators, format chars
  EXPECT_EQ(t::forme_debug("e\u0301"), "\"e\\u{301}\"");                    // combining mark
  EXPECT_EQ(t::forme_debug(""), "\"\"");
}

TEST(FormeDebug, CheminOptionEtEnregistrement) {
  // Backslashes are doubled but the accented letter stays readable.
  EXPECT_EQ(t::forme_debug_chemin(commun::fichiers::chemin_utf8("C:\\Users\\Léa\\KAVOR")),
            "\"C:\\\\Users\\\\Léa\\\\KAVOR\"");
  EXPECT_EQ(t::forme_debug_option(std::optional<std::string>("x")), "Some(\"x\")");
  EXPECT_EQ(t::forme_debug_option(std::optional<std::string>()), "None");
  // The second argument formats the contained value.
  EXPECT_EQ(t::forme_debug_option(std::optional<double>(2.0), t::debug_flottant), "Some(2.0)");
  // A field takes text already formatted, so the quotes around BUY come from forme_debug and 0.1
  // has none.
  EXPECT_EQ(t::FormeEnregistrement("Ordre").champ("action", t::forme_debug("BUY")).champ("lot", "0.1").texte(),
            "Ordre { action: \"BUY\", lot: 0.1 }");
  EXPECT_EQ(t::FormeEnregistrement("Vide").texte(), "Vide");
}

TEST(Nombres, FormatsFixes) {
  EXPECT_EQ(t::fixe(3.14159, 2), "3.14");
  EXPECT_EQ(t::fixe(2.675, 2), "2.67");  // 2.67499999... exactly
  EXPECT_EQ(t::fixe(0.125, 2), "0.12");  // an exact half goes to even
  EXPECT_EQ(t::fixe(-0.001, 2), "-0.00");
  // Another exact half: 1234 is the even neighbour.
  EXPECT_EQ(t::fixe(1234.5, 0), "1234");
  EXPECT_EQ(t::fixe(1e21, 1), "1000000000000000000000.0");
  EXPECT_EQ(t::fixe_signe(2.5, 2), "+2.50");
  EXPECT_EQ(t::fixe_signe(-0.5, 2), "-0.50");
  EXPECT_EQ(t::fixe_signe(0.0, 2), "+0.00");
  // The sign comes from the sign bit, so negative zero does not get a plus.
  EXPECT_EQ(t::fixe_signe(-0.0, 3), "-0.000");
  EXPECT_EQ(t::fixe(std::nan(""), 2), "NaN");
  EXPECT_EQ(t::fixe_signe(std::numeric_limits<double>::infinity(), 2), "+inf");
  EXPECT_EQ(t::fixe(-std::numeric_limits<double>::infinity(), 2), "-inf");
}

TEST(Nombres, FormesCourtes) {
  EXPECT_EQ(t::debug_flottant(1.0), "1.0");
  EXPECT_EQ(t::debug_flottant(0.1), "0.1");
  EXPECT_EQ(t::debug_flottant(-0.0), "-0.0");
  EXPECT_EQ(t::debug_flottant(0.0001), "0.0001");
  // The exponent form starts between 0.0001 and 0.00001, and at the other end between 1e15 and
  // 1e16.
  EXPECT_EQ(t::debug_flottant(0.00001), "1e-5");
  EXPECT_EQ(t::debug_flottant(1e15), "1000000000000000.0");
  EXPECT_EQ(t::debug_flottant(1e16), "1e16");
  EXPECT_EQ(t::debug_flottant(1.5e300), "1.5e300");
  EXPECT_EQ(t::affichage_flottant(1.0), "1");
  EXPECT_EQ(t::affichage_flottant(-2.5), "-2.5");
  // Unlike the debug form, this one writes the digits out without an exponent.
  EXPECT_EQ(t::affichage_flottant(1e16), "10000000000000000");
  EXPECT_EQ(t::affichage_flottant(1.5e-7), "0.00000015");
  EXPECT_EQ(t::affichage_flottant(std::nan("")), "NaN");
}

}  // namespace
