// Folder watcher on POSIX: one inotify instance and one thread for every watched folder of the process
// (a user gets only 128 instances, and a thread per folder costs a wake-up per event). Each watcher is a
// subscription on the shared instance; the instance and its thread live while one subscription does.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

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

// One watcher's folder and handler. The thread calls the handler under `mutex`, so that a watcher that
// goes away waits for a call in progress and no call follows.
struct Abonne {
    std::filesystem::path dossier;
    int descripteur = -1;
    std::mutex mutex;
    bool actif = true;
    bool dossier_perdu = false;
    RappelSurveillance rappel;

    void appeler(std::expected<EvenementDossier, ErreurSurveillance> evenement) {
        std::lock_guard verrou(mutex);
        if (actif) rappel(std::move(evenement));
    }
    void erreur(std::string message) { appeler(std::unexpected(ErreurSurveillance{std::move(message), {dossier}})); }
    void retirer() {
        std::lock_guard verrou(mutex);
        actif = false;
        rappel = nullptr;
    }
};

class Instance {
public:
    ~Instance() {
        if (inotify_ >= 0) ::close(inotify_);
        if (arret_ >= 0) ::close(arret_);
    }

    std::expected<void, std::string> ouvrir() {
        inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (inotify_ < 0) return std::unexpected(texte_erreur_systeme(errno));
        arret_ = ::eventfd(0, EFD_CLOEXEC);
        if (arret_ < 0) return std::unexpected(texte_erreur_systeme(errno));
        try {
            fil_ = std::thread([this] { boucle(); });
        } catch (const std::system_error& e) {
            return std::unexpected(std::string(e.what()));
        }
        return {};
    }

    // The watch's errno on failure.
    std::expected<void, int> ajouter(const std::shared_ptr<Abonne>& abonne) {
        std::lock_guard verrou(mutex_);
        const int wd = ::inotify_add_watch(inotify_, abonne->dossier.c_str(), masque_surveillance);
        if (wd < 0) return std::unexpected(errno);
        abonne->descripteur = wd;
        abonnes_[wd].push_back(abonne);
        ++nombre_;
        return {};
    }

    // True when it was the last watcher of this instance.
    bool enlever(const std::shared_ptr<Abonne>& abonne) {
        std::lock_guard verrou(mutex_);
        const auto it = abonnes_.find(abonne->descripteur);
        if (it != abonnes_.end()) {
            std::erase(it->second, abonne);
            if (it->second.empty()) {
                // Fails harmlessly when the folder went away and the system dropped the watch.
                ::inotify_rm_watch(inotify_, it->first);
                abonnes_.erase(it);
            }
        }
        return --nombre_ == 0;
    }

    bool vide() {
        std::lock_guard verrou(mutex_);
        return nombre_ == 0;
    }

    void arreter() {
        if (!fil_.joinable()) return;
        const std::uint64_t un = 1;
        // The thread only reads from this eventfd; a failed write cannot happen with a counter of 1.
        [[maybe_unused]] auto ecrit = ::write(arret_, &un, sizeof un);
        fil_.join();
    }

private:
    std::vector<std::shared_ptr<Abonne>> abonnes_de(int wd) {
        std::lock_guard verrou(mutex_);
        const auto it = abonnes_.find(wd);
        if (it == abonnes_.end()) return {};
        return it->second;
    }

    std::vector<std::shared_ptr<Abonne>> tous() {
        std::lock_guard verrou(mutex_);
        std::vector<std::shared_ptr<Abonne>> liste;
        for (const auto& [_, a] : abonnes_) liste.insert(liste.end(), a.begin(), a.end());
        return liste;
    }

    void erreur_pour_tous(const std::string& message) {
        for (const auto& a : tous()) a->erreur(message);
    }

