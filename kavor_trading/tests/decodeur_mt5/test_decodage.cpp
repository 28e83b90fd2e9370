/*
 * Checks how raw bytes become UTF-8 text, through tables of named cases run by parameterized tests
 * and a few plain ones. A leading FF FE selects UTF-16 little-endian; other input is read as
 * UTF-8. The lenient decoder replaces ill-formed pieces and carries on, the strict one returns an
 * error for them, and the third function also refuses blank text.
 */
#include <gtest/gtest.h>

#include <string>

#include "decodeur_mt5/decodeur_mt5.hpp"

namespace {

using decodeur_mt5::decoder_texte_mql5;
using decodeur_mt5::decoder_texte_strict;
using decodeur_mt5::decoder_texte_strict_non_vide;

const std::string fffd = "\xEF\xBF\xBD";
// U+FEFF written in UTF-8. A UTF-16 text that has a second FEFF after its mark therefore decodes
// to a text starting with these three bytes.
const std::string bom8 = "\xEF\xBB\xBF";
const std::string bom16 = "\xFF\xFE";

// Writes the low byte first, so 0xD83D becomes 3D D8. No mark is added and surrogates are not
// checked, which lets the cases build unpaired ones.
std::string utf16le(std::u16string_view unites) {
    std::string octets;
    for (char16_t u : unites) {
        octets.push_back(static_cast<char>(u & 0xFF));
        octets.push_back(static_cast<char>(u >> 8));
    }
    return octets;
}

struct CasLenient {
    const char* nom;
    std::string octets;
    std::string attendu;
};

// GoogleTest finds this overload through the namespace of CasLenient, so it must stay beside the
// type; failures then show the case name instead of a dump of the object's bytes.
void PrintTo(const CasLenient& cas, std::ostream* flux) { *flux << cas.nom; }

class DecodageLenient : public testing::TestWithParam<CasLenient> {};

TEST_P(DecodageLenient, DonneLeTexteAttendu) { EXPECT_EQ(decoder_texte_mql5(GetParam().octets), GetParam().attendu); }

// NUL bytes are added with std::string(n, '\0') because a literal converted to std::string stops
// at its first NUL. In the UTF-16 ending case, the first of the five NULs completes the closing
// brace and the other four form two null units, which are cut. Literals such as "ab\x80" "cd" are
// split because a hex escape would swallow the c and d as further digits. The last argument turns
// nom into the test name, so names must be unique and use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cas, DecodageLenient,
    testing::Values(
        CasLenient{"vide", "", ""},
        CasLenient{"marque16_seule", bom16, ""},
        CasLenient{"octet_impair_ignore", bom16 + "{" + std::string(1, '\0') + "x", "{"},
        CasLenient{"terminaison_nulle_coupee", "{}" + std::string(3, '\0'), "{}"},
        CasLenient{"terminaison_nulle_utf16_coupee", bom16 + "{" + std::string(1, '\0') + "}" + std::string(5, '\0'), "{}"},
        CasLenient{"haute_isolee_puis_lettre", bom16 + utf16le(u"\xD800" u"a"), fffd + "a"},
        CasLenient{"basse_isolee", bom16 + utf16le(u"\xDC00" u"b"), fffd + "b"},
        CasLenient{"haute_en_fin", bom16 + utf16le(u"c\xD83D"), "c" + fffd},
        CasLenient{"paire_de_substitution", bom16 + utf16le(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80"},
        CasLenient{"feff_apres_marque16_garde", bom16 + utf16le(u"\xFEFF{}"), bom8 + "{}"},
        CasLenient{"utf16_accents", bom16 + utf16le(u"{\"s\":\"é€\"}"), "{\"s\":\"é€\"}"},
        CasLenient{"ef_bb_seuls", "\xEF\xBB", fffd},
        CasLenient{"marque_big_endian_non_reconnue", "\xFE\xFF{}", fffd + fffd + "{}"},
        CasLenient{"double_marque8", bom8 + bom8 + "{}", bom8 + "{}"},
        CasLenient{"utf8_sans_marque", "{\"symbol\":\"Volatility 75 (1s) Index\"}",
                   "{\"symbol\":\"Volatility 75 (1s) Index\"}"},
        CasLenient{"octet_80_remplace", "ab\x80" "cd", "ab" + fffd + "cd"},
        // Maximal subparts: E1 80 is one truncated sequence, ED A0 is two (A0 is out of range after ED),
        // F0 9F 98 cut short is one.
        CasLenient{"sous_partie_tronquee", "a\xE1\x80" "b", "a" + fffd + "b"},
        CasLenient{"surrogate_encode_en_utf8", "\xED\xA0\x80", fffd + fffd + fffd},
        CasLenient{"quatre_octets_coupe_en_fin", "x\xF0\x9F\x98", "x" + fffd},
        CasLenient{"c0_interdit", "\xC0\xAF", fffd + fffd}),
    [](const auto& cas) { return std::string(cas.param.nom); });

TEST(DecodageLenient, UnFichierUtf16EstLuCommeSonJumeauUtf8) {
    const std::string json = "{\"symbol\":\"XAUUSD\",\"bid\":2034.5}";
    // Copying char by char into 16-bit units is correct here because the JSON is pure ASCII.
    std::u16string unites(json.begin(), json.end());
    EXPECT_EQ(decoder_texte_mql5(bom16 + utf16le(unites)), json);
    EXPECT_EQ(decoder_texte_mql5(bom8 + json), json);
}

struct CasStrict {
    const char* nom;
    std::string octets;
    std::optional<std::string> attendu;  // nothing: refused as unreadable
};

void PrintTo(const CasStrict& cas, std::ostream* flux) { *flux << cas.nom; }

class DecodageStrict : public testing::TestWithParam<CasStrict> {};

TEST_P(DecodageStrict, AccepteOuRefuse) {
    const auto resultat = decoder_texte_strict(GetParam().octets);
    if (GetParam().attendu) {
        ASSERT_TRUE(resultat.has_value()) << resultat.error();
        EXPECT_EQ(*resultat, *GetParam().attendu);
    } else {
        ASSERT_FALSE(resultat.has_value());
        EXPECT_EQ(resultat.error(), decodeur_mt5::erreur_texte_illisible);
    }
}

// Unlike the lenient decoder, this one keeps the UTF-8 mark, while the UTF-16 mark is still
// removed. A stray odd byte after UTF-16 units is dropped without an error, but a lone C3, the
// first half of a two-byte character, is refused.
INSTANTIATE_TEST_SUITE_P(
    Cas, DecodageStrict,
    testing::Values(CasStrict{"utf8_valide", "{\"a\":\"é\"}", "{\"a\":\"é\"}"},
                    CasStrict{"marque8_gardee", bom8 + "{}", bom8 + "{}"},
                    CasStrict{"utf16_marque_enlevee", bom16 + utf16le(u"{\"a\":1}"), "{\"a\":1}"},
                    CasStrict{"utf8_invalide", "{\"a\":\"\x80\"}", std::nullopt},
                    CasStrict{"utf16_haute_isolee", bom16 + utf16le(u"\xD800" u"a"), std::nullopt},
                    CasStrict{"utf16_octet_impair_ignore", bom16 + "{" + std::string(1, '\0') + "x", "{"},
                    CasStrict{"utf8_tronque_en_fin", "{\"a\":\"\xC3", std::nullopt}),
    [](const auto& cas) { return std::string(cas.param.nom); });

TEST(DecodageStrict, UnTexteVideOuBlancNEstPasTransmis) {
    // Blank goes beyond ASCII: U+3000 is the ideographic space, and C2 A0 is the no-break space in
    // UTF-8.
    for (const std::string& octets : {std::string(), std::string(" \t\r\n"), bom16 + utf16le(u" \x3000"),
                                     std::string("\xC2\xA0")}) {
        const auto resultat = decoder_texte_strict_non_vide(octets);
        ASSERT_FALSE(resultat.has_value());
        EXPECT_EQ(resultat.error(), decodeur_mt5::erreur_texte_vide);
    }
    // Surrounding spaces count for the blank test but are not trimmed from the result.
    EXPECT_EQ(decoder_texte_strict_non_vide(" {} ").value(), " {} ");
    // The UTF-8 mark is not white space: such a text goes on to the reader, which refuses it.
    EXPECT_EQ(decoder_texte_strict_non_vide(bom8).value(), bom8);
}

}  // namespace
