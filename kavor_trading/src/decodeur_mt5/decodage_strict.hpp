#pragma once
// Strict decoding used by the step, scalper and blitz readers: UTF-16LE behind its byte-order mark
// (the mark dropped) or valid UTF-8 taken whole. A UTF-8 byte-order mark stays in the text, where the
// record reader then refuses it.

#include <expected>
#include <string>
#include <string_view>

namespace decodeur_mt5 {

// Error texts (French) of the strict decoding.
inline constexpr std::string_view erreur_texte_illisible = "fichier illisible : ni UTF-16LE avec marque d'ordre des octets, ni UTF-8 valide";
inline constexpr std::string_view erreur_texte_vide = "fichier vide";

// The decoded text, or an error text when the bytes are neither form. UTF-16LE after FF FE must be
// well-formed UTF-16 (a trailing odd byte is ignored). Trailing NUL characters are cut off.
std::expected<std::string, std::string> decoder_texte_strict(std::string_view octets);

// Same, and a text that is empty or holds only white space (Unicode White_Space) is refused too:
// the readers never hand such a text to the record reader.
std::expected<std::string, std::string> decoder_texte_strict_non_vide(std::string_view octets);

}  // namespace decodeur_mt5
