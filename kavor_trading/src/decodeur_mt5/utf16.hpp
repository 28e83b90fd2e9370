#pragma once
// UTF-16LE (after its byte-order mark) to UTF-8, shared by the lenient and the strict decoding.

#include <string>
#include <string_view>

namespace decodeur_mt5 {

// Decodes UTF-16 units into `sortie`.
// Lenient: an unpaired surrogate becomes U+FFFD (a high surrogate followed by a non-low unit gives
// U+FFFD and that unit is decoded by itself). Strict: returns false at the first unpaired surrogate.
bool ajouter_utf16(std::string& sortie, std::u16string_view unites, bool strict);

}  // namespace decodeur_mt5
