/*
 * Creates, writes, flushes, links and renames files with POSIX calls, turning errno into an error
 * text. preparer_fichier leaves an empty file and returns its device and inode;
 * ecrire_fichier_synchronise can later fill that same file if the name still holds it, and
 * otherwise creates one. For a replacement that survives a power cut, write the new file with
 * synchroniser set, call remplacer_fichier, then synchroniser_dossier: the rename alone flushes
 * nothing.
 */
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

int ouvrir_une_fois(const std::filesystem::path& chemin, int drapeaux, mode_t droits) {
    int fd;
    do {
        fd = ::open(chemin.c_str(), drapeaux, droits);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The prepared file, if the name still holds it: never through a link (O_NOFOLLOW, one name) nor into a
// FIFO put there (O_NONBLOCK fails without a reader); -1 otherwise.
int ouvrir_prepare(const std::filesystem::path& chemin, const FichierPrepare& prepare) {
    const int fd = ouvrir_une_fois(chemin, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) return -1;
    struct stat info {};
    // The checks use the open descriptor rather than the path, so the file checked is the one that
    // will be written, even if the name changes hands meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_size == 0 &&
        static_cast<std::uint64_t>(info.st_dev) == prepare.volume &&
        static_cast<std::uint64_t>(info.st_ino) == prepare.index)
        return fd;
    ::close(fd);
    return -1;
}

int ouvrir(const std::filesystem::path& chemin, Creation creation, std::optional<std::filesystem::perms> mode) {
    const auto droits = static_cast<mode_t>(mode_creation(mode)) & 07777;
    // This mode alone follows a link and empties an existing file; the others demand a name that
    // is free.
    if (creation == Creation::ecraser) return ouvrir_une_fois(chemin, O_WRONLY | O_CREAT | O_CLOEXEC | O_TRUNC, droits);
    const int exclusif = O_WRONLY | O_CREAT | O_CLOEXEC | O_EXCL | O_NOFOLLOW;
    if (creation == Creation::nouveau) return ouvrir_une_fois(chemin, exclusif, droits);
    // The name is free nearly always: only a name taken (a write cut short, a link planted there) is
    // removed, with unlink, which removes a link itself. Another process may put the name back in
    // between, so a few tries.
    int fd = ouvrir_une_fois(chemin, exclusif, droits);
    // Up to five attempts in all. ENOENT from unlink means that someone else has already removed
    // the name, so the creation is simply tried again. On failure errno is left for the caller's
    // message.
    for (int essai = 0; fd < 0 && errno == EEXIST && essai < 4; ++essai) {
        if (::unlink(chemin.c_str()) != 0 && errno != ENOENT) return -1;
        fd = ouvrir_une_fois(chemin, exclusif, droits);
    }
    return fd;
}

}  // namespace

std::expected<FichierPrepare, std::string> preparer_fichier(const std::filesystem::path& chemin,
                                                            std::optional<std::filesystem::perms> mode) {
    const int fd = ouvrir(chemin, Creation::remplacer, mode);
    if (fd < 0) return erreur("Impossible de créer le fichier", chemin, errno);
    struct stat info {};
    // The umask may have removed bits at creation, so an explicit mode is applied again with
    // fchmod.
    const bool fait = (!mode || ::fchmod(fd, static_cast<mode_t>(*mode) & 07777) == 0) && ::fstat(fd, &info) == 0;
    // Saved at once, because close and unlink may change errno.
    const int numero = errno;
    ::close(fd);
    if (!fait) {
        ::unlink(chemin.c_str());
        return erreur("Impossible de préparer le fichier", chemin, numero);
    }
    return FichierPrepare{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::expected<void, std::string> ecrire_fichier_synchronise(const std::filesystem::path& chemin,
                                                            std::span<const std::uint8_t> octets,
                                                            Creation creation,
                                                            std::optional<std::filesystem::perms> mode, bool synchroniser,
                                                            std::optional<FichierPrepare> prepare) {
    // A preparation counts only with Creation::remplacer. If the prepared file is gone or no
    // longer matches, the ordinary creation takes over and no error is reported.
    int fd = prepare && creation == Creation::remplacer ? ouvrir_prepare(chemin, *prepare) : -1;
    if (fd < 0) fd = ouvrir(chemin, creation, mode);
    if (fd < 0) return erreur("Impossible de créer le fichier", chemin, errno);

    // Must be called right after the failing call, while errno is still its own. It closes the
    // descriptor and removes the name, so that no partial file stays behind.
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
    // write may take fewer bytes than asked: if 4 of 10 are taken, the next call starts at offset
    // 4 with 6 left. An interrupted call is repeated.
    while (ecrit < octets.size()) {
        const ssize_t n = ::write(fd, octets.data() + ecrit, octets.size() - ecrit);
        if (n < 0) {
            if (errno == EINTR) continue;
            return echec("Impossible d'écrire le fichier");
        }
        ecrit += static_cast<std::size_t>(n);
    }
    if (synchroniser && ::fsync(fd) != 0) return echec("Impossible d'enregistrer sur le disque le fichier");
    // close can still report a delayed write error. It is handled apart from echec, which would
    // close the descriptor a second time.
    if (::close(fd) != 0) {
        const int numero = errno;
        ::unlink(chemin.c_str());
        return erreur("Impossible de fermer le fichier", chemin, numero);
    }
    return {};
}

std::expected<void, std::string> remplacer_fichier(const std::filesystem::path& source,
                                                   const std::filesystem::path& destination) {
    // rename swaps the name in one step, so readers see the old file or the new one; it fails
    // across file systems.
    if (::rename(source.c_str(), destination.c_str()) != 0) {
        return erreur("Impossible de remplacer le fichier", destination, errno);
    }
    return {};
}

std::expected<void, std::string> lier_fichier(const std::filesystem::path& existant, const std::filesystem::path& lien) {
    // Unlike rename, link fails when the new name already exists.
    if (::link(existant.c_str(), lien.c_str()) != 0) return erreur("Impossible de lier le fichier", lien, errno);
    return {};
}

std::expected<void, std::string> synchroniser_fichier(const std::filesystem::path& chemin) {
    const int fd = ouvrir_une_fois(chemin, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return erreur("Impossible d'ouvrir le fichier", chemin, errno);
    const bool synchronise = ::fsync(fd) == 0;
    const int numero = errno;
    ::close(fd);
    if (!synchronise) return erreur("Impossible d'enregistrer sur le disque le fichier", chemin, numero);
    // The name is stored in the folder, not in the file, so the folder is flushed too. A bare name
    // such as a.txt has an empty parent, hence ".".
    const auto dossier = chemin.parent_path();
    synchroniser_dossier(dossier.empty() ? std::filesystem::path(".") : dossier);
    return {};
}

// Best effort: a folder that cannot be opened or flushed is not reported.
void synchroniser_dossier(const std::filesystem::path& dossier) {
    const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace plateforme
