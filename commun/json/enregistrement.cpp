/*
 * Holds the non-template half of the record reader: number extraction, name lookup, map-key digits
 * and the converters for bool, string, double and float. Each converter has two lire overloads,
 * one pulling from a Lecteur and one from a Valeur. Both test the kind before converting and
 * report a mismatch by throwing, with the expected kind passed in by the caller.
 */
#include "commun/json/enregistrement.hpp"

#include <cmath>
#include <cstring>

namespace commun::json {
namespace detail {

void echouer_valeur(std::string message) { throw ErreurJson(std::move(message)); }

void echouer_type_valeur(const Valeur& j, std::string_view attendu) {
  echouer_valeur(message_type_invalide(decrire(j), attendu));
}

// An empty result means the value is no number; callers turn that into a type error naming the
// kind they wanted.
std::optional<Nombre> nombre_de(const Valeur& j) {
  switch (j.type()) {
    case Valeur::value_t::number_integer:
      return Nombre::de_entier(j.get<std::int64_t>());
    case Valeur::value_t::number_unsigned:
      return Nombre::de_non_signe(j.get<std::uint64_t>());
    case Valeur::value_t::number_float:
      return Nombre::de_flottant(j.get<double>());
    default:
      return std::nullopt;
  }
}

// Returns the field index, not the position in noms, so an older name leads to the same field as
// its current one.
int chercher_nom(const std::vector<Nom>& noms, std::string_view cle) {
  for (const auto& n : noms) {
    if (n.nom.size() == cle.size() && std::memcmp(n.nom.data(), cle.data(), cle.size()) == 0) {
      return n.champ;
    }
  }
  return -1;
}

Nombre lire_nombre_attendu(Lecteur& l, std::string_view attendu) {
  const char c = l.regarder();
  // Looking at the first byte before reading makes a string or an object fail as a wrong type
  // instead of as a malformed number.
  if (c != '-' && (c < '0' || c > '9')) l.echouer_type(attendu);
  return l.lire_nombre();
}

std::optional<std::uint64_t> chiffres_u64(std::string_view cle) {
  if (cle.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : cle) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so v never wraps. With v at 1844674407370955161, a final 5 gives
    // the largest 64-bit value and is accepted, while a final 6 is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  // Leading zeros are accepted, so "007" and "7" give the same key.
  return v;
}

}  // namespace detail

void Convertisseur<bool>::lire(Lecteur& l, bool& v, std::string_view att) {
  const char c = l.regarder();
  if (c != 't' && c != 'f') l.echouer_type(att);
  v = l.lire_booleen();
}

void Convertisseur<bool>::lire(const Valeur& j, bool& v, std::string_view att) {
  if (!j.is_boolean()) detail::echouer_type_valeur(j, att);
  v = j.get<bool>();
}

void Convertisseur<std::string>::lire(Lecteur& l, std::string& v, std::string_view att) {
  if (l.regarder() != '"') l.echouer_type(att);
  v = l.lire_chaine();
}

void Convertisseur<std::string>::lire(const Valeur& j, std::string& v, std::string_view att) {
  if (!j.is_string()) detail::echouer_type_valeur(j, att);
  v = j.get_ref<const std::string&>();
}

void Convertisseur<double>::lire(Lecteur& l, double& v, std::string_view att) {
  v = detail::lire_nombre_attendu(l, att).en_double();
}

void Convertisseur<double>::lire(const Valeur& j, double& v, std::string_view att) {
  const auto n = detail::nombre_de(j);
  if (!n) detail::echouer_type_valeur(j, att);
  v = n->en_double();
}

Valeur Convertisseur<double>::en_valeur(const double& v) {
  // Matches Ecrivain::flottant, so both ways of writing a record turn a non-finite number into
  // null.
  return std::isfinite(v) ? Valeur(v) : Valeur(nullptr);
}

void Convertisseur<float>::lire(Lecteur& l, float& v, std::string_view att) {
  v = static_cast<float>(detail::lire_nombre_attendu(l, att).en_double());
}

void Convertisseur<float>::lire(const Valeur& j, float& v, std::string_view att) {
  double d = 0;
  // Passing att along keeps the field's own kind, such as f32, in the error instead of f64.
  Convertisseur<double>::lire(j, d, att);
  v = static_cast<float>(d);
}

}  // namespace commun::json
