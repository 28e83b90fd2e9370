/*
 * Pulls JSON values one at a time out of a text through a single cursor, i_, and throws ErreurJson
 * at the first fault. The value readers go through regarder, which skips blanks and takes any
 * colon still owed after a key, then branch on the byte it returns. Containers are walked by
 * entering, asking for the next element or key until the answer is false, then leaving; premier_
 * and profondeur_ carry the state between those calls. Strings come back as views into the text,
 * or into tampon_ when they hold escapes, so a later read can overwrite them.
 */
#include "commun/json/lecteur.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace commun::json {
namespace {

constexpr bool est_blanc(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
constexpr bool est_chiffre(char c) { return c >= '0' && c <= '9'; }

constexpr std::uint64_t repeter(std::uint8_t b) { return 0x0101010101010101ull * b; }

// Index of the first byte from i that ends a plain run of string bytes: '"', '\\', a control
// character or a byte of a multi-byte UTF-8 sequence; n when there is none.
inline std::size_t prochain_special(const char* p, std::size_t i, std::size_t n) {
  // Tests eight bytes per step; memcpy allows the load from an address that is not aligned.
  while (i + 8 <= n) {
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    const std::uint64_t haut = repeter(0x80);
    const std::uint64_t guillemet = x ^ repeter('"');
    const std::uint64_t oblique = x ^ repeter('\\');
    // (b - 1) & ~b sets the high bit of a byte only when it is zero, so after the XOR it marks a
    // quote or a backslash. The 0x20 term marks control characters the same way, and the bare x
    // marks bytes from 0x80. A borrow can falsely mark only bytes above a real match, so the
    // lowest mark is exact.
    std::uint64_t m = ((guillemet - repeter(1)) & ~guillemet) | ((oblique - repeter(1)) & ~oblique) |
                      ((x - repeter(0x20)) & ~x) | x;
    m &= haut;
    // Relies on little-endian order, where the lowest marked bit belongs to the earliest byte: 23
    // trailing zeros give byte 2. The zero test comes first because __builtin_ctzll is undefined
    // for 0.
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctzll(m) / 8);
    i += 8;
  }
  // Fewer than eight bytes remain, and another wide load would read past the end.
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return i;
  }
  return n;
}

