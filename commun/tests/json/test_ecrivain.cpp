/*
 * Checks the JSON text produced for numbers, strings, run-time values and documents written step
 * by step through Ecrivain. Several results are parsed again, so writer and parser must agree: a
 * float has to come back as a float with the same bits, and a string with the same bytes.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "commun/json/json.hpp"

namespace {

namespace j = commun::json;

struct CasFlottant {
  double v;
  const char* texte;
};

// Whole numbers keep ".0" so that they read back as floats. The rows fix where the notation
// changes: 1e15 is written out but 1e16 takes an exponent, and 0.00001 is written out but 1e-6 is
// not.
TEST(Ecrivain, FlottantsLesPlusCourtsAvecFractionOuExposant) {
  const CasFlottant cas[] = {
      {0.1, "0.1"},
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-200.0, "-200.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e300, "1e300"},
      {1.5e300, "1.5e300"},
      {5e-324, "5e-324"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {123456789012.5, "123456789012.5"},
      {1.5e-7, "1.5e-7"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {0.10000000149011612, "0.10000000149011612"},  // a float level widened
  };
  for (const auto& c : cas) EXPECT_EQ(j::texte_flottant(c.v), c.texte) << c.texte;

  std::string s;
  j::Ecrivain e(s);
  e.debut_tableau();
  // JSON has no NaN or infinity, so each becomes null and still takes its place in the array.
  e.flottant(std::numeric_limits<double>::quiet_NaN());
  e.flottant(std::numeric_limits<double>::infinity());
  e.flottant(-std::numeric_limits<double>::infinity());
  e.flottant(2);
  e.fin_tableau();
  EXPECT_EQ(s, "[null,null,null,2.0]");
}

TEST(Ecrivain, FlottantsRelusALIdentique) {
  // The fixed seed gives the same sequence on each run, so a failure can be reproduced.
  std::mt19937_64 g(7);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = g();
    double v;
    // Random bits, rather than random values, spread the cases over all exponents, including
    // subnormal numbers.
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    const std::string t = j::texte_flottant(v);
    // Without a point or an exponent the parser would return an integer.
    ASSERT_NE(t.find_first_of(".e"), std::string::npos) << t;
    const auto lu = j::analyser_valeur(t);
    ASSERT_TRUE(lu.has_value()) << t << ": " << lu.error();
    ASSERT_TRUE(lu->is_number_float()) << t;
    // Comparing bytes tells -0.0 from 0.0, which == would not.
    ASSERT_EQ(std::memcmp(&v, &lu->get_ref<const double&>(), sizeof v), 0) << t;
  }
}

TEST(Ecrivain, EchappementDesChaines) {
  std::string s;
  j::ajouter_chaine(s, std::string("a\"b\\c/\n\r\t\b\f\x01\x1f\x7f é😀"));
  EXPECT_EQ(s, "\"a\\\"b\\\\c/\\n\\r\\t\\b\\f\\u0001\\u001f\x7f é😀\"");
  const auto relu = j::analyser_valeur(s);
  ASSERT_TRUE(relu.has_value());
  EXPECT_EQ(relu->get<std::string>(), std::string("a\"b\\c/\n\r\t\b\f\x01\x1f\x7f é😀"));
}

TEST(Ecrivain, ValeurCompacteClesTriees) {
  j::Valeur v = j::Valeur::object();
  v["type"] = "STATUS_REPLY";
  v["success"] = true;
  v["id"] = 7;
  v["lot_size"] = 0.5;
  v["donnees"] = j::Valeur::array({1, -2, 3.0, nullptr, "x"});
  v["Z"] = j::Valeur::object();
  // The largest unsigned 64-bit value must be written digit for digit; going through a double
  // would round it.
  v["big"] = std::numeric_limits<std::uint64_t>::max();
  v["nan"] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(j::ecrire(v), R"({"Z":{},"big":18446744073709551615,"donnees":[1,-2,3.0,null,"x"],"id":7,)"
                          R"("lot_size":0.5,"nan":null,"success":true,"type":"STATUS_REPLY"})");
  // Keys sort by bytes: "É" (0xC3 0x89) after every ASCII key.
  j::Valeur w = j::Valeur::object();
  w["É"] = 1;
  w["z"] = 2;
  w["A"] = 3;
  EXPECT_EQ(j::ecrire(w), R"({"A":3,"z":2,"É":1})");
}

// The caller gives no commas: the writer must place them, also after a nested container closes, as
// between {} and -1. Keys are escaped like other strings.
TEST(Ecrivain, ObjetsEtTableauxImbriques) {
  std::string s;
  j::Ecrivain e(s);
  e.debut_objet();
  e.cle("a");
  e.debut_tableau();
  e.debut_objet();
  e.fin_objet();
  e.entier(-1);
  e.debut_tableau();
  e.fin_tableau();
  e.fin_tableau();
  e.cle("b");
  e.non_signe(2);
  e.cle("c\"");
  e.chaine("d");
  e.fin_objet();
  EXPECT_EQ(s, R"({"a":[{},-1,[]],"b":2,"c\"":"d"})");
}

}  // namespace
