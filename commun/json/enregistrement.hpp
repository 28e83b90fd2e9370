#pragma once
// Record reader and writer driven by one description table per record.
//
// A record type R declares its table once; that table drives every way R meets JSON:
//   lire_texte<R>(texte)      whole text -> R, straight from the text (no tree), errors with
//                             " at line L column C"
//   lire<R>(noeud)            a Document node -> R, same rules and positions as from its text
//   lire<R>(lecteur, r)       at a Lecteur's position (throws ErreurJson), to build bigger readers
//   depuis_valeur<R>(valeur)  a run-time Valeur -> R, errors without position
//   ecrire_texte(r)           compact text, members in declaration order
//   en_valeur(r)              a Valeur object (its keys come out sorted when written)
// The same functions take any type that has a Convertisseur: double, bool, std::string, the
// integer types, std::optional<X>, std::vector<X>, std::map<K, V>, Valeur, and records.
//
// Example (in the record's .hpp and .cpp):
//
//     struct Candle {
//       std::int64_t timestamp = 0;
//       double open = 0, close = 0;
//       std::optional<std::int64_t> tick_volume;
//       std::vector<std::uint64_t> tickets;
//       std::size_t max_basket_size = 8;
//       static const commun::json::Table<Candle>& table_json();
//     };
//
//     const commun::json::Table<Candle>& Candle::table_json() {
//       namespace j = commun::json;
//       static const j::Table<Candle> table("Candle", {
//           j::champ("timestamp", &Candle::timestamp).alias("time"),  // required, older name
//           j::champ("open", &Candle::open),                           // required
//           j::champ("close", &Candle::close, 0.0),                    // default when missing
//           j::champ("tick_volume", &Candle::tick_volume),             // optional: absent
//           j::champ("tickets", &Candle::tickets, std::vector<std::uint64_t>{}),
//           j::champ("max_basket_size", &Candle::max_basket_size, 8).attendu("usize"),
//       });
//       return table;
//     }
//
//     auto r = commun::json::lire_texte<Candle>(texte);   // std::expected<Candle, std::string>
//
// Reading rules (the same for every record):
//   - The value must be an object or an array; anything else fails with
//     "invalid type: <found>, expected struct Candle" (the table's label).
//   - Object form: keys are compared byte for byte with the names and older names of the table.
//     A key outside the table is skipped with its value (from text the value must still be well
//     formed; in a Valeur it is not examined). A field named a second time, under either name,
//     fails with "duplicate field `<name>`" before its value is read. After the object, the first
//     required field missing, in declaration order, fails with "missing field `<name>`"; every
//     other missing field takes its default (std::optional: absent).
//   - Array form: values in declaration order (older names play no part). When the array ends, a
//     remaining required field at position p (counted from 0) fails with
//     "invalid length p, expected struct Candle with 6 elements"; the others take their defaults.
//     A value beyond the last field fails: from text with "trailing characters" (or
//     "trailing comma" before ']'), from a Valeur with
//     "invalid length <array length>, expected fewer elements in array".
//   - Values are held to their JSON types: "invalid type: <found>, expected <kind>" where kind is
//     "f64", "f32", "i64", "i32", "u64", "u32", ..., "a boolean", "a string", "a sequence",
//     "a map", "struct X" (or the field's attendu()). Integers refuse fractions and exponents
//     (8.0 is a float); an integer outside the type fails with
//     "invalid value: integer `-1`, expected u64". Floats take integers. Only std::optional
//     takes null (as absent); from text "nul" fails with "expected ident".
//   - Found values are described as: null, boolean `true`, integer `5`, floating point `8.0`,
//     string "text" (debug form), sequence, map.
//
// Writing rules: every field is written (an absent optional as null) unless the field is marked
// omis_si_vide() (then an absent optional or an empty vector writes no member). Non-finite floats
// are written as null. Older names are never written.
//
// A type of your own (an enum written as a string, ...) joins by specialising Convertisseur<M>
// with the five static members below (see the specialisations in this file for examples).

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commun/json/document.hpp"
#include "commun/json/ecrivain.hpp"
#include "commun/json/erreur.hpp"
#include "commun/json/lecteur.hpp"
#include "commun/json/valeur.hpp"

