/*
 * Appends JSON text piece by piece to a string owned by the caller. Commas come from a single
 * flag: avant_valeur and cle consult it, opening a container clears it, and closing one sets it
 * again, so no stack of levels is needed. The order of calls is not checked: the caller must pair
 * each debut with its fin and call cle before each member's value. ecrire runs the whole path for
 * a Valeur.
 */
#include "commun/json/ecrivain.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace commun::json {
namespace {

// Bytes that a JSON string cannot hold as they are.
constexpr bool a_echapper(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

// Zero is handled apart because it has no leading nonzero digit to scale from, and its sign must
// be kept.
void ajouter_flottant(std::string& s, double v) {
  if (v == 0) {
    s += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  // Shortest digits that read back, from the scientific form "d.ddde±x".
  char sci[32];
  const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* p = sci;
  if (*p == '-') {
    s += '-';
    ++p;
  }
  // A double needs at most 17 significant digits in shortest form, so 20 places are enough.
  char chiffres[20];
  int longueur = 0;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') chiffres[longueur++] = *p;
  }
  int exposant = 0;
  // from_chars accepts a minus sign but not a plus, so the plus is stepped over.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exposant);
  const int kk = exposant + 1;  // 10^(kk-1) <= |v| < 10^kk
  const int k = kk - longueur;  // exponent of the last digit
  const std::string_view d(chiffres, static_cast<std::size_t>(longueur));
  // Whole numbers below 1e16 are padded with zeros: 1200 has digits "12", kk 4 and k 2, giving
  // "1200.0". For 1e16, kk is 17 and the exponent form is used.
  if (k >= 0 && kk <= 16) {
    s += d;
    s.append(static_cast<std::size_t>(k), '0');
    s += ".0";
  } else if (kk > 0 && kk <= 16) {
    s += d.substr(0, static_cast<std::size_t>(kk));
    s += '.';
    s += d.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small values get leading zeros: 0.00001234 has kk -4, so four zeros precede "1234". At
    // 1.5e-7, kk is -6 and the exponent form takes over.
    s += "0.";
    s.append(static_cast<std::size_t>(-kk), '0');
    s += d;
  } else {
    s += d[0];
    if (longueur > 1) {
      s += '.';
      s += d.substr(1);
    }
    s += 'e';
    s += std::to_string(kk - 1);
  }
}

std::string texte_flottant(double v) {
  std::string s;
  ajouter_flottant(s, v);
  return s;
}

void ajouter_chaine(std::string& s, std::string_view v) {
  static constexpr char hex[] = "0123456789abcdef";
  s += '"';
  std::size_t debut = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (!a_echapper(c)) continue;
    // Flushes the run of plain bytes before this one, so unescaped text is copied in blocks; the
    // last run is flushed after the loop.
    s.append(v.data() + debut, i - debut);
    debut = i + 1;
    switch (c) {
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      case '\b':
        s += "\\b";
        break;
      case '\f':
        s += "\\f";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\r':
        s += "\\r";
        break;
      case '\t':
        s += "\\t";
        break;
      default:
        s += "\\u00";
        s += hex[c >> 4];
        s += hex[c & 0xF];
    }
  }
  s.append(v.data() + debut, v.size() - debut);
  s += '"';
}

void Ecrivain::avant_valeur() {
  if (virgule_) s_ += ',';
  virgule_ = true;
}

void Ecrivain::null() {
  avant_valeur();
  s_ += "null";
}

void Ecrivain::booleen(bool v) {
  avant_valeur();
  s_ += v ? "true" : "false";
}

void Ecrivain::entier(std::int64_t v) {
  avant_valeur();
  char b[24];
  const auto r = std::to_chars(b, b + sizeof b, v);
  s_.append(b, r.ptr);
}

void Ecrivain::non_signe(std::uint64_t v) {
  avant_valeur();
  char b[24];
  const auto r = std::to_chars(b, b + sizeof b, v);
  s_.append(b, r.ptr);
}

void Ecrivain::flottant(double v) {
  // Must come before avant_valeur, since null() places the comma itself.
  if (!std::isfinite(v)) {
    null();
    return;
  }
  avant_valeur();
  ajouter_flottant(s_, v);
}

void Ecrivain::chaine(std::string_view v) {
  avant_valeur();
  ajouter_chaine(s_, v);
}

void Ecrivain::debut_objet() {
  avant_valeur();
  s_ += '{';
  virgule_ = false;
}

void Ecrivain::cle(std::string_view c) {
  if (virgule_) s_ += ',';
  ajouter_chaine(s_, c);
  s_ += ':';
  // The value that follows calls avant_valeur, which must not put a comma after the colon.
  virgule_ = false;
}

void Ecrivain::fin_objet() {
  s_ += '}';
  // The closed container is itself a value of the enclosing level, so the next sibling needs a
  // comma.
  virgule_ = true;
}

void Ecrivain::debut_tableau() {
  avant_valeur();
  s_ += '[';
  virgule_ = false;
}

void Ecrivain::fin_tableau() {
  s_ += ']';
  virgule_ = true;
}

void Ecrivain::valeur(const Valeur& v) {
  switch (v.type()) {
    case Valeur::value_t::boolean:
      booleen(v.get<bool>());
      return;
    case Valeur::value_t::number_integer:
      entier(v.get<std::int64_t>());
      return;
    case Valeur::value_t::number_unsigned:
      non_signe(v.get<std::uint64_t>());
      return;
    case Valeur::value_t::number_float:
      flottant(v.get<double>());
      return;
    case Valeur::value_t::string:
      chaine(v.get_ref<const std::string&>());
      return;
    case Valeur::value_t::array:
      debut_tableau();
      for (const auto& e : v) valeur(e);
      fin_tableau();
      return;
    case Valeur::value_t::object:
      debut_objet();
      for (auto it = v.begin(); it != v.end(); ++it) {
        cle(it.key());
        valeur(it.value());
      }
      fin_objet();
      return;
    default:
      null();
  }
}

std::string ecrire(const Valeur& v) {
  std::string s;
  Ecrivain e(s);
  e.valeur(v);
  return s;
}

}  // namespace commun::json
