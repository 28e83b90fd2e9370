#pragma once
// Unicode text helpers over ICU. Text is UTF-8; never use tolower/isspace on it.

#include <string>
#include <string_view>

namespace commun::texte {

// Full Unicode lower/upper-casing (root locale): "ÉTÉ" -> "été", "ß" upper -> "SS".
// Invalid UTF-8 sequences become U+FFFD.
std::string minuscules(std::string_view utf8);
std::string majuscules(std::string_view utf8);

// Full Unicode case folding (default, not Turkic): two texts that differ only in case fold alike,
// where lower-casing alone may not ("Straße" and "STRASSE" both fold to "strasse").
std::string replier_casse(std::string_view utf8);

// Removes Unicode White_Space characters (spaces, tabs, CR, LF, NBSP, U+2028, ...) at both ends.
// Bytes in the middle are kept as they are.
std::string_view rogner(std::string_view utf8);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool utf8_valide(std::string_view octets);

}  // namespace commun::texte
