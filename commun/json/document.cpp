/*
 * Parses a JSON text once into a flat array of elements, then serves read-only views over it.
 * analyser moves the text into the Document and runs Constructeur, whose valeur and objet call
 * each other for nested containers, keep finished values on a stack and hand them to fermer when a
 * container closes. A Noeud is just a document pointer and an index, so its accessors look the
 * element up on each call, and strings are found through offsets into either the text or a side
 * buffer.
 */
#include "commun/json/document.hpp"

#include <deque>
#include <unordered_set>

#include "commun/json/lecteur.hpp"

namespace commun::json {

// Builds the element array in one pass: the values of an open container wait on a stack and move
// to the document, contiguous, when it closes.
struct Constructeur {
  // The reader l runs over d.texte_, so that string must stay unchanged while values are built;
  // d.tampon_ and d.elements_ grow meanwhile.
  Document& d;
  Lecteur l;
  std::vector<Document::Element> pile;
  std::deque<std::string> cles_copiees;  // keys of large objects, for the repeated-key check

  std::string_view chaine_de(const Document::Element& e) const {
    const std::string& src = e.dans_tampon ? d.tampon_ : d.texte_;
    return std::string_view(src).substr(e.s.debut, e.s.longueur);
  }

  // Offsets are stored instead of pointers, so a string stays reachable after tampon_ reallocates
  // or the Document is moved.
  Document::Element chaine(std::uint32_t decalage, std::string_view s) {
    Document::Element e{};
    e.genre = Genre::Chaine;
    e.decalage = decalage;
    const char* t = d.texte_.data();
    // A view lying inside the text needs no copy. Other bytes are appended to tampon_, so the
    // element does not depend on how long the view it was given stays valid.
    if (s.data() >= t && s.data() < t + d.texte_.size()) {
      e.dans_tampon = false;
      e.s.debut = static_cast<std::uint32_t>(s.data() - t);
    } else {
      e.dans_tampon = true;
      e.s.debut = static_cast<std::uint32_t>(d.tampon_.size());
      d.tampon_.append(s);
    }
    e.s.longueur = static_cast<std::uint32_t>(s.size());
    return e;
  }

  // Children must be contiguous, since a parent stores just a first index and a count. For
  // [1,[2,3]], the inner array closes with base 1 and puts 2 and 3 at indexes 0 and 1; the outer
  // one then puts 1 and the inner array at 2 and 3, and the root lands at 4.
  void fermer(Document::Element& e, std::size_t base) {
    e.c.premier = static_cast<std::uint32_t>(d.elements_.size());
    e.c.nombre = static_cast<std::uint32_t>(pile.size() - base);
    d.elements_.insert(d.elements_.end(), pile.begin() + static_cast<std::ptrdiff_t>(base), pile.end());
    pile.resize(base);
  }

  // Leaves exactly one element on the stack for the value read, however deeply it nests; the
  // counts in fermer and the key, value layout of objects depend on that.
  void valeur() {
    const char c = l.regarder();
    Document::Element e{};
    e.decalage = static_cast<std::uint32_t>(l.indice());
    switch (c) {
      case 'n':
        l.lire_null();
        e.genre = Genre::Null;
        break;
      case 't':
      case 'f':
        e.genre = Genre::Booleen;
        e.b = l.lire_booleen();
        break;
      case '"':
        e = chaine(e.decalage, l.lire_chaine());
        break;
      case '[': {
        l.entrer_tableau();
        const std::size_t base = pile.size();
        while (l.element_suivant()) valeur();
        l.sortir_tableau();
        e.genre = Genre::Tableau;
        fermer(e, base);
        break;
      }
      case '{':
        objet(e);
        break;
      default: {
        if (c != '-' && (c < '0' || c > '9')) l.echouer_valeur_attendue();
        const Nombre n = l.lire_nombre();
        switch (n.genre) {
          case Nombre::Genre::Entier:
            e.genre = Genre::Entier;
            e.i = n.entier;
            break;
          case Nombre::Genre::NonSigne:
            e.genre = Genre::NonSigne;
            e.u = n.non_signe;
            break;
          case Nombre::Genre::Flottant:
            e.genre = Genre::Flottant;
            e.f = n.flottant;
            break;
        }
      }
    }
    pile.push_back(e);
  }