int valeur_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point in one to four bytes; U+00E9 becomes C3 A9. It does not reject
// surrogates, so lire_echappement must pair them before calling.
void ajouter_utf8(std::string& s, std::uint32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Whether a literal that the double range cannot hold is too big (true) or too small (false):
// the decimal exponent of its first significant digit decides.
bool deborde_par_le_haut(std::string_view lit) {
  std::size_t i = 0;
  if (i < lit.size() && lit[i] == '-') ++i;
  long long exposant_premier = 0;
  bool trouve = false;
  long long chiffres_entiers = 0;
  for (; i < lit.size() && est_chiffre(lit[i]); ++i) {
    if (!trouve && lit[i] != '0') {
      trouve = true;
      chiffres_entiers = 0;
    }
    if (trouve) ++chiffres_entiers;
  }
  if (trouve) exposant_premier = chiffres_entiers - 1;
  if (i < lit.size() && lit[i] == '.') {
    ++i;
    long long rang = 0;
    for (; i < lit.size() && est_chiffre(lit[i]); ++i) {
      ++rang;
      if (!trouve && lit[i] != '0') {
        trouve = true;
        exposant_premier = -rang;
      }
    }
  }
  long long e = 0;
  if (i < lit.size() && (lit[i] == 'e' || lit[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < lit.size() && (lit[i] == '+' || lit[i] == '-')) neg = lit[i++] == '-';
    for (; i < lit.size() && est_chiffre(lit[i]); ++i) {
      // Stops growing once it reaches a billion, so a very long exponent cannot overflow e while
      // its sign still decides the answer.
      if (e < 1'000'000'000) e = e * 10 + (lit[i] - '0');
    }
    if (neg) e = -e;
  }
  return trouve && exposant_premier + e >= 0;
}

}  // namespace

Nombre Nombre::de_entier(std::int64_t v) {
  Nombre n;
  n.genre = Genre::Entier;
  n.entier = v;
  return n;
}
Nombre Nombre::de_non_signe(std::uint64_t v) {
  Nombre n;
  n.genre = Genre::NonSigne;
  n.non_signe = v;
  return n;
}
Nombre Nombre::de_flottant(double v) {
  Nombre n;
  n.genre = Genre::Flottant;
  n.flottant = v;
  return n;
}
// Integers beyond 2^53 in magnitude may be rounded, since a double cannot hold all of them.
double Nombre::en_double() const {
  switch (genre) {
    case Genre::Entier:
      return static_cast<double>(entier);
    case Genre::NonSigne:
      return static_cast<double>(non_signe);
    case Genre::Flottant:
      break;
  }
  return flottant;
}
std::string Nombre::decrire() const {
  switch (genre) {
    case Genre::Entier:
      return decrire_entier(entier);
    case Genre::NonSigne:
      return decrire_non_signe(non_signe);
    case Genre::Flottant:
      break;
  }
  return decrire_flottant(flottant);
}

void Lecteur::sauter_blancs() {
  const std::size_t n = texte_.size();
  const char* p = texte_.data();
  while (i_ < n && est_blanc(p[i_])) ++i_;
}

void Lecteur::consommer_deux_points() {
  // Cleared before the checks, so the colon is looked for once per key.
  deux_points_en_attente_ = false;
  sauter_blancs();
  if (i_ >= texte_.size()) echouer_devant("EOF while parsing an object");
  if (texte_[i_] != ':') echouer_devant("expected `:`");
  ++i_;
  sauter_blancs();
}

// Returns '\0' at the end of the text, but a zero byte in the text looks the same. Callers that
// must tell them apart compare i_ with the size.
char Lecteur::regarder() {
  sauter_blancs();
  if (deux_points_en_attente_) consommer_deux_points();
  return i_ < texte_.size() ? texte_[i_] : '\0';
}

// Places the fault at the last consumed byte, so callers advance i_ over an offending byte first
// when they want the column to name it.
void Lecteur::echouer(std::string message) const {
  throw ErreurJson(std::move(message), position_dans(texte_, i_));
}

// Places the fault at the byte under the cursor without consuming it: with i_ at 1 on the first
// line the column is 2. At the end of the text the place is the end itself.
void Lecteur::echouer_devant(std::string message) const {
  throw ErreurJson(std::move(message), position_dans(texte_, std::min(texte_.size(), i_ + 1)));
}

void Lecteur::echouer_valeur_attendue() const {
  if (i_ >= texte_.size()) echouer_devant("EOF while parsing a value");
  echouer_devant("expected value");
}

// Every path throws. Scalars are read in full so that the message can quote them and the column
// falls on their last byte; a malformed scalar therefore reports its syntax error instead of the
// type error. Arrays and objects are named without being entered.
void Lecteur::echouer_type(std::string_view attendu) {
  const char c = regarder();
  if (i_ >= texte_.size()) echouer_devant("EOF while parsing a value");
  switch (c) {
    case 'n':
      lire_null();
      echouer(message_type_invalide("null", attendu));
    case 't':
    case 'f':
      echouer(message_type_invalide(decrire_booleen(lire_booleen()), attendu));
    case '"': {
      const std::string_view s = lire_chaine();
      echouer(message_type_invalide(decrire_chaine(s), attendu));
    }
    case '[':
      echouer(message_type_invalide("sequence", attendu));
    case '{':
      echouer(message_type_invalide("map", attendu));
    default:
      if (c == '-' || est_chiffre(c)) echouer(message_type_invalide(lire_nombre().decrire(), attendu));
  }
  echouer_valeur_attendue();
}

void Lecteur::lire_ident(const char* reste) {
  for (; *reste != '\0'; ++reste) {
    if (i_ >= texte_.size()) echouer("EOF while parsing a value");
    // The byte is consumed before the comparison so that the column names the mismatch: "nux"
    // fails at column 3.
    if (texte_[i_++] != *reste) echouer("expected ident");
  }
}

void Lecteur::lire_null() {
  // echouer_type calls back into lire_null only when the byte is 'n', so the two cannot recurse
  // endlessly.
  if (regarder() != 'n') echouer_type("unit");
  ++i_;
  lire_ident("ull");
}

bool Lecteur::lire_booleen() {
  const char c = regarder();
  if (c == 't') {
    ++i_;
    lire_ident("rue");
    return true;
  }
  if (c == 'f') {
    ++i_;
    lire_ident("alse");
    return false;
  }
  echouer_type("a boolean");
}

// Checks the number grammar and gathers sign, digits and exponent without computing a value. The
// cursor must be on a byte of the text, because the first test reads it unchecked. Fraction digits
// go into the same mantissa: 1.25 gives mantissa 125 with two fraction digits.
Lecteur::Litteral Lecteur::balayer_nombre() {
  const char* p = texte_.data();
  const std::size_t n = texte_.size();
  Litteral lit{i_, 0, 0, 0, false, false, false};
  const auto chiffre = [&lit](char c) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying whether mantisse * 10 + d would exceed 64 bits. Once deborde is set
    // the mantissa has wrapped and must not be used.
    if (lit.mantisse > (std::numeric_limits<std::uint64_t>::max() - d) / 10) lit.deborde = true;
    lit.mantisse = lit.mantisse * 10 + d;
  };
  if (p[i_] == '-') {
    lit.negatif = true;
    ++i_;
  }
  if (i_ >= n) echouer("EOF while parsing a value");
  const char c = p[i_];
  if (c == '0') {
    ++i_;
    // A leading zero must stand alone, so 01 fails at its second digit, while 0.1 and 0e1 continue
    // below.
    if (i_ < n && est_chiffre(p[i_])) echouer_devant("invalid number");
  } else if (c >= '1' && c <= '9') {
    for (; i_ < n && est_chiffre(p[i_]); ++i_) chiffre(p[i_]);
  } else {
    ++i_;
    echouer("invalid number");
  }
  if (i_ < n && p[i_] == '.') {
    lit.flottant = true;
    ++i_;
    const std::size_t d0 = i_;
    for (; i_ < n && est_chiffre(p[i_]); ++i_) {
      chiffre(p[i_]);
      ++lit.chiffres_fraction;
    }
    if (i_ == d0) {
      if (i_ < n) echouer_devant("invalid number");
      echouer_devant("EOF while parsing a value");
    }
  }
  if (i_ < n && (p[i_] == 'e' || p[i_] == 'E')) {
    lit.flottant = true;
    ++i_;
    bool negatif = false;
    if (i_ < n && (p[i_] == '+' || p[i_] == '-')) negatif = p[i_++] == '-';
    if (i_ >= n) echouer("EOF while parsing a value");
    if (!est_chiffre(p[i_])) {
      ++i_;
      echouer("invalid number");
    }
    for (; i_ < n && est_chiffre(p[i_]); ++i_) {
      // Further digits are consumed but ignored once the exponent reaches 100000, which keeps it
      // below one million and prevents overflow.
      if (lit.exposant < 100000) lit.exposant = lit.exposant * 10 + (p[i_] - '0');
    }
    if (negatif) lit.exposant = -lit.exposant;
  }
  return lit;
}

Nombre Lecteur::lire_nombre() {
  const char c = regarder();
  if (c != '-' && !est_chiffre(c)) echouer_type("a number");
  const Litteral lit = balayer_nombre();
  if (!lit.flottant && !lit.deborde) {
    // Every non-negative integer that fits is NonSigne, even a small one, so an Entier returned
    // from here is negative.
    if (!lit.negatif) return Nombre::de_non_signe(lit.mantisse);
    // Integers have no negative zero, so "-0" becomes a double to keep its sign.
    if (lit.mantisse == 0) return Nombre::de_flottant(-0.0);
    if (lit.mantisse <= (std::uint64_t{1} << 63)) {
      // Negating in unsigned arithmetic also covers a mantissa of 2^63, which becomes the smallest
      // int64 value; negating it as a signed value would overflow.
      return Nombre::de_entier(static_cast<std::int64_t>(0 - lit.mantisse));
    }
  }
  // Exact without rounding twice when the digits and the power of ten are both exact doubles.
  static constexpr double puissances[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const int e10 = lit.exposant - lit.chiffres_fraction;
  // Up to 2^53 the mantissa converts exactly, and powers of ten up to 10^22 are exact doubles, so
  // the single multiplication or division rounds once. 1.25 is computed as 125 / 100.
  if (!lit.deborde && lit.mantisse <= (std::uint64_t{1} << 53) && e10 >= -22 && e10 <= 22) {
    double v = static_cast<double>(lit.mantisse);
    v = e10 >= 0 ? v * puissances[e10] : v / puissances[-e10];
    return Nombre::de_flottant(lit.negatif ? -v : v);
  }
  const char* debut = texte_.data() + lit.debut;
  const char* fin = texte_.data() + i_;
  double v = 0;
  const auto r = std::from_chars(debut, fin, v);
  // from_chars leaves v unchanged when out of range and uses one code for both directions. Too
  // large is an error, too small becomes a zero that keeps the sign.
  if (r.ec == std::errc::result_out_of_range) {
    if (deborde_par_le_haut(std::string_view(debut, static_cast<std::size_t>(fin - debut)))) {
      echouer("number out of range");
    }
    v = lit.negatif ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != fin || !std::isfinite(v)) {
    echouer("number out of range");
  }
  return Nombre::de_flottant(v);
}

void Lecteur::valider_utf8() {
  // At a byte >= 0x80 inside a string: one well-formed sequence, or "invalid unicode code point".
  const auto* p = reinterpret_cast<const unsigned char*>(texte_.data());
  const std::size_t n = texte_.size();
  const unsigned char c = p[i_];
  std::size_t longueur;
  // bas and haut bound the second byte only; later bytes take the full 80 to BF range. The
  // narrower bounds after E0 and F0 exclude overlong forms, after ED surrogates, and after F4 code
  // points above U+10FFFF. C0 and C1 could only start overlong forms and fall to the error branch.
  unsigned char bas = 0x80, haut = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    longueur = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    longueur = 3;
    if (c == 0xE0) bas = 0xA0;
    if (c == 0xED) haut = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    longueur = 4;
    if (c == 0xF0) bas = 0x90;
    if (c == 0xF4) haut = 0x8F;
  } else {
    ++i_;
    echouer("invalid unicode code point");
  }
  for (std::size_t k = 1; k < longueur; ++k) {
    if (i_ + k >= n) {
      i_ = n;
      echouer("EOF while parsing a string");
    }
    const unsigned char s = p[i_ + k];
    const unsigned char b = k == 1 ? bas : 0x80;
    const unsigned char h = k == 1 ? haut : 0xBF;
    if (s < b || s > h) {
      i_ += k + 1;
      echouer("invalid unicode code point");
    }
  }
  i_ += longueur;
}

std::uint16_t Lecteur::lire_hex4() {
  // The subtraction cannot wrap because i_ never exceeds the text size when this is called.
  if (texte_.size() - i_ < 4) {
    i_ = texte_.size();
    echouer("EOF while parsing a string");
  }
  int v = 0;
  for (int k = 0; k < 4; ++k) {
    const int h = valeur_hex(texte_[i_ + static_cast<std::size_t>(k)]);
    if (h < 0) {
      // The whole group of four is consumed before failing, so the column is that of its last
      // byte, whichever digit was bad.
      i_ += 4;
      echouer("invalid escape");
    }
    v = v * 16 + h;
  }
  i_ += 4;
  return static_cast<std::uint16_t>(v);
}

void Lecteur::lire_echappement() {
  // At the byte after a backslash; appends the character to tampon_.
  if (i_ >= texte_.size()) echouer("EOF while parsing a string");
  const char c = texte_[i_++];
  switch (c) {
    case '"':
      tampon_ += '"';
      return;
    case '\\':
      tampon_ += '\\';
      return;
    case '/':
      tampon_ += '/';
      return;
    case 'b':
      tampon_ += '\b';
      return;
    case 'f':
      tampon_ += '\f';
      return;
    case 'n':
      tampon_ += '\n';
      return;
    case 'r':
      tampon_ += '\r';
      return;
    case 't':
      tampon_ += '\t';
      return;
    case 'u':
      break;
    default:
      echouer("invalid escape");
  }
  const std::uint16_t n1 = lire_hex4();
  // A low surrogate is refused unless a high one came just before it.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) echouer("lone leading surrogate in hex escape");
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    ajouter_utf8(tampon_, n1);
    return;
  }
  if (i_ >= texte_.size()) echouer("EOF while parsing a string");
  if (texte_[i_++] != '\\') echouer("unexpected end of hex escape");
  if (i_ >= texte_.size()) echouer("EOF while parsing a string");
  if (texte_[i_++] != 'u') echouer("unexpected end of hex escape");
  const std::uint16_t n2 = lire_hex4();
  if (n2 < 0xDC00 || n2 > 0xDFFF) echouer("lone leading surrogate in hex escape");
  // Each half supplies ten bits above 0x10000: D83D and DE00 give 0xF400 | 0x200, then 0x1F600.
  ajouter_utf8(tampon_, ((static_cast<std::uint32_t>(n1 - 0xD800) << 10) |
                         static_cast<std::uint32_t>(n2 - 0xDC00)) +
                            0x10000);
}

