#pragma once
// Debug forms, as log lines and replies show values.
//
// forme_debug("a\"b\n")     -> "a\"b\n" between double quotes: backslash before '"' and '\\',
//                              \t \r \n \0 for those, \u{1b} for other control and
//                              non-printable characters (and grapheme extenders); everything
//                              else unchanged in UTF-8.
// forme_debug_chemin(p)      -> the same form of the path's text (a Windows path shows each
//                              separator doubled).
// forme_debug_option(o, f)   -> "Some(<f(value)>)" or "None".
// FormeEnregistrement("Ordre").champ("action", "\"BUY\"").champ("lot", "0.1").texte()
//                            -> Ordre { action: "BUY", lot: 0.1 }   (no field: "Ordre")
// Numbers: see nombres.hpp (debug_flottant gives 0.1, 1.0, 1e16).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace commun::texte {

std::string forme_debug(std::string_view texte);
std::string forme_debug_chemin(const std::filesystem::path& chemin);

template <class X, class F>
std::string forme_debug_option(const std::optional<X>& o, F&& forme) {
  if (!o) return "None";
  return "Some(" + std::string(forme(*o)) + ")";
}
std::string forme_debug_option(const std::optional<std::string>& o);

class FormeEnregistrement {
 public:
  explicit FormeEnregistrement(std::string_view nom) : s_(nom) {}
  // `forme` is the field's debug form already (forme_debug for texts, debug_flottant, ...).
  FormeEnregistrement& champ(std::string_view nom, std::string_view forme);
  std::string texte() const;

 private:
  std::string s_;
  bool vide_ = true;
};

}  // namespace commun::texte