  void objet(Document::Element& e) {
    constexpr std::size_t seuil = 24;  // beyond, repeated keys are found through a set
    l.entrer_objet();
    const std::size_t base = pile.size();
    std::unordered_set<std::string_view> vues;
    std::string_view cle;
    std::size_t n = 0;
    while (l.cle_suivante(cle)) {
      const auto decalage = static_cast<std::uint32_t>(l.indice());  // keys: just past them
      if (n < seuil) {
        // Keys sit at every second place from base, with their values between them.
        for (std::size_t k = base; k < pile.size(); k += 2) {
          if (chaine_de(pile[k]) == cle) l.echouer(message_champ_double(cle));
        }
      } else {
        // Runs once, when the 25th key arrives: the first 24 keys enter the set. The set holds
        // views, so each key is copied into a deque, whose emplace_back leaves earlier strings in
        // place; views into tampon_ would dangle when it grows.
        if (n == seuil) {
          for (std::size_t k = base; k < pile.size(); k += 2) {
            vues.insert(cles_copiees.emplace_back(chaine_de(pile[k])));
          }
        }
        if (vues.contains(cle)) l.echouer(message_champ_double(cle));
        vues.insert(cles_copiees.emplace_back(cle));
      }
      pile.push_back(chaine(decalage, cle));
      valeur();
      ++n;
    }
    l.sortir_objet();
    e.genre = Genre::Objet;
    fermer(e, base);
    // fermer counted keys and values separately: {"a":1,"b":2} gives 4 elements, hence 2 members.
    e.c.nombre /= 2;
  }
};

std::expected<Document, std::string> Document::analyser(std::string texte) {
  Document d;
  d.texte_ = std::move(texte);
  // Offsets and indexes are 32 bits wide, so a text too long for them is refused before parsing.
  if (d.texte_.size() > 0xFFFFFFF0u) return std::unexpected(std::string("document trop grand"));
  // A starting guess of one element per ten bytes; the vector still grows if the text is denser.
  d.elements_.reserve(d.texte_.size() / 10 + 4);
  try {
    Constructeur c{d, Lecteur(d.texte_), {}, {}};
    c.pile.reserve(64);
    c.valeur();
    c.l.finir();
    // No container closes around the outermost value, so it is still on the stack and is appended
    // here, after all its descendants.
    d.racine_ = static_cast<std::uint32_t>(d.elements_.size());
    d.elements_.push_back(c.pile.back());
  } catch (const ErreurJson& e) {
    return std::unexpected(e.texte());
  }
  return d;
}

Genre Noeud::genre() const { return doc_->elements_[i_].genre; }

bool Noeud::est_nombre() const {
  const Genre g = genre();
  return g == Genre::Entier || g == Genre::NonSigne || g == Genre::Flottant;
}

// These three read the union without checking the kind, so the caller must have tested genre()
// first.
bool Noeud::booleen() const { return doc_->elements_[i_].b; }
std::int64_t Noeud::entier() const { return doc_->elements_[i_].i; }
std::uint64_t Noeud::non_signe() const { return doc_->elements_[i_].u; }

double Noeud::flottant() const {
  const auto& e = doc_->elements_[i_];
  switch (e.genre) {
    case Genre::Entier:
      return static_cast<double>(e.i);
    case Genre::NonSigne:
      return static_cast<double>(e.u);
    default:
      return e.f;
  }
}

std::string_view Noeud::chaine() const {
  const auto& e = doc_->elements_[i_];
  const std::string& src = e.dans_tampon ? doc_->tampon_ : doc_->texte_;
  return std::string_view(src).substr(e.s.debut, e.s.longueur);
}

// Zero for scalars, so a loop over the children of any node is well defined.
std::size_t Noeud::taille() const {
  const auto& e = doc_->elements_[i_];
  return e.genre == Genre::Tableau || e.genre == Genre::Objet ? e.c.nombre : 0;
}

// Precondition: i is below taille(); the index is not checked here or in cle and valeur.
Noeud Noeud::element(std::size_t i) const {
  return Noeud(doc_, doc_->elements_[i_].c.premier + static_cast<std::uint32_t>(i));
}

std::string_view Noeud::cle(std::size_t i) const {
  return Noeud(doc_, doc_->elements_[i_].c.premier + static_cast<std::uint32_t>(2 * i)).chaine();
}

Noeud Noeud::valeur(std::size_t i) const {
  return Noeud(doc_, doc_->elements_[i_].c.premier + static_cast<std::uint32_t>(2 * i + 1));
}

// A linear scan in text order. The first match is the only one, because parsing refuses repeated
// keys; a node that is not an object gives the same empty result as a missing key.
std::optional<Noeud> Noeud::membre(std::string_view c) const {
  if (genre() != Genre::Objet) return std::nullopt;
  for (std::size_t k = 0; k < taille(); ++k) {
    if (cle(k) == c) return valeur(k);
  }
  return std::nullopt;
}

std::size_t Noeud::decalage() const { return doc_->elements_[i_].decalage; }
Position Noeud::position() const { return position_dans(doc_->texte_, decalage() + 1); }
std::string_view Noeud::texte() const { return doc_->texte_; }

// Builds an independent copy, recursing through the children, so the result may outlive the
// Document.
Valeur Noeud::en_valeur() const {
  switch (genre()) {
    case Genre::Null:
      return Valeur(nullptr);
    case Genre::Booleen:
      return Valeur(booleen());
    case Genre::Entier:
      return Valeur(entier());
    case Genre::NonSigne:
      return Valeur(non_signe());
    case Genre::Flottant:
      return Valeur(doc_->elements_[i_].f);
    case Genre::Chaine:
      return Valeur(std::string(chaine()));
    case Genre::Tableau: {
      Valeur a = Valeur::array();
      for (std::size_t k = 0; k < taille(); ++k) a.push_back(element(k).en_valeur());
      return a;
    }
    case Genre::Objet: {
      Valeur o = Valeur::object();
      for (std::size_t k = 0; k < taille(); ++k) o[std::string(cle(k))] = valeur(k).en_valeur();
      return o;
    }
  }
  return Valeur(nullptr);
}

}  // namespace commun::json
