#include "plateforme/lecture_partagee.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace plateforme {

namespace {

int ouvrir(const char* chemin, int drapeaux) {
    int fd = -1;
    do fd = ::open(chemin, drapeaux); while (fd < 0 && errno == EINTR);
    return fd;
}

// Without the access time where the system allows it (the file's owner): a status read several times a
// second would otherwise dirty its inode, a journal write, at each new file.
int ouvrir_en_lecture(const char* chemin) {
    const int fd = ouvrir(chemin, O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
    return ouvrir(chemin, O_RDONLY | O_CLOEXEC);
}

}  // namespace

std::optional<std::string> lire_fichier_partage(const std::filesystem::path& chemin) {
    const int fd = ouvrir_en_lecture(chemin.c_str());
    if (fd < 0) return std::nullopt;
    std::string contenu;
    char tampon[8192];
    bool erreur = false;
    for (;;) {
        const ssize_t lus = ::read(fd, tampon, sizeof tampon);
        if (lus < 0) {
            if (errno == EINTR) continue;
            erreur = true;  // a folder among them (EISDIR)
            break;
        }
        if (lus == 0) break;
        contenu.append(tampon, static_cast<std::size_t>(lus));
    }
    ::close(fd);
    if (erreur) return std::nullopt;
    return contenu;
}

}  // namespace plateforme
