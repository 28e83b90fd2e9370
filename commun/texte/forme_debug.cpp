/*
 * Builds quoted, escaped text one code point at a time, and record forms one field at a time.
 * Paths and optional strings are first reduced to text, then go through the same escaping. A
 * record keeps its text unclosed between calls, so fields appear in the order they were added.
 */
#include "commun/texte/forme_debug.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "commun/fichiers/chemin_utf8.hpp"

namespace commun::texte {
namespace {

// Characters that the debug form writes as \u{...}: the non-printable ones (controls, format
// characters, surrogates, private use, unassigned, separators other than the space) and the
// grapheme extenders, which would otherwise join the preceding character.
bool a_echapper(UChar32 c) {
  // The plain space is itself a U_SPACE_SEPARATOR, so it has to leave before the switch.
  if (c == ' ') return false;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0;
  }
}

void ajouter_echappe(std::string& s, UChar32 c) {
  static constexpr char hex[] = "0123456789abcdef";
  s += "\\u{";
  bool vu = false;
  for (int decalage = 20; decalage >= 0; decalage -= 4) {
    const int d = (c >> decalage) & 0xF;
    if (d != 0 || vu || decalage == 0) {
      s += hex[d];
      vu = true;
    }
  }
  s += '}';
}

}  // namespace

std::string forme_debug(std::string_view t) {
  std::string s;
  s.reserve(t.size() + 2);
  s += '"';
  const auto* p = reinterpret_cast<const std::uint8_t*>(t.data());
  const auto n = static_cast<std::int32_t>(t.size());
  std::int32_t i = 0;
  while (i < n) {
    const std::int32_t debut = i;
    UChar32 c;
    // Moves i past the sequence and sets c negative when the bytes are ill-formed, so that case is
    // tested before any property lookup.
    U8_NEXT(p, i, n, c);
    switch (c) {
      case '\t':
        s += "\\t";
        continue;
      case '\r':
        s += "\\r";
        continue;
      case '\n':
        s += "\\n";
        continue;
      case '\\':
        s += "\\\\";
        continue;
      case '"':
        s += "\\\"";
        continue;
      case '\0':
        s += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0) {
      s += "\xEF\xBF\xBD";  // ill-formed bytes show as U+FFFD
    } else if (a_echapper(c)) {
      ajouter_echappe(s, c);
    } else {
      // Copies the source bytes from debut to i, with no re-encoding.
      s.append(t.data() + debut, static_cast<std::size_t>(i - debut));
    }
  }
  s += '"';
  return s;
}

std::string forme_debug_chemin(const std::filesystem::path& chemin) {
  return forme_debug(fichiers::texte_chemin(chemin));
}

std::string forme_debug_option(const std::optional<std::string>& o) {
  return forme_debug_option(o, [](const std::string& v) { return forme_debug(v); });
}

FormeEnregistrement& FormeEnregistrement::champ(std::string_view nom, std::string_view forme) {
  s_ += vide_ ? " { " : ", ";
  vide_ = false;
  s_ += nom;
  s_ += ": ";
  s_ += forme;
  return *this;
}

// The closing brace goes on a copy, so champ can still be called after texte.
std::string FormeEnregistrement::texte() const { return vide_ ? s_ : s_ + " }"; }

}  // namespace commun::texte
