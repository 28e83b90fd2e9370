#pragma once
// Which wake-ups of a strategy loop bring a new EA status. A notice that names the status file itself
// is a change: the EA rewrites it in place or renames a new one over it, and two writes within one tick
// of the file system's clock carry the same time. Without a notice, the file's time, size and identity
// together tell. Other names (the EA's temporaries, the engine's own command files) never count.

#include <filesystem>
#include <optional>

#include "plateforme/date_fichier.hpp"
#include "plateforme/surveillance_dossier.hpp"

namespace strategies::commun {

// True when `chemin`'s name is `nom`, whole, ASCII case aside (the EA's system does not tell case).
bool meme_nom_de_fichier(const std::filesystem::path& chemin, const std::filesystem::path& nom);

class SuiviStatus {
public:
    explicit SuiviStatus(std::filesystem::path chemin_status);

    const std::filesystem::path& chemin() const { return chemin_; }

    // True when the path is the status file and the notice tells it was written (created or
    // modified); the next check then counts the file as changed.
    bool noter(plateforme::TypeEvenementDossier type, const std::filesystem::path& chemin);
    // `noter` for each path of the notice; true when one named the status.
    bool noter(const plateforme::EvenementDossier& notice);

    // True when the file has changed since the last check: a notice named it, or its time, size or
    // identity differ from the last seen. A file that cannot be reached is not a change.
    bool a_change();

private:
    std::filesystem::path chemin_;
    std::filesystem::path nom_;
    std::optional<plateforme::EmpreinteFichier> vue_;
    bool signale_ = false;
};

}  // namespace strategies::commun
