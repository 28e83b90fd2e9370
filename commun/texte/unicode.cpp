#include "commun/texte/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace commun::texte {
namespace {

icu::UnicodeString depuis_utf8(std::string_view t) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<std::int32_t>(t.size())));
}

std::string vers_utf8(const icu::UnicodeString& u) {
  std::string s;
  u.toUTF8String(s);
  return s;
}

}  // namespace

std::string minuscules(std::string_view texte) {
  icu::UnicodeString u = depuis_utf8(texte);
  u.toLower(icu::Locale::getRoot());
  return vers_utf8(u);
}

std::string majuscules(std::string_view texte) {
  icu::UnicodeString u = depuis_utf8(texte);
  u.toUpper(icu::Locale::getRoot());
  return vers_utf8(u);
}

bool est_espace_blanc(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

std::string_view rogner_debut(std::string_view t) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(t.data());
  const auto n = static_cast<std::int32_t>(t.size());
  std::int32_t i = 0;
  while (i < n) {
    std::int32_t j = i;
    UChar32 c;
    U8_NEXT(p, j, n, c);
    if (c < 0 || !est_espace_blanc(static_cast<char32_t>(c))) break;
    i = j;
  }
  return t.substr(static_cast<std::size_t>(i));
}

std::string_view rogner_fin(std::string_view t) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(t.data());
  std::int32_t fin = static_cast<std::int32_t>(t.size());
  while (fin > 0) {
    std::int32_t j = fin;
    UChar32 c;
    U8_PREV(p, 0, j, c);
    if (c < 0 || !est_espace_blanc(static_cast<char32_t>(c))) break;
    fin = j;
  }
  return t.substr(0, static_cast<std::size_t>(fin));
}

std::string_view rogner(std::string_view t) { return rogner_fin(rogner_debut(t)); }

bool est_utf8_valide(std::string_view octets) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(octets.data());
  const auto n = static_cast<std::int32_t>(octets.size());
  std::int32_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace commun::texte
