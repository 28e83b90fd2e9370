#pragma once
// UTF-8 <-> UTF-16 without the C library or the OS, for paths on systems whose paths are UTF-16.
// Neither conversion throws: what cannot be converted becomes U+FFFD.

#include <string>
#include <string_view>

namespace commun::texte {

// Each maximal ill-formed subsequence (as Unicode defines it) becomes one U+FFFD.
std::u16string utf16_depuis_utf8(std::string_view utf8);

// Each unpaired surrogate becomes U+FFFD; `valide`, when given, tells whether there was none.
std::string utf8_depuis_utf16(std::u16string_view utf16, bool* valide = nullptr);

}  // namespace commun::texte
