#pragma once
// Unicode helpers over ICU for UTF-8 text. Never use tolower/toupper/isspace on text.
//
// Invalid UTF-8 input is never an error here: each ill-formed sequence counts as U+FFFD (case
// mapping writes U+FFFD in its place; trimming treats it as a non-space character).

#include <string>
#include <string_view>

namespace commun::texte {

// Full case mapping (root locale): one character may become several ("ß" -> "SS").
std::string minuscules(std::string_view texte);
std::string majuscules(std::string_view texte);

// Removes every character with the Unicode White_Space property from both ends (space, tab,
// line feed, carriage return, form feed, vertical tab, U+0085, U+00A0, U+2000..U+200A, U+3000,
// ...). Returns a view into `texte`.
std::string_view rogner(std::string_view texte);
std::string_view rogner_debut(std::string_view texte);
std::string_view rogner_fin(std::string_view texte);

bool est_espace_blanc(char32_t c);

// True when the bytes are well-formed UTF-8.
bool est_utf8_valide(std::string_view octets);

}  // namespace commun::texte