    void boucle() {
        alignas(inotify_event) std::array<char, 64 * 1024> tampon;
        std::array<pollfd, 2> attente{pollfd{inotify_, POLLIN, 0}, pollfd{arret_, POLLIN, 0}};
        for (;;) {
            if (::poll(attente.data(), attente.size(), -1) < 0) {
                if (errno == EINTR) continue;
                erreur_pour_tous("attente des changements impossible : " + texte_erreur_systeme(errno));
                return;
            }
            if (attente[1].revents != 0) return;
            if ((attente[0].revents & POLLIN) == 0) continue;
            const ssize_t n = ::read(inotify_, tampon.data(), tampon.size());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                erreur_pour_tous("lecture des changements impossible : " + texte_erreur_systeme(errno));
                return;
            }
            // Consecutive events of one folder share one look-up.
            int wd_courant = -1;
            std::vector<std::shared_ptr<Abonne>> destinataires;
            for (ssize_t pos = 0; pos < n;) {
                inotify_event evenement;
                std::memcpy(&evenement, tampon.data() + pos, sizeof evenement);
                const char* nom = tampon.data() + pos + sizeof(inotify_event);
                pos += static_cast<ssize_t>(sizeof(inotify_event) + evenement.len);

                if (evenement.mask & IN_Q_OVERFLOW) {
                    erreur_pour_tous("trop de changements à la fois : des événements ont été perdus");
                    wd_courant = -1;
                    continue;
                }
                if (evenement.wd != wd_courant) {
                    wd_courant = evenement.wd;
                    destinataires = abonnes_de(evenement.wd);
                }
                if (evenement.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                    for (const auto& a : destinataires) {
                        if (a->dossier_perdu) continue;
                        a->dossier_perdu = true;
                        a->erreur("le dossier surveillé a été supprimé ou déplacé");
                    }
                    continue;
                }
                if (evenement.len == 0) continue;  // the folder itself (attributes): not one of its entries
                auto type = type_de(evenement.mask);
                if (!type) continue;
                const std::string entree(nom);
                for (const auto& a : destinataires) a->appeler(EvenementDossier{*type, {a->dossier / entree}});
            }
        }
    }

    int inotify_ = -1;
    int arret_ = -1;  // eventfd written to stop the thread
    std::thread fil_;
    std::mutex mutex_;
    std::map<int, std::vector<std::shared_ptr<Abonne>>> abonnes_;
    std::size_t nombre_ = 0;
};

// The process's instance while a watcher runs.
std::mutex mutex_centrale;
std::shared_ptr<Instance> instance_courante;

}  // namespace

struct SurveillanceDossier::Impl {
    std::shared_ptr<Instance> instance;
    std::shared_ptr<Abonne> abonne;
};

SurveillanceDossier::SurveillanceDossier(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SurveillanceDossier::~SurveillanceDossier() {
    bool dernier = false;
    {
        std::lock_guard verrou(mutex_centrale);
        dernier = impl_->instance->enlever(impl_->abonne);
        if (dernier && instance_courante == impl_->instance) instance_courante.reset();
    }
    impl_->abonne->retirer();
    if (dernier) impl_->instance->arreter();
}

const std::filesystem::path& SurveillanceDossier::dossier() const { return impl_->abonne->dossier; }

std::expected<std::unique_ptr<SurveillanceDossier>, std::string> SurveillanceDossier::demarrer(
    const std::filesystem::path& dossier, RappelSurveillance rappel) {
    const std::string affiche = dossier.string();
    if (auto verifie = verifier_dossier_a_surveiller(dossier, affiche); !verifie) return std::unexpected(verifie.error());

    auto abonne = std::make_shared<Abonne>();
    abonne->dossier = dossier;
    abonne->rappel = std::move(rappel);

    std::shared_ptr<Instance> instance;
    std::lock_guard verrou(mutex_centrale);
    if (!instance_courante) {
        auto nouvelle = std::make_shared<Instance>();
        if (auto ouverte = nouvelle->ouvrir(); !ouverte) {
            nouvelle->arreter();
            return std::unexpected("Impossible de créer la surveillance de " + affiche + " : " + ouverte.error());
        }
        instance_courante = std::move(nouvelle);
    }
    instance = instance_courante;
    if (auto ajoute = instance->ajouter(abonne); !ajoute) {
        const int erreur = ajoute.error();
        // An instance without watchers does not outlive this call.
        if (instance->vide()) {
            instance_courante.reset();
            instance->arreter();
        }
        if (erreur == ENOENT) return std::unexpected("Le dossier à surveiller n'existe pas : " + affiche);
        return std::unexpected("Impossible de surveiller le dossier " + affiche + " : " + texte_erreur_systeme(erreur));
    }
    return std::unique_ptr<SurveillanceDossier>(new SurveillanceDossier(std::make_unique<Impl>(Impl{instance, abonne})));
}

}  // namespace plateforme
