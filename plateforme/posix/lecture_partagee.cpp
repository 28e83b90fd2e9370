#include "plateforme/lecture_partagee.hpp"

#include <cstdio>
#include <memory>

namespace plateforme {

std::optional<std::string> lire_fichier_partage(const std::filesystem::path& chemin) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> fichier(std::fopen(chemin.c_str(), "rb"), &std::fclose);
    if (!fichier) return std::nullopt;
    std::string contenu;
    char tampon[8192];
    for (;;) {
        const std::size_t lus = std::fread(tampon, 1, sizeof tampon, fichier.get());
        contenu.append(tampon, lus);
        if (lus < sizeof tampon) break;
    }
    if (std::ferror(fichier.get())) return std::nullopt;
    return contenu;
}

}  // namespace plateforme
