// Folder watcher on POSIX: inotify, read by a thread of the watcher's own.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "commun/fichiers/erreur_systeme.hpp"
#include "plateforme/dossier_a_surveiller.hpp"
#include "plateforme/surveillance_dossier.hpp"

namespace plateforme {

namespace {

using commun::fichiers::texte_erreur_systeme;

constexpr std::uint32_t masque_surveillance = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO |
                                              IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                                              IN_ONLYDIR | IN_EXCL_UNLINK;

std::optional<TypeEvenementDossier> type_de(std::uint32_t masque) {
    if (masque & IN_CREATE) return TypeEvenementDossier::creation;
    if (masque & (IN_DELETE | IN_MOVED_FROM)) return TypeEvenementDossier::suppression;
    if (masque & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO)) return TypeEvenementDossier::modification;
    return std::nullopt;
}

}  // namespace

struct SurveillanceDossier::Impl {
    std::filesystem::path dossier;
    RappelSurveillance rappel;
    int inotify = -1;
    int arret = -1;  // eventfd written by the destructor
    std::thread fil;

    ~Impl() {
        if (inotify >= 0) ::close(inotify);
        if (arret >= 0) ::close(arret);
    }

    void signaler_erreur(std::string message) {
        rappel(std::unexpected(ErreurSurveillance{std::move(message), {dossier}}));
    }

    void boucle() {
        alignas(inotify_event) std::array<char, 16 * 1024> tampon;
        std::array<pollfd, 2> attente{pollfd{inotify, POLLIN, 0}, pollfd{arret, POLLIN, 0}};
        bool dossier_perdu = false;
        for (;;) {
            if (::poll(attente.data(), attente.size(), -1) < 0) {
                if (errno == EINTR) continue;
                signaler_erreur("attente des changements impossible : " + texte_erreur_systeme(errno));
                return;
            }
            if (attente[1].revents != 0) return;
            if ((attente[0].revents & POLLIN) == 0) continue;
            const ssize_t n = ::read(inotify, tampon.data(), tampon.size());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                signaler_erreur("lecture des changements impossible : " + texte_erreur_systeme(errno));
                return;
            }
            for (ssize_t pos = 0; pos < n;) {
                inotify_event evenement;
                std::memcpy(&evenement, tampon.data() + pos, sizeof evenement);
                const char* nom = tampon.data() + pos + sizeof(inotify_event);
                pos += static_cast<ssize_t>(sizeof(inotify_event) + evenement.len);

                if (evenement.mask & IN_Q_OVERFLOW) {
                    signaler_erreur("trop de changements à la fois : des événements ont été perdus");
                    continue;
                }
                if (evenement.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                    if (!dossier_perdu) signaler_erreur("le dossier surveillé a été supprimé ou déplacé");
                    dossier_perdu = true;
                    continue;
                }
                if (evenement.len == 0) continue;  // the folder itself (attributes): not one of its entries
                auto type = type_de(evenement.mask);
                if (!type) continue;
                rappel(EvenementDossier{*type, {dossier / std::string(nom)}});
            }
        }
    }
};

SurveillanceDossier::SurveillanceDossier(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SurveillanceDossier::~SurveillanceDossier() {
    if (impl_->fil.joinable()) {
        const std::uint64_t un = 1;
        // The thread only reads from this eventfd; a failed write cannot happen with a counter of 1.
        [[maybe_unused]] auto ecrit = ::write(impl_->arret, &un, sizeof un);
        impl_->fil.join();
    }
}

const std::filesystem::path& SurveillanceDossier::dossier() const { return impl_->dossier; }

std::expected<std::unique_ptr<SurveillanceDossier>, std::string> SurveillanceDossier::demarrer(
    const std::filesystem::path& dossier, RappelSurveillance rappel) {
    const std::string affiche = dossier.string();
    if (auto verifie = verifier_dossier_a_surveiller(dossier, affiche); !verifie) return std::unexpected(verifie.error());

    auto impl = std::make_unique<Impl>();
    impl->dossier = dossier;
    impl->rappel = std::move(rappel);
    impl->inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (impl->inotify < 0)
        return std::unexpected("Impossible de créer la surveillance de " + affiche + " : " + texte_erreur_systeme(errno));
    impl->arret = ::eventfd(0, EFD_CLOEXEC);
    if (impl->arret < 0)
        return std::unexpected("Impossible de créer la surveillance de " + affiche + " : " + texte_erreur_systeme(errno));
    if (::inotify_add_watch(impl->inotify, dossier.c_str(), masque_surveillance) < 0) {
        const int erreur = errno;
        if (erreur == ENOENT) return std::unexpected("Le dossier à surveiller n'existe pas : " + affiche);
        return std::unexpected("Impossible de surveiller le dossier " + affiche + " : " + texte_erreur_systeme(erreur));
    }
    try {
        impl->fil = std::thread([p = impl.get()] { p->boucle(); });
    } catch (const std::system_error& e) {
        return std::unexpected("Impossible de démarrer la surveillance de " + affiche + " : " + e.what());
    }
    return std::unique_ptr<SurveillanceDossier>(new SurveillanceDossier(std::move(impl)));
}

}  // namespace plateforme
