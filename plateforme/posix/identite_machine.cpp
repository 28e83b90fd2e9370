/*
 * Reads the two machine identifiers from small files without letting a stuck read block the
 * caller. Each query starts a detached thread that runs lire_petit_fichier and hands its result
 * over through a shared state, on which the caller waits until the time-out.
 */
#include "plateforme/posix/identite_machine_posix.hpp"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace plateforme {

namespace {

constexpr std::size_t taille_maximale = 4096;

std::optional<std::string> lire_petit_fichier(const std::filesystem::path& chemin) {
    int fd;
    do {
        fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    std::string contenu;
    char tampon[1024];
    bool echec = false;
    // Reading goes on until the limit is passed, so that 4096 bytes are accepted and 4097 refused;
    // at most 5120 are ever held.
    while (contenu.size() <= taille_maximale) {
        const ssize_t n = ::read(fd, tampon, sizeof tampon);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) echec = true;
        if (n <= 0) break;
        contenu.append(tampon, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (echec || contenu.size() > taille_maximale) return std::nullopt;
    return contenu;
}

// The read runs on its own thread so that a source that never answers (a hung device, a FIFO) cannot
// hold the caller past the time-out; such a thread is left behind and its result dropped.
std::optional<std::string> lire_avec_delai(const std::filesystem::path& chemin, std::chrono::milliseconds delai) {
    struct Etat {
        std::mutex verrou;
        std::condition_variable fini_cv;
        bool fini = false;
        std::optional<std::string> valeur;
    };
    // Shared ownership keeps the state alive for a thread that finishes after the caller has given
    // up. The path is copied into the thread for the same reason.
    auto etat = std::make_shared<Etat>();
    try {
        std::thread([etat, chemin] {
            auto valeur = lire_petit_fichier(chemin);
            {
                std::scoped_lock garde(etat->verrou);
                etat->valeur = std::move(valeur);
                etat->fini = true;
            }
            etat->fini_cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::unique_lock garde(etat->verrou);
    // The predicate covers a read that finished before the wait began, as well as spurious
    // wake-ups.
    if (!etat->fini_cv.wait_for(garde, delai, [&] { return etat->fini; })) return std::nullopt;
    // The thread no longer touches valeur once fini is set, so it can be moved out.
    return std::move(etat->valeur);
}

}  // namespace

IdentiteMachinePosix::IdentiteMachinePosix(std::filesystem::path fichier_guid, std::filesystem::path fichier_uuid,
                                           std::chrono::milliseconds delai)
    : fichier_guid_(std::move(fichier_guid)), fichier_uuid_(std::move(fichier_uuid)), delai_(delai) {}

std::optional<std::string> IdentiteMachinePosix::guid_machine() const {
    return lire_avec_delai(fichier_guid_, delai_);
}

std::optional<std::string> IdentiteMachinePosix::uuid_produit() const {
    return lire_avec_delai(fichier_uuid_, delai_);
}

IdentiteMachine& identite_machine_systeme() {
    static IdentiteMachinePosix identite;
    return identite;
}

}  // namespace plateforme