// Without escapes the result is a slice of the text and nothing is copied. From the first escape
// on, tampon_ collects the decoded string, and the returned view lasts only until the next string
// with an escape clears it.
std::string_view Lecteur::lire_chaine_apres_guillemet() {
  // i_ is just past the opening quote.
  const char* p = texte_.data();
  const std::size_t n = texte_.size();
  std::size_t debut = i_;
  bool echappee = false;
  for (;;) {
    i_ = prochain_special(p, i_, n);
    if (i_ >= n) {
      i_ = n;
      echouer("EOF while parsing a string");
    }
    const auto c = static_cast<unsigned char>(p[i_]);
    if (c == '"') {
      std::string_view s;
      if (echappee) {
        tampon_.append(p + debut, i_ - debut);
        s = tampon_;
      } else {
        s = std::string_view(p + debut, i_ - debut);
      }
      ++i_;
      return s;
    }
    if (c == '\\') {
      if (!echappee) {
        tampon_.clear();
        echappee = true;
      }
      // Copies the plain run before the backslash; debut then restarts after the escape so that
      // its source bytes are not copied too.
      tampon_.append(p + debut, i_ - debut);
      ++i_;
      lire_echappement();
      debut = i_;
    } else if (c >= 0x80) {
      // Checked multi-byte sequences stay in the current run, since debut does not move.
      valider_utf8();
    } else {
      ++i_;
      echouer("control character (\\u0000-\\u001F) found while parsing a string");
    }
  }
}

