/*
 * Checks a JSON reader from three sides: parsing to a run-time value, parsing to a document that
 * keeps key order and positions, and pulling tokens by hand from a cursor. Two tables drive
 * parameterised tests, one pairing bad text with its exact message, the other pairing a number
 * with its stored kind and rewritten form. The remaining tests cover limits, repeated keys,
 * escapes and blanks, and compare random decimals with std::from_chars. Tests share only constant
 * tables, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>

#include "commun/json/json.hpp"

namespace {

namespace j = commun::json;

// Owns its strings because some rows are built at run time, such as the one of 400 nines.
struct CasSyntaxe {
  std::string texte;
  std::string erreur;
};

// Every syntax fault, with its message and place; a free value and a document fail alike.
const CasSyntaxe cas_syntaxe[] = {
    {"", "EOF while parsing a value at line 1 column 0"},
    {"   ", "EOF while parsing a value at line 1 column 3"},
    {"[1,2", "EOF while parsing a list at line 1 column 4"},
    {"[1,", "EOF while parsing a value at line 1 column 3"},
    {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
    {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
    {"\"abc", "EOF while parsing a string at line 1 column 4"},
    {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
    {"{\"a\" 1}", "expected `:` at line 1 column 6"},
    {"[1 2]", "expected `,` or `]` at line 1 column 4"},
    {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
    {"tru", "EOF while parsing a value at line 1 column 3"},
    {"trux", "expected ident at line 1 column 4"},
    {"nul", "EOF while parsing a value at line 1 column 3"},
    {"nulL", "expected ident at line 1 column 4"},
    {"x", "expected value at line 1 column 1"},
    {"[1,x]", "expected value at line 1 column 4"},
    {"\"\\x\"", "invalid escape at line 1 column 3"},
    {"\"\\u12zz\"", "invalid escape at line 1 column 7"},
    {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
    {"01", "invalid number at line 1 column 2"},
    {"-01", "invalid number at line 1 column 3"},
    {"1.", "EOF while parsing a value at line 1 column 2"},
    {"1.x", "invalid number at line 1 column 3"},
    {"[1.]", "invalid number at line 1 column 4"},
    {"-", "EOF while parsing a value at line 1 column 1"},
    {"-x", "invalid number at line 1 column 2"},
    {"1e", "EOF while parsing a value at line 1 column 2"},
    {"1e+", "EOF while parsing a value at line 1 column 3"},
    {"1ex", "invalid number at line 1 column 3"},
    {".5", "expected value at line 1 column 1"},
    {"+1", "expected value at line 1 column 1"},
    {"1e400", "number out of range at line 1 column 5"},
    {"[-1.5e309]", "number out of range at line 1 column 9"},
    {std::string(400, '9'), "number out of range at line 1 column 400"},
    {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
    {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
    {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
    {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
    {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    {"\"\xC3(\"", "invalid unicode code point at line 1 column 3"},
    {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},
    {"{1:2}", "key must be a string at line 1 column 2"},
    {"[1,]", "trailing comma at line 1 column 4"},
    {"{\"a\":1,}", "trailing comma at line 1 column 8"},
    {"[1] 2", "trailing characters at line 1 column 5"},
    {"{} {}", "trailing characters at line 1 column 4"},
    {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    {"{\"a\":1,\"a\":1}", "duplicate field `a` at line 1 column 10"},
    {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
    {"[\n", "EOF while parsing a list at line 2 column 0"},
    {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded at line 1 column 129"},
};

// Carries no state; it only gives the parameterised test its row type.
class Syntaxe : public testing::TestWithParam<CasSyntaxe> {};

// Runs both entry points on the same text and expects the same message, so a change to the wording
// or the position count must reach both. The ASSERT comes before error() is read because a
// successful result has no error to show.
TEST_P(Syntaxe, MessageEtPosition) {
  const auto& c = GetParam();
  const auto v = j::analyser_valeur(c.texte);
  ASSERT_FALSE(v.has_value()) << c.texte;
  EXPECT_EQ(v.error(), c.erreur);
  const auto d = j::Document::analyser(c.texte);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error(), c.erreur);
}

// Turns the rows into separate tests, so one failing row does not hide the others.
INSTANTIATE_TEST_SUITE_P(Lecteur, Syntaxe, testing::ValuesIn(cas_syntaxe));

// With dernier_gagne a later value replaces the earlier one whole, even when the type changes, and
// the rule also applies inside nested objects. Here "c" goes from [1] to an object whose own "d"
// ends as 3, and "a" goes from 1 to "x".
TEST(Lecteur, CleRepeteeLaDerniereGagneSurDemande) {
  const auto v = j::analyser_valeur(R"({"a":1,"b":{"c":[1],"c":{"d":2,"d":3}},"a":"x"})", j::Doublons::dernier_gagne);
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(*v, *j::analyser_valeur(R"({"a":"x","b":{"c":{"d":3}}})"));
  // Still refused by default, and every other rule still holds.
  EXPECT_FALSE(j::analyser_valeur(R"({"a":1,"a":2})").has_value());
  // The repeated key is accepted here, so the fault reported is the missing brace after 12 bytes,
  // not the duplicate at column 10.
  EXPECT_EQ(j::analyser_valeur(R"({"a":1,"a":2)", j::Doublons::dernier_gagne).error(),
            "EOF while parsing an object at line 1 column 12");
}

// 128 is the last depth accepted; the table above holds the 129-bracket case, refused at the
// bracket that crosses the limit.
TEST(Lecteur, ProfondeurDeCentVingtHuitAcceptee) {
  const std::string texte = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(j::analyser_valeur(texte).has_value());
  EXPECT_TRUE(j::Document::analyser(texte).has_value());
  // Objects count like arrays.
  std::string objets;
  // One level adds the five bytes {"a": so the 129th brace is byte 128 * 5 + 1 = 641, the column
  // expected below.
  for (int i = 0; i < 129; ++i) objets += "{\"a\":";
  objets += "1" + std::string(129, '}');
  EXPECT_EQ(j::analyser_valeur(objets).error(), "recursion limit exceeded at line 1 column 641");
}

struct CasNombre {
  std::string texte;
  // Checked apart from the written text because the kind is part of the result: 8.0 must stay a
  // float and not collapse to the integer 8.
  j::Valeur::value_t genre;
  std::string ecrit;  // the value written back
};

// Integers stay integers (unsigned up to 2^64-1, signed down to -2^63), everything else is a float;
// literals beyond the double range are refused above and read as zero below.
const CasNombre cas_nombres[] = {
    {"0", j::Valeur::value_t::number_unsigned, "0"},
    {"18446744073709551615", j::Valeur::value_t::number_unsigned, "18446744073709551615"},
    {"18446744073709551616", j::Valeur::value_t::number_float, "1.8446744073709552e19"},
    {"-9223372036854775808", j::Valeur::value_t::number_integer, "-9223372036854775808"},
    {"-9223372036854775809", j::Valeur::value_t::number_float, "-9.223372036854776e18"},
    {"-0", j::Valeur::value_t::number_float, "-0.0"},
    {"8.0", j::Valeur::value_t::number_float, "8.0"},
    {"1e2", j::Valeur::value_t::number_float, "100.0"},
    {"1E-2", j::Valeur::value_t::number_float, "0.01"},
    {"0.1", j::Valeur::value_t::number_float, "0.1"},
    {"2.2250738585072014e-308", j::Valeur::value_t::number_float, "2.2250738585072014e-308"},
    {"5e-324", j::Valeur::value_t::number_float, "5e-324"},
    {"1e-400", j::Valeur::value_t::number_float, "0.0"},
    {"-1e-400", j::Valeur::value_t::number_float, "-0.0"},
    {"0e999999999999", j::Valeur::value_t::number_float, "0.0"},
    {"1.7976931348623157e308", j::Valeur::value_t::number_float, "1.7976931348623157e308"},
    {"123456789012345678901234567890", j::Valeur::value_t::number_float, "1.2345678901234568e29"},
};

class Nombres : public testing::TestWithParam<CasNombre> {};

// Checks the stored kind, then the text written back. "-0" has to be a float since an integer
// cannot keep the sign of zero, and -1e-400 keeps its sign too when it underflows.
// 18446744073709551616 is 2^64, one past the unsigned range, so it falls back to a rounded float.
TEST_P(Nombres, GenreEtValeur) {
  const auto& c = GetParam();
  const auto v = j::analyser_valeur(c.texte);
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->type(), c.genre);
  EXPECT_EQ(j::ecrire(*v), c.ecrit);
}

INSTANTIATE_TEST_SUITE_P(Lecteur, Nombres, testing::ValuesIn(cas_nombres));

TEST(Lecteur, DecimauxCourtsLusCommeFromChars) {
  // The reader's exact shortcut for short literals must agree with a correctly rounded parse.
  std::mt19937_64 g(11);
  // The generator has a fixed seed, so a failure can be replayed with the same sequence.
  std::uniform_real_distribution<double> d(-1e6, 1e6);
  for (int i = 0; i < 20000; ++i) {
    char b[64];
    // Runs from 1 to 17 digits after the point. Staying at 1 or more keeps a point in the text, so
    // the literal is read as a float and not as an integer.
    const int precision = 1 + i % 17;
    // The power of ten runs from -20 to 19, fixed notation taking the even ones. Its longest text
    // has 25 digits before the point, 17 after, a sign and the point, 44 bytes in all, which fits
    // the 64-byte buffer.
    const auto fin = std::to_chars(b, b + sizeof b, d(g) * std::pow(10.0, i % 40 - 20),
                                   i % 2 ? std::chars_format::scientific : std::chars_format::fixed, precision)
                         .ptr;
    const std::string t(b, fin);
    double attendu = 0;
    // The reference is parsed from the same bytes, not taken from the generated number, because
    // printing has already rounded that number.
    std::from_chars(b, fin, attendu);
    const auto lu = j::analyser_valeur(t);
    ASSERT_TRUE(lu.has_value()) << t;
    // Exact equality on purpose: a result off by one last bit must fail.
    ASSERT_EQ(lu->get<double>(), attendu) << t;
  }
}

TEST(Lecteur, ChainesEchappeesEtUtf8) {
  const auto v = j::analyser_valeur(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20ac", "\ud83d\ude00", "déjà 🎯"])");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ((*v)[0], "\"\\/\b\f\n\r\t");
  EXPECT_EQ((*v)[1], "é€");
  EXPECT_EQ((*v)[2], "😀");
  EXPECT_EQ((*v)[3], "déjà 🎯");
}

TEST(Lecteur, BlancsAutourDeLaValeur) {
  EXPECT_TRUE(j::analyser_valeur(" \t\r\n{ \"a\" : [ 1 , 2 ] } \n\n").has_value());
  // Only the four JSON blanks count: a form feed or a no-break space is not one.
  EXPECT_EQ(j::analyser_valeur("{}\f").error(), "trailing characters at line 1 column 3");
  // A no-break space is the two bytes C2 A0, and the first one is already refused, hence column 1.
  EXPECT_EQ(j::analyser_valeur("\xC2\xA0{}").error(), "expected value at line 1 column 1");
}

// Shows the call order: enter the object, ask for a key, consume its value, and leave once
// cle_suivante returns false.
TEST(Lecteur, LectureTirée) {
  // A small reader built on Lecteur: a key read, an unknown one skipped whole, a cursor copied.
  j::Lecteur l(R"({"x": {"y": [1, {"z": null}]}, "n": -12, "s": "a\"b"})");
  l.entrer_objet();
  std::string_view cle;
  ASSERT_TRUE(l.cle_suivante(cle));
  EXPECT_EQ(cle, "x");
  // Consumes the nested object and array in one call, leaving the cursor ready for the key "n".
  l.sauter_valeur();
  ASSERT_TRUE(l.cle_suivante(cle));
  EXPECT_EQ(cle, "n");
  // Taken before the number is read, so the copy keeps its own place: it yields -12 again after l
  // has moved on.
  const j::Lecteur sauvegarde = l;
  const j::Nombre n = l.lire_nombre();
  EXPECT_EQ(n.genre, j::Nombre::Genre::Entier);
  EXPECT_EQ(n.entier, -12);
  j::Lecteur reprise = sauvegarde;
  EXPECT_EQ(reprise.lire_nombre().entier, -12);
  ASSERT_TRUE(l.cle_suivante(cle));
  EXPECT_EQ(l.lire_chaine(), "a\"b");
  EXPECT_FALSE(l.cle_suivante(cle));
  l.sortir_objet();
  // Succeeds because nothing is left after the closing brace.
  EXPECT_NO_THROW(l.finir());
}

TEST(Document, OrdreDesClesPositionsEtGenres) {
  auto d = j::Document::analyser("{\"z\": 1,\n \"a\": [true, -3, 2.5, \"t\\u00e9\"],\n \"m\": null}");
  ASSERT_TRUE(d.has_value()) << d.error();
  const j::Noeud r = d->racine();
  ASSERT_EQ(r.genre(), j::Genre::Objet);
  ASSERT_EQ(r.taille(), 3u);
  // Indexes follow the source order, not the alphabet.
  EXPECT_EQ(r.cle(0), "z");
  EXPECT_EQ(r.cle(1), "a");
  EXPECT_EQ(r.cle(2), "m");
  // A literal without a minus sign is stored as unsigned; -3 below is the signed kind.
  EXPECT_EQ(r.valeur(0).genre(), j::Genre::NonSigne);
  const j::Noeud a = *r.membre("a");
  EXPECT_EQ(a.position(), (j::Position{2, 7}));
  ASSERT_EQ(a.taille(), 4u);
  EXPECT_TRUE(a.element(0).booleen());
  EXPECT_EQ(a.element(1).genre(), j::Genre::Entier);
  EXPECT_EQ(a.element(1).entier(), -3);
  EXPECT_EQ(a.element(2).flottant(), 2.5);
  EXPECT_EQ(a.element(3).chaine(), "té");
  EXPECT_TRUE(r.membre("m")->est_null());
  EXPECT_FALSE(r.membre("Z").has_value());
  // The run-time value sorts the keys.
  EXPECT_EQ(j::ecrire(r.en_valeur()), R"({"a":[true,-3,2.5,"té"],"m":null,"z":1})");
}

TEST(Document, GrandObjetClesRepetees) {
  std::string texte = "{";
  for (int i = 0; i < 40; ++i) texte += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  EXPECT_TRUE(j::Document::analyser(texte + "\"fin\":0}").has_value());
  const auto d = j::Document::analyser(texte + "\"k\\u0033\":0}");  // "k3" again, escaped
  ASSERT_FALSE(d.has_value());
  // The first 21 characters end just after the quoted name, which leaves the position out of the
  // comparison.
  EXPECT_EQ(d.error().substr(0, 21), "duplicate field `k3` ");
}

}  // namespace
