#include "plateforme/fichier_durable.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commun/fichiers/erreur_systeme.hpp"

namespace plateforme {

namespace {

std::unexpected<std::string> erreur(const char* action, const std::filesystem::path& chemin, int numero) {
    return std::unexpected(
        fmt::format("{} {} : {}", action, chemin.string(), commun::fichiers::texte_erreur_systeme(numero)));
}

int ouvrir(const std::filesystem::path& chemin, Creation creation, std::optional<std::filesystem::perms> mode) {
    const int drapeaux = O_WRONLY | O_CREAT | O_CLOEXEC | (creation == Creation::nouveau ? O_EXCL : O_TRUNC);
    const auto droits = static_cast<mode_t>(mode_creation(mode)) & 07777;
    int fd;
    do {
        fd = ::open(chemin.c_str(), drapeaux, droits);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::expected<void, std::string> ecrire_fichier_synchronise(const std::filesystem::path& chemin,
                                                            std::span<const std::uint8_t> octets,
                                                            Creation creation,
                                                            std::optional<std::filesystem::perms> mode, bool synchroniser) {
    const int fd = ouvrir(chemin, creation, mode);
    if (fd < 0) return erreur("Impossible de créer le fichier", chemin, errno);

    auto echec = [&](const char* action) {
        const int numero = errno;
        ::close(fd);
        ::unlink(chemin.c_str());
        return erreur(action, chemin, numero);
    };

    if (mode && ::fchmod(fd, static_cast<mode_t>(*mode) & 07777) != 0) {
        return echec("Impossible de fixer les droits du fichier");
    }
    std::size_t ecrit = 0;
    while (ecrit < octets.size()) {
        const ssize_t n = ::write(fd, octets.data() + ecrit, octets.size() - ecrit);
        if (n < 0) {
            if (errno == EINTR) continue;
            return echec("Impossible d'écrire le fichier");
        }
        ecrit += static_cast<std::size_t>(n);
    }
    if (synchroniser && ::fsync(fd) != 0) return echec("Impossible d'enregistrer sur le disque le fichier");
    if (::close(fd) != 0) {
        const int numero = errno;
        ::unlink(chemin.c_str());
        return erreur("Impossible de fermer le fichier", chemin, numero);
    }
    return {};
}

std::expected<void, std::string> remplacer_fichier(const std::filesystem::path& source,
                                                   const std::filesystem::path& destination) {
    if (::rename(source.c_str(), destination.c_str()) != 0) {
        return erreur("Impossible de remplacer le fichier", destination, errno);
    }
    return {};
}

void synchroniser_dossier(const std::filesystem::path& dossier) {
    const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace plateforme