std::string_view Lecteur::lire_chaine() {
  if (regarder() != '"') echouer_type("a string");
  ++i_;
  return lire_chaine_apres_guillemet();
}

void Lecteur::entrer() {
  // Counted before the bracket is consumed, so the error points at the bracket that goes too deep.
  // This also bounds the recursion of sauter_valeur.
  if (++profondeur_ > profondeur_maximale) echouer_devant("recursion limit exceeded");
  ++i_;
  premier_ = true;
}

void Lecteur::entrer_tableau() {
  if (regarder() != '[') echouer_type("a sequence");
  entrer();
}

// Returns true with the cursor before the next element, which the caller must read before asking
// again. On false the bracket is left for sortir_tableau to consume.
bool Lecteur::element_suivant() {
  sauter_blancs();
  if (i_ >= texte_.size()) echouer_devant("EOF while parsing a list");
  const char c = texte_[i_];
  if (c == ']') return false;
  if (premier_) {
    premier_ = false;
    return true;
  }
  if (c != ',') echouer_devant("expected `,` or `]`");
  ++i_;
  sauter_blancs();
  if (i_ >= texte_.size()) echouer_devant("EOF while parsing a value");
  // The comma is already consumed, so a closing bracket here would otherwise be taken as the start
  // of an element.
  if (texte_[i_] == ']') echouer_devant("trailing comma");
  return true;
}

