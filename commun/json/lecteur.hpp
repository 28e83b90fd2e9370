#pragma once
// Lecteur: the strict pull reader over one JSON text (RFC 8259).
//
// A cursor over a text that the caller keeps alive. It reads values one token at a time without
// building any tree, which is what the record reader (enregistrement.hpp) and the document tree
// (document.hpp) stand on. Every fault throws ErreurJson with the reader's own message and the
// position (see erreur.hpp). Rules:
//   - white space is space, tab, line feed and carriage return only (a byte-order mark is not);
//   - strings: no raw control character, valid escapes only, surrogate pairs joined, a lone
//     surrogate refused, the bytes must be valid UTF-8;
//   - numbers: an integer literal is kept as a signed (negative) or unsigned (non-negative) 64-bit
//     integer; a literal with a fraction or an exponent, an integer beyond 64 bits and "-0" are
//     floats; a float literal beyond the double range fails with "number out of range" (never
//     infinity); one below it reads as zero;
//   - arrays and objects nest at most 128 levels ("recursion limit exceeded").
//
// A Lecteur is a small value: copying it saves the cursor (to read one value twice).
//
// Reading an object:
//     l.entrer_objet();
//     std::string_view cle;
//     while (l.cle_suivante(cle)) {     // the colon is consumed by the next value read
//       if (cle == "a") x = l.lire_nombre(); else l.sauter_valeur();
//     }
//     l.sortir_objet();
// Reading an array: entrer_tableau(); while (element_suivant()) { read one value } sortir_tableau().

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commun/json/erreur.hpp"

namespace commun::json {

// Depth of nested arrays and objects that is still accepted.
inline constexpr int profondeur_maximale = 128;

struct Nombre {
  enum class Genre : std::uint8_t { Entier, NonSigne, Flottant };
  Genre genre = Genre::NonSigne;
  union {
    std::int64_t entier;  // Genre::Entier (always negative as read from text)
    std::uint64_t non_signe;
    double flottant;
  };
  Nombre() : non_signe(0) {}
  static Nombre de_entier(std::int64_t v);
  static Nombre de_non_signe(std::uint64_t v);
  static Nombre de_flottant(double v);
  double en_double() const;
  std::string decrire() const;  // "integer `-1`" or "floating point `8.0`"
};

class Lecteur {
 public:
  explicit Lecteur(std::string_view texte, std::size_t debut = 0) : texte_(texte), i_(debut) {}

  // Next byte after white space, or '\0' at the end of the text. Consumes the white space (and a
  // colon left pending by cle_suivante), nothing else.
  char regarder();

  // Scalars. Each first skips white space; a value of another kind fails with the reader's
  // syntax message ("expected ident", "expected value", "invalid number", ...).
  void lire_null();
  bool lire_booleen();
  Nombre lire_nombre();
  // The unescaped text. Points into the text when it holds no escape, else into a buffer of the
  // Lecteur that the next string read replaces.
  std::string_view lire_chaine();

  void entrer_tableau();
  // True when another element follows (consumes the comma before it).
  bool element_suivant();
  // Consumes the closing ']'; a surplus value gives "trailing characters", a comma before ']'
  // gives "trailing comma".
  void sortir_tableau();

  void entrer_objet();
  // Reads the next key (its closing quote consumed, not the colon); false at the closing '}'.
  bool cle_suivante(std::string_view& cle);
  void sortir_objet();

  // Reads any one value, checking that it is well formed, and drops it. Numbers are checked for
  // syntax only.
  void sauter_valeur();

  // After the value: only white space may follow ("trailing characters").
  void finir();

  // Fails with a message placed at the last consumed byte / at the byte being looked at.
  [[noreturn]] void echouer(std::string message) const;
  [[noreturn]] void echouer_devant(std::string message) const;
  // "invalid type: <found>, expected <attendu>" for the value that starts here: a scalar is read
  // (and described), an array or object is only named ("sequence", "map").
  [[noreturn]] void echouer_type(std::string_view attendu);
  // For a byte that starts no value: "EOF while parsing a value" or "expected value".
  [[noreturn]] void echouer_valeur_attendue() const;

  std::string_view texte() const { return texte_; }
  std::size_t indice() const { return i_; }
  Position position() const { return position_dans(texte_, i_); }

 private:
  void sauter_blancs();
  void consommer_deux_points();
  void lire_ident(const char* reste);
  void entrer();
  struct Litteral {
    std::size_t debut;
    std::uint64_t mantisse;  // every digit, fraction included, while it fits
    int chiffres_fraction;
    int exposant;            // the written exponent, saturated
    bool negatif, deborde, flottant;
  };
  Litteral balayer_nombre();
  std::string_view lire_chaine_apres_guillemet();
  void lire_echappement();
  void valider_utf8();
  std::uint16_t lire_hex4();

  std::string_view texte_;
  std::size_t i_ = 0;
  int profondeur_ = 0;
  bool deux_points_en_attente_ = false;
  bool premier_ = false;  // no element/member read yet in the innermost container
  std::string tampon_;
};

}  // namespace commun::json
