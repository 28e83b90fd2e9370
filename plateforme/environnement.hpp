#pragma once
// Environment variables of the process.
//
// Contract:
// - `lire` returns the value of a variable that is set (possibly empty), or none when it is unset.
//   Values are bytes as the system holds them (POSIX: unchanged, not necessarily UTF-8; Windows: the
//   UTF-16 value converted to UTF-8, a lone surrogate in its three-byte form, which is not valid UTF-8);
//   callers that need Unicode text check it.
// - Reading is thread-safe. `definir` and `retirer` change the process environment and must not run
//   while another thread reads it (they are for start-up and for test fixtures).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plateforme {

class Environnement {
public:
    virtual ~Environnement() = default;
    virtual std::optional<std::string> lire(std::string_view nom) const = 0;
};

// The process environment.
Environnement& environnement_systeme();

// Shorthand for environnement_systeme().lire(nom).
std::optional<std::string> variable_environnement(std::string_view nom);

// Sets (overwriting) or removes a variable of the process environment. False when the system refuses
// (a name that is empty or holds "=").
bool definir_variable_environnement(std::string_view nom, std::string_view valeur);
bool retirer_variable_environnement(std::string_view nom);

// Every variable of the process environment as "NOM=valeur", in the system's order.
std::vector<std::string> lister_environnement();

}  // namespace plateforme