namespace commun::json {

template <class T>
class Table;

// How values of type M are read and written. `attendu` is the kind named in type errors; a field
// may override it (for example "usize" for a std::size_t).
template <class M, class = void>
struct Convertisseur;
// Required members of a specialisation:
//   static std::string_view attendu();
//   static void lire(Lecteur& l, M& v, std::string_view attendu);
//   static void lire(const Valeur& j, M& v, std::string_view attendu);
//   static void ecrire(Ecrivain& e, const M& v);
//   static Valeur en_valeur(const M& v);

template <class R>
concept Enregistrement = requires {
  { R::table_json() } -> std::same_as<const Table<R>&>;
};

namespace detail {

[[noreturn]] void echouer_valeur(std::string message);  // throws ErreurJson without position
[[noreturn]] void echouer_type_valeur(const Valeur& j, std::string_view attendu);

// Integers: range checks shared by both sources.
template <class I>
void convertir_entier(const Nombre& n, I& v, std::string_view attendu, auto&& echouer) {
  switch (n.genre) {
    case Nombre::Genre::Entier:
      if constexpr (std::is_signed_v<I>) {
        if (n.entier >= static_cast<std::int64_t>(std::numeric_limits<I>::min()) &&
            n.entier <= static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
          v = static_cast<I>(n.entier);
          return;
        }
      } else if (n.entier >= 0 &&
                 static_cast<std::uint64_t>(n.entier) <= std::numeric_limits<I>::max()) {
        v = static_cast<I>(n.entier);
        return;
      }
      echouer(message_valeur_invalide(decrire_entier(n.entier), attendu));
      return;  // echouer throws
    case Nombre::Genre::NonSigne:
      if (n.non_signe <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
        v = static_cast<I>(n.non_signe);
        return;
      }
      echouer(message_valeur_invalide(decrire_non_signe(n.non_signe), attendu));
      return;
    case Nombre::Genre::Flottant:
      break;
  }
  echouer(message_type_invalide(decrire_flottant(n.flottant), attendu));
}

// The number held by a Valeur, if it holds one.
std::optional<Nombre> nombre_de(const Valeur& j);

Valeur lire_valeur_libre(Lecteur& l, Doublons doublons = Doublons::refuses);  // any value

template <class M>
struct EstOptionnel : std::false_type {};
template <class X>
struct EstOptionnel<std::optional<X>> : std::true_type {};

template <class M>
bool est_vide(const M& v) {
  if constexpr (EstOptionnel<M>::value) {
    return !v.has_value();
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}

// One field, typed, behind a small virtual interface so that a table holds fields of any type.
template <class T>
struct Acces {
  virtual ~Acces() = default;
  virtual void lire(Lecteur& l, T& r, std::string_view attendu) const = 0;
  virtual void lire(const Valeur& j, T& r, std::string_view attendu) const = 0;
  virtual void defaut(T& r) const = 0;
  virtual void ecrire(Ecrivain& e, const T& r) const = 0;
  virtual Valeur en_valeur(const T& r) const = 0;
  virtual bool vide(const T& r) const = 0;
  virtual std::string_view attendu() const = 0;
};

template <class T, class M>
struct AccesMembre final : Acces<T> {
  AccesMembre(M T::*m, std::optional<M> d) : membre(m), valeur_defaut(std::move(d)) {}
  void lire(Lecteur& l, T& r, std::string_view att) const override {
    Convertisseur<M>::lire(l, r.*membre, att);
  }
  void lire(const Valeur& j, T& r, std::string_view att) const override {
    Convertisseur<M>::lire(j, r.*membre, att);
  }
  void defaut(T& r) const override {
    if (valeur_defaut) {
      r.*membre = *valeur_defaut;
    } else {
      r.*membre = M{};
    }
  }
  void ecrire(Ecrivain& e, const T& r) const override { Convertisseur<M>::ecrire(e, r.*membre); }
  Valeur en_valeur(const T& r) const override { return Convertisseur<M>::en_valeur(r.*membre); }
  bool vide(const T& r) const override { return est_vide(r.*membre); }
  std::string_view attendu() const override { return Convertisseur<M>::attendu(); }

  M T::*membre;
  std::optional<M> valeur_defaut;
};

// Finds a key among the names of a table; -1 when it is none of them.
struct Nom {
  std::string_view nom;
  int champ;
};
int chercher_nom(const std::vector<Nom>& noms, std::string_view cle);

}  // namespace detail

// One entry of a table. Names are kept as string_view: pass literals (or texts that outlive the
// table).
template <class T>
class Champ {
 public:
  Champ(std::string_view nom, std::shared_ptr<const detail::Acces<T>> acces, bool requis)
      : nom_(nom), acces_(std::move(acces)), requis_(requis) {}

