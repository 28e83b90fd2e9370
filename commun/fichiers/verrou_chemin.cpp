#include "commun/fichiers/verrou_chemin.hpp"

#include <memory>
#include <string>
#include <unordered_map>

namespace commun::fichiers {

namespace {

std::filesystem::path normaliser(const std::filesystem::path& chemin) {
    std::error_code erreur;
    auto canonique = std::filesystem::weakly_canonical(chemin, erreur);
    if (!erreur) return canonique;
    auto absolu = std::filesystem::absolute(chemin, erreur);
    return (erreur ? chemin : absolu).lexically_normal();
}

// Resolving a path costs a system call per component, and one command write asks for the same path
// several times. An absolute path is remembered once its folder exists: until then its key could
// still change when the folder (or a link on the way) appears; a relative one follows the current folder.
// Keyed by the path's own characters: hashed at once, where comparing paths splits them into components.
using Texte = std::filesystem::path::string_type;
struct Memoire {
    std::mutex mutex;
    std::unordered_map<Texte, std::filesystem::path> cles;
};
constexpr std::size_t taille_memoire = 4096;

}  // namespace

std::filesystem::path chemin_normalise(const std::filesystem::path& chemin) {
    static Memoire memoire;
    {
        std::lock_guard garde(memoire.mutex);
        if (const auto it = memoire.cles.find(chemin.native()); it != memoire.cles.end()) return it->second;
    }
    auto cle = normaliser(chemin);
    std::error_code erreur;
    if (chemin.is_absolute() && cle.has_parent_path() && std::filesystem::is_directory(cle.parent_path(), erreur)) {
        std::lock_guard garde(memoire.mutex);
        if (memoire.cles.size() >= taille_memoire) memoire.cles.clear();
        memoire.cles.emplace(chemin.native(), cle);
    }
    return cle;
}

std::recursive_mutex& verrou_chemin(const std::filesystem::path& chemin) {
    static std::mutex registre_verrou;
    // Never shrinks, so the references handed out stay valid for the life of the process.
    // Normalised keys: one spelling per file, so their characters tell them apart.
    static std::unordered_map<Texte, std::unique_ptr<std::recursive_mutex>> registre;
    auto cle = chemin_normalise(chemin);
    std::scoped_lock garde(registre_verrou);
    auto& place = registre[cle.native()];
    if (!place) place = std::make_unique<std::recursive_mutex>();
    return *place;
}

std::unique_lock<std::recursive_mutex> verrouiller_chemin(const std::filesystem::path& chemin) {
    return std::unique_lock(verrou_chemin(chemin));
}

}  // namespace commun::fichiers
