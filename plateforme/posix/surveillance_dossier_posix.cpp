// Folder watcher on POSIX: one inotify instance per execution context for every folder watched through
// it (a user gets only 128 instances, and a thread per folder costs a wake-up per event), read by the
// context's own threads on a strand: the thread that the change wakes is the one that hands it over,
// straight to the handler when it already runs in the handler's executor (a strand given gets it queued).
// Each watcher is a subscription on its instance; the instance lives while one subscription does, or a
// read of it is pending.

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>

#include "commun/fichiers/erreur_systeme.hpp"
#include "plateforme/destinataire_surveillance.hpp"
#include "plateforme/dossier_a_surveiller.hpp"
#include "plateforme/surveillance_dossier.hpp"

namespace plateforme {

namespace {

using commun::fichiers::texte_erreur_systeme;

// A file written in place is told once, when its writer closes it, not at each write: a reader woken
// in the middle would find it half written, and every write of every file in the folder (the engine's
// own commands among them) would wake the thread again.
constexpr std::uint32_t masque_surveillance = IN_CREATE | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM |
                                              IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                              IN_EXCL_UNLINK;

std::optional<TypeEvenementDossier> type_de(std::uint32_t masque) {
    if (masque & IN_CREATE) return TypeEvenementDossier::creation;
    if (masque & (IN_DELETE | IN_MOVED_FROM)) return TypeEvenementDossier::suppression;
    if (masque & (IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO)) return TypeEvenementDossier::modification;
    return std::nullopt;
}

// One watcher's folder and caller; read on its instance's strand only, once added.
struct Abonne {
    std::filesystem::path dossier;
    int descripteur = -1;
    // The parent's watch tells at once that the folder was removed: the folder's own "deleted" event
    // waits until the system lets go of it, which a file looked up in it at that moment can delay.
    int descripteur_parent = -1;
    std::string nom_dans_parent;
    // The folder's identity when the watch was added: the system gives one watch per folder, so a watcher
    // added at a folder's new place shares the watch whose "moved" event was meant for the old one.
    dev_t appareil = 0;
    ino_t inode = 0;
    bool dossier_perdu = false;
    std::shared_ptr<DestinataireSurveillance> destinataire;
    NomsEntrees noms;  // empty: every entry

    void erreur(std::string message, bool fin) {
        destinataire->remettre(std::unexpected(ErreurSurveillance{std::move(message), {dossier}, fin}));
    }
};

class Instance : public std::enable_shared_from_this<Instance> {
public:
    ~Instance() {
        // The descriptor, once there is one, owns the inotify instance.
        if (descripteur_) descripteur_.reset();
        else if (inotify_ >= 0) ::close(inotify_);
    }

    // Read through `executeur`: the reads run on a strand made from it, one at a time, and the pending
    // read keeps the instance alive until `arreter` cancels it. A watcher given another executor of the
    // same context is handed its changes on it from this strand.
    std::expected<void, std::string> ouvrir(const boost::asio::any_io_executor& executeur) {
        inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (inotify_ < 0) return std::unexpected(texte_erreur_systeme(errno));
        try {
            brin_.emplace(boost::asio::make_strand(executeur));
            descripteur_.emplace(*brin_, inotify_);
        } catch (const std::exception& e) {
            brin_.reset();
            return std::unexpected(std::string(e.what()));
        }
        attendre();
        return {};
    }

    // The watch's errno on failure.
    std::expected<void, int> ajouter(const std::shared_ptr<Abonne>& abonne) {
        std::lock_guard verrou(mutex_);
        // Every watch has the same mask: one folder watched as itself and as a parent has one watch.
        const int wd = ::inotify_add_watch(inotify_, abonne->dossier.c_str(), masque_surveillance);
        if (wd < 0) return std::unexpected(errno);
        abonne->descripteur = wd;
        if (struct stat info {}; ::stat(abonne->dossier.c_str(), &info) == 0) {
            abonne->appareil = info.st_dev;
            abonne->inode = info.st_ino;
        }
        abonnes_[wd].push_back(abonne);
        ++nombre_;
        const auto parent = abonne->dossier.parent_path();
        if (abonne->dossier.has_filename() && !parent.empty() && parent != abonne->dossier) {
            // Without it (no right on the parent), a removal is still seen, later, by the folder's own watch.
            const int wd_parent = ::inotify_add_watch(inotify_, parent.c_str(), masque_surveillance);
            if (wd_parent >= 0) {
                abonne->descripteur_parent = wd_parent;
                abonne->nom_dans_parent = abonne->dossier.filename().string();
                parents_[wd_parent].push_back(abonne);
            }
        }
        return {};
    }

