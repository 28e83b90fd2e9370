/*
 * Formats doubles in two ways: fixed decimals come straight from std::to_chars, while the shortest
 * forms are rebuilt from a digit string and a decimal exponent. Non-finite values leave first in
 * each public function, so the digit code sees finite numbers only.
 */
#include "commun/texte/nombres.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace commun::texte {
namespace {

std::string non_fini(double v, bool signe_plus) {
  if (std::isnan(v)) return "NaN";
  if (v < 0) return "-inf";
  return signe_plus ? "+inf" : "inf";
}

// Shortest digits that read back, and the exponent of the first one: |v| = 0.d1d2... x 10^kk.
struct Chiffres {
  std::string d;
  int kk = 0;
};

Chiffres chiffres_courts(double v) {
  char b[32];
  // For 1234.5 this writes 1.2345e+03, which becomes d = 12345 and kk = 4.
  const auto r = std::to_chars(b, b + sizeof b, std::fabs(v), std::chars_format::scientific);
  Chiffres c;
  const char* p = b;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') c.d += *p;
  }
  int e = 0;
  // std::from_chars rejects a leading plus sign but reads a minus, so only the plus is skipped.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, e);
  c.kk = e + 1;
  return c;
}

// Plain decimal form of the shortest digits, with at least `min_frac` fraction digits.
std::string decimal_court(double v, int min_frac) {
  std::string s = std::signbit(v) ? "-" : "";
  if (v == 0) {
    s += min_frac > 0 ? "0.0" : "0";
    return s;
  }
  const Chiffres c = chiffres_courts(v);
  const int n = static_cast<int>(c.d.size());
  std::string entiere, fraction;
  // kk places the point: 0.00123 has digits 123 and kk = -2, so two zeros precede them; 1500 has
  // digits 15 and kk = 4, so two zeros follow; 12.5 has kk = 2 and splits into 12 and 5.
  if (c.kk <= 0) {
    entiere = "0";
    fraction = std::string(static_cast<std::size_t>(-c.kk), '0') + c.d;
  } else if (c.kk >= n) {
    entiere = c.d + std::string(static_cast<std::size_t>(c.kk - n), '0');
  } else {
    entiere = c.d.substr(0, static_cast<std::size_t>(c.kk));
    fraction = c.d.substr(static_cast<std::size_t>(c.kk));
  }
  while (static_cast<int>(fraction.size()) < min_frac) fraction += '0';
  s += entiere;
  if (!fraction.empty()) s += "." + fraction;
  return s;
}

}  // namespace

std::string fixe(double v, int decimales) {
  if (!std::isfinite(v)) return non_fini(v, false);
  // The largest double has 309 digits before the point; with sign and point, that leaves room for
  // 89 decimals.
  char b[400];
  const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, decimales);
  return std::string(b, r.ptr);
}

std::string fixe_signe(double v, int decimales) {
  if (!std::isfinite(v)) return non_fini(v, true);
  std::string s = fixe(v, decimales);
  // signbit also catches -0.0, whose minus fixe has already written.
  if (!std::signbit(v)) s.insert(s.begin(), '+');
  return s;
}

std::string debug_flottant(double v) {
  if (!std::isfinite(v)) return non_fini(v, false);
  const double a = std::fabs(v);
  if (a == 0 || (a >= 1e-4 && a < 1e16)) return decimal_court(v, 1);
  const Chiffres c = chiffres_courts(v);
  std::string s = std::signbit(v) ? "-" : "";
  s += c.d[0];
  if (c.d.size() > 1) s += "." + c.d.substr(1);
  // kk counts from a point before the first digit, here it follows that digit, hence one less.
  s += "e" + std::to_string(c.kk - 1);
  return s;
}

std::string affichage_flottant(double v) {
  if (!std::isfinite(v)) return non_fini(v, false);
  return decimal_court(v, 0);
}

}  // namespace commun::texte
