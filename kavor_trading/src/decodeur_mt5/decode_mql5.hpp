#pragma once
// Lenient decoding of the files the Expert Advisors write. MQL5 writes UTF-16LE with a byte-order
// mark, or UTF-8 with or without one; a damaged byte must cost one character, not the whole file.

#include <string>
#include <string_view>

namespace decodeur_mt5 {

// An EA that dumps its character array writes the terminator too: NUL characters at the end of the
// text (with any white space among them) are cut off. A text without a trailing NUL is left as it is.
void retirer_zeros_terminaux(std::string& texte);

// Whole file content (bytes, any length) to UTF-8 text; never fails.
// FF FE: UTF-16LE (units after the mark; a lone surrogate gives U+FFFD; a last odd byte is dropped).
// EF BB BF: UTF-8 after the mark. Otherwise UTF-8. Each maximal ill-formed UTF-8 subsequence becomes
// one U+FFFD. Only the first mark is removed.
std::string decoder_texte_mql5(std::string_view octets);

// Consecutive byte pairs as 16-bit units, low byte first; a last byte without partner is dropped.
std::u16string octets_vers_utf16(std::string_view octets);

}  // namespace decodeur_mt5