    // True when it was the last watcher of this instance.
    bool enlever(const std::shared_ptr<Abonne>& abonne) {
        std::lock_guard verrou(mutex_);
        retirer_de(abonnes_, abonne->descripteur, abonne);
        retirer_de(parents_, abonne->descripteur_parent, abonne);
        return --nombre_ == 0;
    }

    bool vide() {
        std::lock_guard verrou(mutex_);
        return nombre_ == 0;
    }

    // Queued on the strand, whether or not the context runs: nothing here waits for it.
    void arreter() {
        if (!brin_) return;
        // Subscriptions are already off: what the read still gets reaches nobody.
        boost::asio::post(*brin_, [moi = shared_from_this()] {
            moi->arretee_ = true;  // a read already completed must not start another
            moi->descripteur_->cancel();
        });
    }

private:
    // A read rather than a wait for readiness: the read is tried first and only waits when nothing is
    // there, so a busy folder costs no re-arming of the descriptor at each batch of notices.
    void attendre() {
        descripteur_->async_read_some(
            boost::asio::buffer(tampon_),
            boost::asio::bind_executor(*brin_, [moi = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                moi->lu(ec, n);
            }));
    }

    // On the strand.
    void lu(const boost::system::error_code& ec, std::size_t n) {
        if (arretee_ || ec == boost::asio::error::operation_aborted) return;
        if (ec) {
            erreur_pour_tous("lecture des changements impossible : " + texte_erreur_systeme(ec.value()), true);
            return;
        }
        traiter(static_cast<ssize_t>(n));
        attendre();
    }

    using Registre = std::map<int, std::vector<std::shared_ptr<Abonne>>>;

    // Under `mutex_`. A watch goes once no watcher uses it, as a folder or as a parent.
    void retirer_de(Registre& registre, int wd, const std::shared_ptr<Abonne>& abonne) {
        const auto it = registre.find(wd);
        if (it == registre.end()) return;
        std::erase(it->second, abonne);
        if (!it->second.empty()) return;
        registre.erase(it);
        // Fails harmlessly when the folder went away and the system dropped the watch.
        if (!abonnes_.contains(wd) && !parents_.contains(wd)) ::inotify_rm_watch(inotify_, wd);
    }

    std::vector<std::shared_ptr<Abonne>> de(const Registre& registre, int wd) {
        std::lock_guard verrou(mutex_);
        const auto it = registre.find(wd);
        if (it == registre.end()) return {};
        return it->second;
    }

    std::vector<std::shared_ptr<Abonne>> tous() {
        std::lock_guard verrou(mutex_);
        std::vector<std::shared_ptr<Abonne>> liste;
        for (const auto& [_, a] : abonnes_) liste.insert(liste.end(), a.begin(), a.end());
        return liste;
    }

    void erreur_pour_tous(const std::string& message, bool fin) {
        for (const auto& a : tous()) a->erreur(message, fin);
    }

    // On the strand: the `n` bytes of events read into `tampon_`, to their watchers, in their order.
    void traiter(ssize_t n) {
        // Consecutive events of one folder share one look-up.
        int wd_courant = -1;
        std::vector<std::shared_ptr<Abonne>> destinataires;
        std::vector<std::shared_ptr<Abonne>> enfants;  // watchers whose parent this folder is
        for (ssize_t pos = 0; pos < n;) {
            inotify_event evenement;
            std::memcpy(&evenement, tampon_.data() + pos, sizeof evenement);
            const char* nom = tampon_.data() + pos + sizeof(inotify_event);
            pos += static_cast<ssize_t>(sizeof(inotify_event) + evenement.len);

            if (evenement.mask & IN_Q_OVERFLOW) {
                erreur_pour_tous("trop de changements à la fois : des événements ont été perdus", false);
                wd_courant = -1;
                continue;
            }
            if (evenement.wd != wd_courant) {
                wd_courant = evenement.wd;
                destinataires = de(abonnes_, evenement.wd);
                enfants = de(parents_, evenement.wd);
            }
            if (evenement.mask & IN_DELETE_SELF) {
                for (const auto& a : destinataires) perdre(*a);
                continue;
            }
            if (evenement.mask & IN_MOVE_SELF) {
                for (const auto& a : destinataires)
                    if (!toujours_a_sa_place(*a)) perdre(*a);
                continue;
            }
            if (evenement.len == 0) continue;  // the folder itself (attributes): not one of its entries
            const std::string_view entree(nom);
            if ((evenement.mask & IN_ISDIR) && (evenement.mask & (IN_DELETE | IN_MOVED_FROM))) {
                for (const auto& a : enfants)
                    if (a->nom_dans_parent == entree) perdre(*a);
            }
            if (destinataires.empty()) continue;
            auto type = type_de(evenement.mask);
            if (!type) continue;
            // A moved folder keeps its watch: its entries are no longer under the watched path.
            for (const auto& a : destinataires)
                if (!a->dossier_perdu && entree_nommee(a->noms, entree))
                    a->destinataire->remettre(EvenementDossier{*type, {a->dossier / entree}});
        }
    }

