#pragma once
// Document: a JSON text read whole into a read-only tree that keeps, for every value, its kind,
// its place in the text and, for objects, the members in text order.
//
// Use it when a text must be looked at before it is read as a record (find a tag, then read the
// variant) or when a generic value is wanted with positions. The document owns a copy of the text;
// Noeud is a small view valid as long as its Document lives (a Document may be moved).
//
// Reading follows Lecteur's rules (strict syntax, depth 128, integers kept apart from floats,
// overflowing literals refused) and also refuses a key repeated in one object with
// "duplicate field `<key>`".
//
// A record can be read from any node with its positions kept: lire<T>(noeud) (enregistrement.hpp)
// reads the node's own text again with the record's table.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/json/erreur.hpp"
#include "commun/json/valeur.hpp"

namespace commun::json {

enum class Genre : std::uint8_t { Null, Booleen, Entier, NonSigne, Flottant, Chaine, Tableau, Objet };

class Document;

class Noeud {
 public:
  Genre genre() const;
  bool est_null() const { return genre() == Genre::Null; }
  bool est_nombre() const;

  bool booleen() const;         // Genre::Booleen
  std::int64_t entier() const;  // Genre::Entier
  std::uint64_t non_signe() const;
  double flottant() const;       // any number, converted
  std::string_view chaine() const;  // Genre::Chaine

  // Arrays: elements; objects: members (in text order).
  std::size_t taille() const;
  Noeud element(std::size_t i) const;
  std::string_view cle(std::size_t i) const;
  Noeud valeur(std::size_t i) const;
  // The value of the member named `cle` (exact bytes), if any.
  std::optional<Noeud> membre(std::string_view cle) const;

  // Byte offset of the value's first byte in the document's text, and its line and column.
  std::size_t decalage() const;
  Position position() const;
  // The document's whole text (lire<T>(noeud) reads from here).
  std::string_view texte() const;

  // The run-time value: objects become Valeur objects (their keys then sorted), integers stay
  // integers, unsigned integers unsigned.
  Valeur en_valeur() const;

 private:
  friend class Document;
  Noeud(const Document* d, std::uint32_t i) : doc_(d), i_(i) {}
  const Document* doc_;
  std::uint32_t i_;
};

class Document {
 public:
  // Reads one whole text: one value, white space around it allowed.
  static std::expected<Document, std::string> analyser(std::string texte);

  Noeud racine() const { return Noeud(this, racine_); }
  std::string_view texte() const { return texte_; }

  // Internal layout, public for the reader in document.cpp.
  struct Element {
    Genre genre;
    bool dans_tampon;       // Chaine: bytes live in tampon_ (escaped text), else in texte_
    std::uint32_t decalage;  // first byte of the value in texte_
    union {
      bool b;
      std::int64_t i;
      std::uint64_t u;
      double f;
      struct {
        std::uint32_t debut, longueur;
      } s;  // Chaine
      struct {
        std::uint32_t premier, nombre;
      } c;  // Tableau: elements at premier..; Objet: key, value, key, value... at premier..
    };
  };

 private:
  friend class Noeud;
  friend struct Constructeur;
  std::string texte_;
  std::string tampon_;
  std::vector<Element> elements_;
  std::uint32_t racine_ = 0;
};

}  // namespace commun::json
