#pragma once
// Decoding bytes of a declared character set into UTF-8 (ICU converters).

#include <string>
#include <string_view>

namespace commun::texte {

// The bytes read in `jeu` ("UTF-8", "ISO-8859-1", "windows-1252", ... any name ICU knows; empty:
// UTF-8), every invalid or unmappable sequence replaced with U+FFFD. An unknown set name is read as
// UTF-8.
std::string decoder_en_utf8(std::string_view octets, std::string_view jeu = "UTF-8");

}  // namespace commun::texte
