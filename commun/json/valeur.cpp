/*
 * Builds a Valeur tree from JSON text and describes a Valeur's kind for error messages. One
 * Lecteur runs over the text: the next byte picks the read to make, and arrays and objects call
 * the same function again for their contents. The Lecteur carries position and nesting depth
 * through the recursion, so no counter is passed along.
 */
#include "commun/json/valeur.hpp"

#include "commun/json/enregistrement.hpp"
#include "commun/json/erreur.hpp"
#include "commun/json/lecteur.hpp"

namespace commun::json {

namespace detail {

Valeur lire_valeur_libre(Lecteur& l, Doublons doublons) {
  const char c = l.regarder();
  switch (c) {
    case 'n':
      l.lire_null();
      return Valeur(nullptr);
    case 't':
    case 'f':
      return Valeur(l.lire_booleen());
    case '"':
      return Valeur(std::string(l.lire_chaine()));
    case '[': {
      Valeur a = Valeur::array();
      l.entrer_tableau();
      while (l.element_suivant()) a.push_back(lire_valeur_libre(l, doublons));
      l.sortir_tableau();
      return a;
    }
    case '{': {
      Valeur o = Valeur::object();
      auto& membres = o.get_ref<Valeur::object_t&>();
      l.entrer_objet();
      std::string_view cle;
      while (l.cle_suivante(cle)) {
        // The key is copied before its value is read, since cle may point into the Lecteur's
        // buffer, which the next string read replaces. With dernier_gagne, {"a":1,"a":2} finds the
        // first slot again and overwrites 1 with 2.
        auto [it, neuf] = membres.try_emplace(std::string(cle));
        // Tested before the value is read, so the reported position is that of the repeated key.
        if (!neuf && doublons == Doublons::refuses) l.echouer(message_champ_double(cle));
        it->second = lire_valeur_libre(l, doublons);
      }
      l.sortir_objet();
      return o;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        const Nombre n = l.lire_nombre();
        switch (n.genre) {
          case Nombre::Genre::Entier:
            return Valeur(n.entier);
          case Nombre::Genre::NonSigne:
            return Valeur(n.non_signe);
          case Nombre::Genre::Flottant:
            return Valeur(n.flottant);
        }
      }
  }
  // Reached for a byte that starts no value, including the '\0' of an exhausted text.
  l.echouer_valeur_attendue();
}

}  // namespace detail

std::expected<Valeur, std::string> analyser_valeur(std::string_view texte, Doublons doublons) {
  return detail::en_attendu([&] {
    Lecteur l(texte);
    Valeur v = detail::lire_valeur_libre(l, doublons);
    l.finir();
    return v;
  });
}

std::string decrire(const Valeur& v) {
  switch (v.type()) {
    case Valeur::value_t::boolean:
      return decrire_booleen(v.get<bool>());
    case Valeur::value_t::number_integer:
      return decrire_entier(v.get<std::int64_t>());
    case Valeur::value_t::number_unsigned:
      return decrire_non_signe(v.get<std::uint64_t>());
    case Valeur::value_t::number_float:
      return decrire_flottant(v.get<double>());
    case Valeur::value_t::string:
      return decrire_chaine(v.get_ref<const std::string&>());
    case Valeur::value_t::array:
      return "sequence";
    case Valeur::value_t::object:
      return "map";
    default:
      return "null";
  }
}

}  // namespace commun::json