  // An older name also accepted on input (never written); errors name the field by nom().
  Champ& alias(std::string_view ancien) {
    alias_.push_back(ancien);
    return *this;
  }
  // Kind named in type and range errors in place of the type's own ("usize").
  Champ& attendu(std::string_view nom) {
    attendu_ = nom;
    return *this;
  }
  // A missing key fails with "missing field" (for a std::optional, which is otherwise absent).
  Champ& requis() {
    requis_ = true;
    return *this;
  }
  // The writer leaves the member out when the value is absent (optional) or empty (vector, map).
  Champ& omis_si_vide() {
    omis_si_vide_ = true;
    return *this;
  }

  std::string_view nom() const { return nom_; }
  const std::vector<std::string_view>& alias_acceptes() const { return alias_; }
  bool est_requis() const { return requis_; }
  bool est_omis_si_vide() const { return omis_si_vide_; }
  std::string_view nom_attendu() const { return attendu_.empty() ? acces_->attendu() : attendu_; }
  const detail::Acces<T>& acces() const { return *acces_; }

 private:
  std::string_view nom_;
  std::vector<std::string_view> alias_;
  std::string_view attendu_;
  std::shared_ptr<const detail::Acces<T>> acces_;
  bool requis_ = false;
  bool omis_si_vide_ = false;
};

// A field without default: required, except a std::optional, which is then absent.
template <class T, class M>
Champ<T> champ(std::string_view nom, M T::*membre) {
  return Champ<T>(nom, std::make_shared<detail::AccesMembre<T, M>>(membre, std::nullopt),
                  !detail::EstOptionnel<M>::value);
}

// A field that takes `defaut` when its key (or array position) is missing.
template <class T, class M, class D>
Champ<T> champ(std::string_view nom, M T::*membre, D&& defaut) {
  return Champ<T>(nom,
                  std::make_shared<detail::AccesMembre<T, M>>(membre, M(std::forward<D>(defaut))),
                  false);
}

template <class T>
class Table {
 public:
  // `nom` gives the labels "struct <nom>" and "struct <nom> with N elements".
  Table(std::string_view nom, std::vector<Champ<T>> champs)
      : champs_(std::move(champs)),
        etiquette_("struct " + std::string(nom)),
        etiquette_tableau_(etiquette_ + " with " + std::to_string(champs_.size()) +
                           (champs_.size() == 1 ? " element" : " elements")) {
    if (champs_.size() > 256) throw std::length_error("table JSON de plus de 256 champs");
    for (std::size_t i = 0; i < champs_.size(); ++i) {
      noms_principaux_.push_back(champs_[i].nom());
      noms_.push_back({champs_[i].nom(), static_cast<int>(i)});
      for (auto a : champs_[i].alias_acceptes()) noms_.push_back({a, static_cast<int>(i)});
    }
  }

  // Other labels, for records whose messages name them differently.
  Table& etiquette(std::string e) {
    etiquette_ = std::move(e);
    return *this;
  }
  Table& etiquette_tableau(std::string e) {
    etiquette_tableau_ = std::move(e);
    return *this;
  }

  const std::vector<Champ<T>>& champs() const { return champs_; }
  const std::string& etiquette() const { return etiquette_; }
  const std::string& etiquette_tableau() const { return etiquette_tableau_; }
  // Index of the field named (or formerly named) `cle`, or -1. Texts mostly list the keys in
  // declaration order, so the field after the last one found is tried first.
  int chercher(std::string_view cle, int indice_probable = 0) const {
    if (indice_probable >= 0 && static_cast<std::size_t>(indice_probable) < noms_principaux_.size() &&
        noms_principaux_[static_cast<std::size_t>(indice_probable)] == cle) {
      return indice_probable;
    }
    return detail::chercher_nom(noms_, cle);
  }

