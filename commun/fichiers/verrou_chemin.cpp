#include "commun/fichiers/verrou_chemin.hpp"

#include <map>
#include <memory>

namespace commun::fichiers {

std::filesystem::path chemin_normalise(const std::filesystem::path& chemin) {
    std::error_code erreur;
    auto canonique = std::filesystem::weakly_canonical(chemin, erreur);
    if (!erreur) return canonique;
    auto absolu = std::filesystem::absolute(chemin, erreur);
    return (erreur ? chemin : absolu).lexically_normal();
}

std::recursive_mutex& verrou_chemin(const std::filesystem::path& chemin) {
    static std::mutex registre_verrou;
    // Never shrinks, so the references handed out stay valid for the life of the process.
    static std::map<std::filesystem::path, std::unique_ptr<std::recursive_mutex>> registre;
    auto cle = chemin_normalise(chemin);
    std::scoped_lock garde(registre_verrou);
    auto& place = registre[std::move(cle)];
    if (!place) place = std::make_unique<std::recursive_mutex>();
    return *place;
}

std::unique_lock<std::recursive_mutex> verrouiller_chemin(const std::filesystem::path& chemin) {
    return std::unique_lock(verrou_chemin(chemin));
}

}  // namespace commun::fichiers