    // Whether the watcher's path still names the folder it watches (it was added after the move).
    static bool toujours_a_sa_place(const Abonne& a) {
        struct stat info {};
        return ::stat(a.dossier.c_str(), &info) == 0 && info.st_dev == a.appareil && info.st_ino == a.inode;
    }

    static void perdre(Abonne& a) {
        if (a.dossier_perdu) return;
        a.dossier_perdu = true;
        a.erreur("le dossier surveillé a été supprimé ou déplacé", true);
    }

    int inotify_ = -1;
    std::optional<boost::asio::strand<boost::asio::any_io_executor>> brin_;
    std::optional<boost::asio::posix::stream_descriptor> descripteur_;
    bool arretee_ = false;  // on the strand
    alignas(inotify_event) std::array<char, 64 * 1024> tampon_;  // on the strand
    std::mutex mutex_;
    Registre abonnes_;
    Registre parents_;  // by the parent's watch
    std::size_t nombre_ = 0;
};

// The process's instances while a watcher runs on them, by execution context. Locked before an
// instance's own mutex, never after.
std::mutex mutex_centrale;
std::map<const void*, std::shared_ptr<Instance>> instances_courantes;

}  // namespace

struct SurveillanceDossier::Impl {
    std::shared_ptr<Instance> instance;
    std::shared_ptr<Abonne> abonne;
    const void* cle = nullptr;
};

SurveillanceDossier::SurveillanceDossier(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SurveillanceDossier::~SurveillanceDossier() {
    bool dernier = false;
    {
        std::lock_guard verrou(mutex_centrale);
        dernier = impl_->instance->enlever(impl_->abonne);
        if (const auto it = instances_courantes.find(impl_->cle);
            dernier && it != instances_courantes.end() && it->second == impl_->instance)
            instances_courantes.erase(it);
    }
    impl_->abonne->destinataire->couper();
    if (dernier) impl_->instance->arreter();
}

const std::filesystem::path& SurveillanceDossier::dossier() const { return impl_->abonne->dossier; }

std::expected<std::unique_ptr<SurveillanceDossier>, std::string> SurveillanceDossier::demarrer(
    const std::filesystem::path& dossier, RappelSurveillance rappel,
    boost::asio::any_io_executor executeur, NomsEntrees noms) {
    const std::string affiche = dossier.string();
    if (auto verifie = verifier_dossier_a_surveiller(dossier, affiche); !verifie) return std::unexpected(verifie.error());

    auto abonne = std::make_shared<Abonne>();
    abonne->dossier = dossier;
    abonne->noms = std::move(noms);
    const void* cle = &boost::asio::query(executeur, boost::asio::execution::context);
    abonne->destinataire = std::make_shared<DestinataireSurveillance>(std::move(executeur), std::move(rappel));
    std::lock_guard verrou(mutex_centrale);
    std::shared_ptr<Instance>& courante = instances_courantes[cle];
    if (!courante) {
        auto nouvelle = std::make_shared<Instance>();
        if (auto ouverte = nouvelle->ouvrir(abonne->destinataire->executeur()); !ouverte) {
            instances_courantes.erase(cle);
            return std::unexpected("Impossible de créer la surveillance de " + affiche + " : " + ouverte.error());
        }
        courante = std::move(nouvelle);
    }
    const std::shared_ptr<Instance> instance = courante;
    if (auto ajoute = instance->ajouter(abonne); !ajoute) {
        const int erreur = ajoute.error();
        // An instance without watchers does not outlive this call.
        if (instance->vide()) {
            instances_courantes.erase(cle);
            instance->arreter();
        }
        if (erreur == ENOENT) return std::unexpected("Le dossier à surveiller n'existe pas : " + affiche);
        return std::unexpected("Impossible de surveiller le dossier " + affiche + " : " + texte_erreur_systeme(erreur));
    }
    return std::unique_ptr<SurveillanceDossier>(new SurveillanceDossier(std::make_unique<Impl>(Impl{instance, abonne, cle})));
}

}  // namespace plateforme
