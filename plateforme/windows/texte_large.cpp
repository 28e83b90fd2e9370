#include "plateforme/windows/texte_large.hpp"

namespace plateforme::windows {

// wchar_t is UTF-16 on Windows: only the element type changes.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::optional<std::wstring> vers_utf16(std::string_view octets, Surrogats surrogats) {
    const auto utf16 = commun::texte::utf16_strict_depuis_utf8(octets, surrogats);
    if (!utf16) return std::nullopt;
    return std::wstring(utf16->begin(), utf16->end());
}

std::string vers_utf8(std::wstring_view texte) {
    return commun::texte::utf8_generalise_depuis_utf16(std::u16string(texte.begin(), texte.end()));
}

}  // namespace plateforme::windows
