#pragma once
// UTF-8 <-> UTF-16 without the C library or the OS, for paths and system texts on systems whose texts
// are UTF-16.
// - The lenient pair never fails: what cannot be converted becomes U+FFFD.
// - The strict pair is for system texts, which may hold lone surrogates (UTF-16 that is not valid
//   Unicode): they come out in their three-byte generalized UTF-8 form, which no UTF-8 check accepts,
//   and go back to UTF-16 unchanged where the caller accepts that form; invalid UTF-8 is refused.

#include <optional>
#include <string>
#include <string_view>

namespace commun::texte {

// Each maximal ill-formed subsequence (as Unicode defines it) becomes one U+FFFD.
std::u16string utf16_depuis_utf8(std::string_view utf8);

// Each unpaired surrogate becomes U+FFFD; `valide`, when given, tells whether there was none.
std::string utf8_depuis_utf16(std::u16string_view utf16, bool* valide = nullptr);

// Whether the strict conversion lets lone surrogates in generalized UTF-8 through.
enum class Surrogats { refuses, acceptes };

// None when the bytes are not UTF-8 (with `acceptes`, lone surrogates in generalized UTF-8 pass).
std::optional<std::u16string> utf16_strict_depuis_utf8(std::string_view utf8, Surrogats surrogats = Surrogats::refuses);

// Never fails: a lone surrogate is written in generalized UTF-8.
std::string utf8_generalise_depuis_utf16(std::u16string_view utf16);

}  // namespace commun::texte