 private:
  std::vector<Champ<T>> champs_;
  std::vector<std::string_view> noms_principaux_;
  std::vector<detail::Nom> noms_;
  std::string etiquette_;
  std::string etiquette_tableau_;
};

namespace detail {

// Bits of the fields already seen in one read (a table holds at most 256 fields).
class Vus {
 public:
  bool teste_et_marque(std::size_t i) {
    const std::uint64_t m = std::uint64_t{1} << (i % 64);
    const bool deja = (bits_[i / 64] & m) != 0;
    bits_[i / 64] |= m;
    return deja;
  }
  bool vu(std::size_t i) const { return (bits_[i / 64] >> (i % 64)) & 1; }

 private:
  std::uint64_t bits_[4] = {};
};

template <class T>
void lire_enregistrement(Lecteur& l, T& r, const Table<T>& table) {
  const auto& champs = table.champs();
  const char c = l.regarder();
  if (c == '{') {
    l.entrer_objet();
    Vus vus;
    std::string_view cle;
    int probable = 0;
    while (l.cle_suivante(cle)) {
      const int i = table.chercher(cle, probable);
      if (i < 0) {
        l.sauter_valeur();
        continue;
      }
      const auto& ch = champs[static_cast<std::size_t>(i)];
      if (vus.teste_et_marque(static_cast<std::size_t>(i))) {
        l.echouer(message_champ_double(ch.nom()));
      }
      ch.acces().lire(l, r, ch.nom_attendu());
      probable = i + 1;
    }
    l.sortir_objet();
    for (std::size_t i = 0; i < champs.size(); ++i) {
      if (vus.vu(i)) continue;
      if (champs[i].est_requis()) l.echouer(message_champ_manquant(champs[i].nom()));
      champs[i].acces().defaut(r);
    }
  } else if (c == '[') {
    l.entrer_tableau();
    std::size_t i = 0;
    for (; i < champs.size(); ++i) {
      if (!l.element_suivant()) break;
      champs[i].acces().lire(l, r, champs[i].nom_attendu());
    }
    if (i < champs.size()) {
      l.sortir_tableau();
      for (; i < champs.size(); ++i) {
        if (champs[i].est_requis()) {
          l.echouer(message_longueur_invalide(i, table.etiquette_tableau()));
        }
        champs[i].acces().defaut(r);
      }
    } else {
      l.sortir_tableau();
    }
  } else {
    l.echouer_type(table.etiquette());
  }
}

template <class T>
void lire_enregistrement(const Valeur& j, T& r, const Table<T>& table) {
  const auto& champs = table.champs();
  if (j.is_object()) {
    Vus vus;
    for (auto it = j.begin(); it != j.end(); ++it) {
      const int i = table.chercher(it.key());
      if (i < 0) continue;
      const auto& ch = champs[static_cast<std::size_t>(i)];
      if (vus.teste_et_marque(static_cast<std::size_t>(i))) {
        echouer_valeur(message_champ_double(ch.nom()));
      }
      ch.acces().lire(it.value(), r, ch.nom_attendu());
    }
    for (std::size_t i = 0; i < champs.size(); ++i) {
      if (vus.vu(i)) continue;
      if (champs[i].est_requis()) echouer_valeur(message_champ_manquant(champs[i].nom()));
      champs[i].acces().defaut(r);
    }
  } else if (j.is_array()) {
    std::size_t i = 0;
    for (; i < champs.size() && i < j.size(); ++i) {
      champs[i].acces().lire(j[i], r, champs[i].nom_attendu());
    }
    for (; i < champs.size(); ++i) {
      if (champs[i].est_requis()) {
        echouer_valeur(message_longueur_invalide(i, table.etiquette_tableau()));
      }
      champs[i].acces().defaut(r);
    }
    if (j.size() > champs.size()) {
      echouer_valeur(message_longueur_invalide(j.size(), "fewer elements in array"));
    }
  } else {
    echouer_type_valeur(j, table.etiquette());
  }
}

template <class T>
void ecrire_enregistrement(Ecrivain& e, const T& r, const Table<T>& table) {
  e.debut_objet();
  for (const auto& ch : table.champs()) {
    if (ch.est_omis_si_vide() && ch.acces().vide(r)) continue;
    e.cle(ch.nom());
    ch.acces().ecrire(e, r);
  }
  e.fin_objet();
}

template <class T>
Valeur valeur_enregistrement(const T& r, const Table<T>& table) {
  Valeur o = Valeur::object();
  for (const auto& ch : table.champs()) {
    if (ch.est_omis_si_vide() && ch.acces().vide(r)) continue;
    o[std::string(ch.nom())] = ch.acces().en_valeur(r);
  }
  return o;
}

// Reads one number for an integer or float kind, or fails with the type error.
Nombre lire_nombre_attendu(Lecteur& l, std::string_view attendu);

template <class I>
struct ConvertisseurEntier {
  static void lire(Lecteur& l, I& v, std::string_view att) {
    const Nombre n = lire_nombre_attendu(l, att);
    convertir_entier(n, v, att, [&](std::string m) { l.echouer(std::move(m)); });
  }
  static void lire(const Valeur& j, I& v, std::string_view att) {
    const auto n = nombre_de(j);
    if (!n) echouer_type_valeur(j, att);
    convertir_entier(*n, v, att, [](std::string m) { echouer_valeur(std::move(m)); });
  }
  static void ecrire(Ecrivain& e, const I& v) {
    if constexpr (std::is_signed_v<I>) {
      e.entier(v);
    } else {
      e.non_signe(v);
    }
  }
  static Valeur en_valeur(const I& v) {
    if constexpr (std::is_signed_v<I>) {
      return Valeur(static_cast<std::int64_t>(v));
    } else {
      return Valeur(static_cast<std::uint64_t>(v));
    }
  }
};

}  // namespace detail

// ---- Kinds -------------------------------------------------------------------------------------

template <>
struct Convertisseur<bool> {
  static std::string_view attendu() { return "a boolean"; }
  static void lire(Lecteur& l, bool& v, std::string_view att);
  static void lire(const Valeur& j, bool& v, std::string_view att);
  static void ecrire(Ecrivain& e, const bool& v) { e.booleen(v); }
  static Valeur en_valeur(const bool& v) { return Valeur(v); }
};

template <>
struct Convertisseur<std::string> {
  static std::string_view attendu() { return "a string"; }
  static void lire(Lecteur& l, std::string& v, std::string_view att);
  static void lire(const Valeur& j, std::string& v, std::string_view att);
  static void ecrire(Ecrivain& e, const std::string& v) { e.chaine(v); }
  static Valeur en_valeur(const std::string& v) { return Valeur(v); }
};

template <>
struct Convertisseur<double> {
  static std::string_view attendu() { return "f64"; }
  static void lire(Lecteur& l, double& v, std::string_view att);
  static void lire(const Valeur& j, double& v, std::string_view att);
  static void ecrire(Ecrivain& e, const double& v) { e.flottant(v); }
  static Valeur en_valeur(const double& v);  // null when not finite
};

template <>
struct Convertisseur<float> {
  static std::string_view attendu() { return "f32"; }
  static void lire(Lecteur& l, float& v, std::string_view att);
  static void lire(const Valeur& j, float& v, std::string_view att);
  static void ecrire(Ecrivain& e, const float& v) { e.flottant(static_cast<double>(v)); }
  static Valeur en_valeur(const float& v) {
    return Convertisseur<double>::en_valeur(static_cast<double>(v));
  }
};

// Every integer type: named "i8" ... "i64", "u8" ... "u64" by its width and sign.
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
struct Convertisseur<I> : detail::ConvertisseurEntier<I> {
  static std::string_view attendu() {
    constexpr int rang = sizeof(I) == 1 ? 0 : sizeof(I) == 2 ? 1 : sizeof(I) == 4 ? 2 : 3;
    constexpr std::string_view signes[] = {"i8", "i16", "i32", "i64"};
    constexpr std::string_view non_signes[] = {"u8", "u16", "u32", "u64"};
    return std::is_signed_v<I> ? signes[rang] : non_signes[rang];
  }
};

// Any value, kept as it is (keys repeated in text refused).
template <>
struct Convertisseur<Valeur> {
  static std::string_view attendu() { return "any valid JSON value"; }
  static void lire(Lecteur& l, Valeur& v, std::string_view) { v = detail::lire_valeur_libre(l); }
  static void lire(const Valeur& j, Valeur& v, std::string_view) { v = j; }
  static void ecrire(Ecrivain& e, const Valeur& v) { e.valeur(v); }
  static Valeur en_valeur(const Valeur& v) { return v; }
};

template <class X>
struct Convertisseur<std::optional<X>> {
  static std::string_view attendu() { return Convertisseur<X>::attendu(); }
  static void lire(Lecteur& l, std::optional<X>& v, std::string_view att) {
    if (l.regarder() == 'n') {
      l.lire_null();
      v.reset();
      return;
    }
    X x{};
    Convertisseur<X>::lire(l, x, att);
    v = std::move(x);
  }
  static void lire(const Valeur& j, std::optional<X>& v, std::string_view att) {
    if (j.is_null()) {
      v.reset();
      return;
    }
    X x{};
    Convertisseur<X>::lire(j, x, att);
    v = std::move(x);
  }
  static void ecrire(Ecrivain& e, const std::optional<X>& v) {
    if (v) {
      Convertisseur<X>::ecrire(e, *v);
    } else {
      e.null();
    }
  }
  static Valeur en_valeur(const std::optional<X>& v) {
    return v ? Convertisseur<X>::en_valeur(*v) : Valeur(nullptr);
  }
};

template <class X>
struct Convertisseur<std::vector<X>> {
  static std::string_view attendu() { return "a sequence"; }
  static void lire(Lecteur& l, std::vector<X>& v, std::string_view att) {
    if (l.regarder() != '[') l.echouer_type(att);
    v.clear();
    l.entrer_tableau();
    while (l.element_suivant()) {
      X x{};
      Convertisseur<X>::lire(l, x, Convertisseur<X>::attendu());
      v.push_back(std::move(x));
    }
    l.sortir_tableau();
  }
  static void lire(const Valeur& j, std::vector<X>& v, std::string_view att) {
    if (!j.is_array()) detail::echouer_type_valeur(j, att);
    v.clear();
    v.reserve(j.size());
    for (const auto& e : j) {
      X x{};
      Convertisseur<X>::lire(e, x, Convertisseur<X>::attendu());
      v.push_back(std::move(x));
    }
  }
  static void ecrire(Ecrivain& e, const std::vector<X>& v) {
    e.debut_tableau();
    for (const auto& x : v) Convertisseur<X>::ecrire(e, x);
    e.fin_tableau();
  }
  static Valeur en_valeur(const std::vector<X>& v) {
    Valeur a = Valeur::array();
    for (const auto& x : v) a.push_back(Convertisseur<X>::en_valeur(x));
    return a;
  }
};

namespace detail {
// Map keys: a string as it is, an unsigned integer from its decimal digits in the quotes
// ("invalid value: expected key to be a number in quotes" otherwise).
std::optional<std::uint64_t> chiffres_u64(std::string_view cle);
}  // namespace detail

// Objects as maps. K is std::string or std::uint64_t; a key given twice keeps the later value.
template <class K, class V>
  requires(std::same_as<K, std::string> || std::same_as<K, std::uint64_t>)
struct Convertisseur<std::map<K, V>> {
  static std::string_view attendu() { return "a map"; }
  static K cle(std::string_view c, auto&& echouer) {
    if constexpr (std::same_as<K, std::string>) {
      return std::string(c);
    } else {
      auto n = detail::chiffres_u64(c);
      if (!n) echouer(std::string("invalid value: expected key to be a number in quotes"));
      return *n;
    }
  }
  static void lire(Lecteur& l, std::map<K, V>& v, std::string_view att) {
    if (l.regarder() != '{') l.echouer_type(att);
    v.clear();
    l.entrer_objet();
    std::string_view c;
    while (l.cle_suivante(c)) {
      K k = cle(c, [&](std::string m) { l.echouer(std::move(m)); });
      V x{};
      Convertisseur<V>::lire(l, x, Convertisseur<V>::attendu());
      v.insert_or_assign(std::move(k), std::move(x));
    }
    l.sortir_objet();
  }
  static void lire(const Valeur& j, std::map<K, V>& v, std::string_view att) {
    if (!j.is_object()) detail::echouer_type_valeur(j, att);
    v.clear();
    for (auto it = j.begin(); it != j.end(); ++it) {
      K k = cle(it.key(), [](std::string m) { detail::echouer_valeur(std::move(m)); });
      V x{};
      Convertisseur<V>::lire(it.value(), x, Convertisseur<V>::attendu());
      v.insert_or_assign(std::move(k), std::move(x));
    }
  }
  static std::string texte_cle(const K& k) {
    if constexpr (std::same_as<K, std::string>) {
      return k;
    } else {
      return std::to_string(k);
    }
  }
  static void ecrire(Ecrivain& e, const std::map<K, V>& v) {
    e.debut_objet();
    for (const auto& [k, x] : v) {
      e.cle(texte_cle(k));
      Convertisseur<V>::ecrire(e, x);
    }
    e.fin_objet();
  }
  static Valeur en_valeur(const std::map<K, V>& v) {
    Valeur o = Valeur::object();
    for (const auto& [k, x] : v) o[texte_cle(k)] = Convertisseur<V>::en_valeur(x);
    return o;
  }
};

template <Enregistrement R>
struct Convertisseur<R> {
  static std::string_view attendu() { return R::table_json().etiquette(); }
  static void lire(Lecteur& l, R& v, std::string_view) {
    detail::lire_enregistrement(l, v, R::table_json());
  }
  static void lire(const Valeur& j, R& v, std::string_view) {
    detail::lire_enregistrement(j, v, R::table_json());
  }
  static void ecrire(Ecrivain& e, const R& v) {
    detail::ecrire_enregistrement(e, v, R::table_json());
  }
  static Valeur en_valeur(const R& v) { return detail::valeur_enregistrement(v, R::table_json()); }
};

// ---- Entry points ------------------------------------------------------------------------------

namespace detail {
// Runs one read; a fault becomes its error text.
template <class F>
auto en_attendu(F&& lecture) -> std::expected<decltype(lecture()), std::string> {
  try {
    return lecture();
  } catch (const ErreurJson& e) {
    return std::unexpected(e.texte());
  }
}
}  // namespace detail

// At the reader's position (nested use; throws ErreurJson).
template <class M>
void lire(Lecteur& l, M& v) {
  Convertisseur<M>::lire(l, v, Convertisseur<M>::attendu());
}

// A whole text: one value, then only white space.
template <class M>
std::expected<M, std::string> lire_texte(std::string_view texte) {
  return detail::en_attendu([&] {
    Lecteur l(texte);
    M v{};
    Convertisseur<M>::lire(l, v, Convertisseur<M>::attendu());
    l.finir();
    return v;
  });
}

// The value at a Document node, read from the document's text (positions kept).
template <class M>
std::expected<M, std::string> lire(const Noeud& n) {
  return detail::en_attendu([&] {
    Lecteur l(n.texte(), n.decalage());
    M v{};
    Convertisseur<M>::lire(l, v, Convertisseur<M>::attendu());
    return v;
  });
}

// A run-time value (object keys in their sorted order; errors without position).
template <class M>
std::expected<M, std::string> depuis_valeur(const Valeur& j) {
  return detail::en_attendu([&] {
    M v{};
    Convertisseur<M>::lire(j, v, Convertisseur<M>::attendu());
    return v;
  });
}

// Compact text; records in declaration order.
template <class M>
std::string ecrire_texte(const M& v) {
  std::string s;
  Ecrivain e(s);
  Convertisseur<M>::ecrire(e, v);
  return s;
}

template <class M>
void ecrire(Ecrivain& e, const M& v) {
  Convertisseur<M>::ecrire(e, v);
}

// A run-time value (a record becomes an object, written later with sorted keys).
template <class M>
Valeur en_valeur(const M& v) {
  return Convertisseur<M>::en_valeur(v);
}

}  // namespace commun::json