void Lecteur::sortir_tableau() {
  sauter_blancs();
  if (i_ >= texte_.size()) echouer_devant("EOF while parsing a list");
  const char c = texte_[i_];
  if (c == ']') {
    ++i_;
    --profondeur_;
    // One flag serves all levels. The enclosing container has already begun an element, so false
    // is right for it; left true after an empty array, it would let "[[] 1]" pass without a comma.
    premier_ = false;
    return;
  }
  // Reached when the caller leaves before element_suivant has returned false: remaining elements
  // are an error, not skipped.
  if (c == ',') {
    ++i_;
    sauter_blancs();
    if (i_ < texte_.size() && texte_[i_] == ']') echouer_devant("trailing comma");
  }
  echouer_devant("trailing characters");
}

void Lecteur::entrer_objet() {
  if (regarder() != '{') echouer_type("a map");
  entrer();
}

// On true the caller must read or skip the value before asking for another key. The key may live
// in tampon_, so it has to be used or copied before a value with escapes is read.
bool Lecteur::cle_suivante(std::string_view& cle) {
  sauter_blancs();
  const std::size_t n = texte_.size();
  if (i_ >= n) echouer_devant("EOF while parsing an object");
  char c = texte_[i_];
  if (c == '}') return false;
  if (!premier_) {
    if (c != ',') echouer_devant("expected `,` or `}`");
    ++i_;
    sauter_blancs();
    if (i_ >= n) echouer_devant("EOF while parsing a value");
    c = texte_[i_];
  }
  premier_ = false;
  if (c == '"') {
    ++i_;
    cle = lire_chaine_apres_guillemet();
    // The colon is left for the next regarder. Until then the cursor stays just past the key, so a
    // fault the caller raises through echouer is placed at the key.
    deux_points_en_attente_ = true;
    return true;
  }
  if (c == '}') echouer_devant("trailing comma");
  echouer_devant("key must be a string");
}

