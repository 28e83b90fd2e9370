/*
 * Gives access to the process's environment: reads go through one shared Environnement object,
 * while setting, removing and listing call the C library directly on the same variables.
 */
#include "plateforme/environnement.hpp"

#include <cstdlib>
#include <unistd.h>

namespace plateforme {

namespace {

class EnvironnementPosix final : public Environnement {
public:
    std::optional<std::string> lire(std::string_view nom) const override {
        // getenv needs a terminating zero, which a string_view does not guarantee.
        const std::string cle(nom);
        if (const char* valeur = std::getenv(cle.c_str())) return std::string(valeur);
        return std::nullopt;
    }
};

// An empty name or one containing '=' cannot name a variable; both writers refuse it before
// calling the system.
bool nom_valide(std::string_view nom) { return !nom.empty() && nom.find('=') == std::string_view::npos; }

}  // namespace

Environnement& environnement_systeme() {
    static EnvironnementPosix env;
    return env;
}

std::optional<std::string> variable_environnement(std::string_view nom) { return environnement_systeme().lire(nom); }

bool definir_variable_environnement(std::string_view nom, std::string_view valeur) {
    if (!nom_valide(nom)) return false;
    return ::setenv(std::string(nom).c_str(), std::string(valeur).c_str(), 1) == 0;
}

bool retirer_variable_environnement(std::string_view nom) {
    if (!nom_valide(nom)) return false;
    return ::unsetenv(std::string(nom).c_str()) == 0;
}

std::vector<std::string> lister_environnement() {
    std::vector<std::string> liste;
    // Each item is the raw NAME=value text; environ itself may be null once the environment has
    // been cleared.
    for (char** entree = environ; entree && *entree; ++entree) liste.emplace_back(*entree);
    return liste;
}

}  // namespace plateforme
