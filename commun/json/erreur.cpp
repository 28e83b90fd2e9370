/*
 * Builds the texts and positions that reading errors carry. position_dans turns a byte offset into
 * a line and column, ErreurJson::texte joins that place to the message, and the message functions
 * combine a found-value description with what was expected. The functions share no state; each
 * returns a new value.
 */
#include "commun/json/erreur.hpp"

#include <algorithm>

#include "commun/json/ecrivain.hpp"
#include "commun/texte/forme_debug.hpp"

namespace commun::json {

Position position_dans(std::string_view texte, std::size_t indice) {
  // An offset past the end is clamped, so it yields the end of the text and substr cannot throw.
  indice = std::min(indice, texte.size());
  const std::string_view avant = texte.substr(0, indice);
  const std::size_t saut = avant.rfind('\n');
  const std::size_t debut_ligne = saut == std::string_view::npos ? 0 : saut + 1;
  const auto lignes = static_cast<std::size_t>(
      std::count(avant.begin(), avant.begin() + static_cast<std::ptrdiff_t>(debut_ligne), '\n'));
  return Position{1 + lignes, indice - debut_ligne};
}

std::string ErreurJson::texte() const {
  if (!a_position_) return message_;
  return message_ + " at line " + std::to_string(position_.ligne) + " column " +
         std::to_string(position_.colonne);
}

namespace {
std::string message_invalide(const char* debut, std::string_view trouve, std::string_view attendu) {
  std::string m = debut;
  m += trouve;
  m += ", expected ";
  m += attendu;
  return m;
}
}  // namespace

std::string message_type_invalide(std::string_view trouve, std::string_view attendu) {
  return message_invalide("invalid type: ", trouve, attendu);
}

std::string message_valeur_invalide(std::string_view trouve, std::string_view attendu) {
  return message_invalide("invalid value: ", trouve, attendu);
}

std::string message_longueur_invalide(std::size_t longueur, std::string_view attendu) {
  std::string m = "invalid length " + std::to_string(longueur) + ", expected ";
  m += attendu;
  return m;
}

std::string message_champ_manquant(std::string_view cle) {
  std::string m = "missing field `";
  m += cle;
  m += '`';
  return m;
}

std::string message_champ_double(std::string_view cle) {
  std::string m = "duplicate field `";
  m += cle;
  m += '`';
  return m;
}

std::string decrire_booleen(bool v) { return v ? "boolean `true`" : "boolean `false`"; }
std::string decrire_entier(long long v) { return "integer `" + std::to_string(v) + "`"; }
// Uses the same word as decrire_entier, so a message does not reveal the signedness of the stored
// number.
std::string decrire_non_signe(unsigned long long v) { return "integer `" + std::to_string(v) + "`"; }
std::string decrire_flottant(double v) { return "floating point `" + texte_flottant(v) + "`"; }
std::string decrire_chaine(std::string_view v) { return "string " + texte::forme_debug(v); }

}  // namespace commun::json
