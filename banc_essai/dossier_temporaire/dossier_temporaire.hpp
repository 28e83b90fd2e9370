#pragma once
// Temp-home fixture: a fresh folder under the system's temporary folder, holding
//   home/ (HOME, with .config and .local/share), appdata/ (APPDATA, XDG_CONFIG_HOME),
//   localappdata/ (LOCALAPPDATA, XDG_DATA_HOME), runtime/ (XDG_RUNTIME_DIR, mode 0700),
//   donnees/ (KAVOR_DATA_DIR),
// removed with everything in it when the fixture ends.
//
// In-process tests call `appliquer_environnement()`; the previous values come back on
// `restaurer_environnement()` or at destruction. For a child process, `environnement_enfant()` gives
// the current environment with those variables replaced, as "NOM=valeur" entries.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace banc_essai {

class DossierTemporaire {
public:
    DossierTemporaire();  // throws std::runtime_error when the folders cannot be created
    ~DossierTemporaire();
    DossierTemporaire(const DossierTemporaire&) = delete;
    DossierTemporaire& operator=(const DossierTemporaire&) = delete;

    const std::filesystem::path& racine() const { return racine_; }
    std::filesystem::path home() const { return racine_ / "home"; }
    std::filesystem::path roaming() const { return racine_ / "appdata"; }
    std::filesystem::path local() const { return racine_ / "localappdata"; }
    std::filesystem::path runtime() const { return racine_ / "runtime"; }
    std::filesystem::path donnees() const { return racine_ / "donnees"; }

    // Variable name -> value, as applied to the process or given to a child.
    std::map<std::string, std::string> variables() const;

    void appliquer_environnement();
    void restaurer_environnement();

    std::vector<std::string> environnement_enfant() const;

private:
    std::filesystem::path racine_;
    bool applique_ = false;
    std::map<std::string, std::optional<std::string>> precedentes_;
};

}  // namespace banc_essai
