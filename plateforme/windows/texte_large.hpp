#pragma once
// UTF-8 <-> UTF-16 for the Win32 calls, over the strict conversions of commun/texte/utf16.hpp. The
// system's texts may hold lone surrogates (UTF-16 that is not valid Unicode): they come out in their
// three-byte generalized UTF-8 form, which no UTF-8 check accepts, so callers see "not valid Unicode"
// as they do for invalid bytes on POSIX, and the same text goes back to the system unchanged.

#include <optional>
#include <string>
#include <string_view>

#include "commun/texte/utf16.hpp"

namespace plateforme::windows {

using commun::texte::Surrogats;

// None when the bytes are not UTF-8 (with `acceptes`, lone surrogates in generalized UTF-8 pass).
std::optional<std::wstring> vers_utf16(std::string_view octets, Surrogats surrogats = Surrogats::refuses);

// Never fails: a lone surrogate is written in generalized UTF-8 (see above).
std::string vers_utf8(std::wstring_view texte);

}  // namespace plateforme::windows