void Lecteur::sortir_objet() {
  sauter_blancs();
  if (i_ >= texte_.size()) echouer_devant("EOF while parsing an object");
  const char c = texte_[i_];
  if (c == '}') {
    ++i_;
    --profondeur_;
    premier_ = false;
    return;
  }
  if (c == ',') echouer_devant("trailing comma");
  echouer_devant("trailing characters");
}

// Checks the syntax of the skipped value, nested ones included, but not number range: 1e999 passes
// here while lire_nombre refuses it. Escaped strings are still decoded into tampon_, overwriting
// an earlier view.
void Lecteur::sauter_valeur() {
  const char c = regarder();
  switch (c) {
    case 'n':
      ++i_;
      lire_ident("ull");
      return;
    case 't':
      ++i_;
      lire_ident("rue");
      return;
    case 'f':
      ++i_;
      lire_ident("alse");
      return;
    case '"':
      ++i_;
      lire_chaine_apres_guillemet();
      return;
    case '[':
      entrer();
      while (element_suivant()) sauter_valeur();
      sortir_tableau();
      return;
    case '{': {
      entrer();
      std::string_view cle;
      while (cle_suivante(cle)) sauter_valeur();
      sortir_objet();
      return;
    }
    default:
      // The size is tested again because '\0' from regarder may mean the end of the text.
      if (i_ < texte_.size() && (c == '-' || est_chiffre(c))) {
        balayer_nombre();
        return;
      }
  }
  echouer_valeur_attendue();
}

// Called after the outermost value, it accepts only blanks up to the end, so "1 2" fails at the 2.
void Lecteur::finir() {
  sauter_blancs();
  if (i_ < texte_.size()) echouer_devant("trailing characters");
}

}  // namespace commun::json
