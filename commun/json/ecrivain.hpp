#pragma once
// Writer of compact JSON text (no white space anywhere, no line end).
//
// - Strings: '"', '\\' and the control characters below U+0020 are escaped (\b \f \n \r \t, the
//   others as \u00XX); every other byte, UTF-8 included, is written unchanged.
// - Floats: the shortest decimal form that reads back as the same double, always with a fraction
//   or an exponent: 1.0, 0.1, -0.0, 1e300, 5e-324, 1e16, 1.5e-7; a value that is not finite is
//   written as null.
// - Integers in decimal.
// - A Valeur is written with its object keys in ascending byte order (its own order); records
//   written through their table (enregistrement.hpp) keep declaration order.

#include <cstdint>
#include <string>
#include <string_view>

#include "commun/json/valeur.hpp"

namespace commun::json {

class Ecrivain {
 public:
  // Appends to `sortie`.
  explicit Ecrivain(std::string& sortie) : s_(sortie) {}

  void null();
  void booleen(bool v);
  void entier(std::int64_t v);
  void non_signe(std::uint64_t v);
  void flottant(double v);
  void chaine(std::string_view v);
  void valeur(const Valeur& v);

  void debut_objet();
  // The key of the next member; the value follows with one of the calls above.
  void cle(std::string_view cle);
  void fin_objet();
  void debut_tableau();
  void fin_tableau();

  std::string& sortie() { return s_; }

 private:
  void avant_valeur();
  std::string& s_;
  bool virgule_ = false;  // a value was written at this level, the next one needs a comma
};

// Compact text of a Valeur.
std::string ecrire(const Valeur& v);

// The float forms used by the writer (and by error messages for found floats).
void ajouter_flottant(std::string& sortie, double v);  // finite values only
std::string texte_flottant(double v);                    // finite values only
void ajouter_chaine(std::string& sortie, std::string_view v);  // quoted and escaped

}  // namespace commun::json
