#pragma once
// Error texts of the JSON reader.
//
// Every failure of reading ends as one text: the message ("invalid type: null, expected f64",
// "EOF while parsing an object", ...) followed, when the fault has a place in a text, by
// " at line L column C". Lines count from 1; the column is the byte offset in the line of the
// byte the reader had last consumed (1 for the first byte), or of the byte it was looking at for
// faults found by looking ahead. A fault found in a run-time value (Valeur) has no place and
// carries the message alone.
//
// Inside the reading machinery a fault travels as the exception ErreurJson; the public entry
// points (analyser_valeur, Document::analyser, lire_texte, depuis_valeur, ...) catch it and
// return std::expected<T, std::string>. Only code that extends the machinery (a Genre of its own,
// a reader built on Lecteur) ever throws or catches it.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace commun::json {

struct Position {
  std::size_t ligne = 0;    // from 1
  std::size_t colonne = 0;  // byte in the line, from 1 (0 right after a line feed)
  bool operator==(const Position&) const = default;
};

// Place of the byte boundary `indice` in `texte`: the line holding it and the number of bytes of
// that line up to the boundary.
Position position_dans(std::string_view texte, std::size_t indice);

class ErreurJson : public std::exception {
 public:
  // A fault without a place (read from a run-time value).
  explicit ErreurJson(std::string message) : message_(std::move(message)) {}
  // A fault at a byte boundary of the text being read.
  ErreurJson(std::string message, Position position)
      : message_(std::move(message)), position_(position), a_position_(true) {}

  const std::string& message() const { return message_; }
  bool a_position() const { return a_position_; }
  Position position() const { return position_; }
  // The whole error text: message, then " at line L column C" when it has a place.
  std::string texte() const;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  Position position_{};
  bool a_position_ = false;
};

// Messages of the record reader (the found-value descriptions come from decrire_*).
std::string message_type_invalide(std::string_view trouve, std::string_view attendu);
std::string message_valeur_invalide(std::string_view trouve, std::string_view attendu);
std::string message_longueur_invalide(std::size_t longueur, std::string_view attendu);
std::string message_champ_manquant(std::string_view cle);
std::string message_champ_double(std::string_view cle);

// Found-value descriptions: "null", "boolean `true`", "integer `-1`", "floating point `8.0`",
// "string \"a\\\"b\"" (the debug form of the text), "sequence", "map".
std::string decrire_booleen(bool v);
std::string decrire_entier(long long v);
std::string decrire_non_signe(unsigned long long v);
std::string decrire_flottant(double v);
std::string decrire_chaine(std::string_view v);

}  // namespace commun::json
