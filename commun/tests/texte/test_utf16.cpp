// UTF-8 <-> UTF-16 as paths and system texts need it where they are UTF-16: exact for valid text; for the
// rest U+FFFD (lenient), a refusal (strict) or generalized UTF-8 for lone surrogates.

#include "commun/texte/utf16.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using commun::texte::Surrogats;
using commun::texte::utf16_depuis_utf8;
using commun::texte::utf16_strict_depuis_utf8;
using commun::texte::utf8_depuis_utf16;
using commun::texte::utf8_generalise_depuis_utf16;

struct CasValide {
    std::string utf8;
    std::u16string utf16;
};

TEST(Utf16, LeTexteValideFaitLAllerRetourExact) {
    const std::vector<CasValide> cas{
        {"", u""},
        {"C:\\Users\\L\xC3\xA9" "a", u"C:\\Users\\L\u00E9a"},
        {"capture_\xC3\xA9.png", u"capture_\u00E9.png"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},         // outside the BMP: a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},         // the last code point
        {"\xEF\xBF\xBD", u"\uFFFD"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(utf16_depuis_utf8(c.utf8), c.utf16) << c.utf8;
        bool valide = false;
        EXPECT_EQ(utf8_depuis_utf16(c.utf16, &valide), c.utf8);
        EXPECT_TRUE(valide) << c.utf8;
        EXPECT_EQ(utf16_strict_depuis_utf8(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf16_strict_depuis_utf8(c.utf8, Surrogats::acceptes), c.utf16) << c.utf8;
        EXPECT_EQ(utf8_generalise_depuis_utf16(c.utf16), c.utf8);
    }
}

TEST(Utf16, LUtf8MalFormeDevientUnRemplacementParSousSuiteMaximale) {
    const std::vector<CasValide> cas{
        {"\xC3", u"\uFFFD"},                          // cut at the end
        {"\xC3" "a", u"\uFFFDa"},                     // cut before ASCII
        {"\xE2\x82", u"\uFFFD"},                      // a cut three-byte sequence is one replacement
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                // overlong lead byte
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},      // overlong three bytes
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},      // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\x80x\xFF", u"\uFFFDx\uFFFD"},              // stray continuation and invalid byte
        {"\xF0\x9F\x98" "\xC3\xA9", u"\uFFFD\u00E9"},  // cut four-byte sequence, then a valid one
    };
    for (const auto& c : cas) {
        EXPECT_EQ(utf16_depuis_utf8(c.utf8), c.utf16) << ::testing::PrintToString(c.utf8);
        EXPECT_EQ(utf16_strict_depuis_utf8(c.utf8), std::nullopt) << ::testing::PrintToString(c.utf8);
        // Only the encoded surrogate is generalized UTF-8.
        if (c.utf8 != "\xED\xA0\x80") {
            EXPECT_EQ(utf16_strict_depuis_utf8(c.utf8, Surrogats::acceptes), std::nullopt) << ::testing::PrintToString(c.utf8);
        }
    }
}

TEST(Utf16, UnSurrogatIsoleDevientUnRemplacementEtRendInvalide) {
    struct Cas {
        std::u16string utf16;
        std::string utf8;
    };
    const std::vector<Cas> cas{
        {std::u16string{char16_t{0xD800}}, "\xEF\xBF\xBD"},
        {std::u16string{u'a', char16_t{0xDC00}, u'b'}, "a\xEF\xBF\xBD" "b"},
        {std::u16string{char16_t{0xDC00}, char16_t{0xD800}}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // pair in the wrong order
        {std::u16string{char16_t{0xD83D}, u'x'}, "\xEF\xBF\xBDx"},
    };
    for (const auto& c : cas) {
        bool valide = true;
        EXPECT_EQ(utf8_depuis_utf16(c.utf16, &valide), c.utf8);
        EXPECT_FALSE(valide);
    }
}

TEST(Utf16, UnSurrogatIsoleFaitLAllerRetourEnUtf8Generalise) {
    struct Cas {
        std::u16string utf16;
        std::string utf8;
    };
    const std::vector<Cas> cas{
        {std::u16string{char16_t{0xD800}}, "\xED\xA0\x80"},
        {std::u16string{u'a', char16_t{0xDFFF}, u'b'}, "a\xED\xBF\xBF" "b"},
        {std::u16string{char16_t{0xDC00}, char16_t{0xD800}}, "\xED\xB0\x80\xED\xA0\x80"},  // pair in the wrong order
        {std::u16string{char16_t{0xD83D}, u'\u00E9'}, "\xED\xA0\xBD\xC3\xA9"},
    };
    for (const auto& c : cas) {
        EXPECT_EQ(utf8_generalise_depuis_utf16(c.utf16), c.utf8);
        EXPECT_EQ(utf16_strict_depuis_utf8(c.utf8, Surrogats::acceptes), c.utf16) << ::testing::PrintToString(c.utf8);
        EXPECT_EQ(utf16_strict_depuis_utf8(c.utf8), std::nullopt) << ::testing::PrintToString(c.utf8);
    }
}

}  // namespace
