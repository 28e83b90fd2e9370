// Folder watcher on Windows: ReadDirectoryChangesW, overlapped, every watched folder of the process on
// one completion port served by one thread (a thread per folder costs a wake-up per event, and waiting on
// events caps out at 64 handles). Each watcher is a subscription; the port and its thread live while one
// subscription does. Reads are started and cancelled on that thread only: pending I/O belongs to the
// thread that started it.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/dossier_a_surveiller.hpp"
#include "plateforme/surveillance_dossier.hpp"
#include "plateforme/windows/erreur_win32.hpp"

namespace plateforme {

namespace {

using commun::fichiers::texte_chemin;

constexpr DWORD filtre = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                         FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
// The largest buffer a network share accepts, and plenty for a local folder.
constexpr std::size_t taille_tampon = 64 * 1024;

std::string texte_win32(DWORD code) { return windows::texte_erreur_win32(code); }

std::optional<TypeEvenementDossier> type_de(DWORD action) {
    switch (action) {
        case FILE_ACTION_ADDED: return TypeEvenementDossier::creation;
        case FILE_ACTION_REMOVED:
        case FILE_ACTION_RENAMED_OLD_NAME: return TypeEvenementDossier::suppression;
        case FILE_ACTION_MODIFIED:
        case FILE_ACTION_RENAMED_NEW_NAME: return TypeEvenementDossier::modification;
        default: return std::nullopt;
    }
}

class Poignee {
public:
    explicit Poignee(HANDLE h = nullptr) : h_(h) {}
    ~Poignee() {
        if (h_ && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    }
    Poignee(const Poignee&) = delete;
    Poignee& operator=(const Poignee&) = delete;
    Poignee& operator=(HANDLE h) {
        if (h_ && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
        h_ = h;
        return *this;
    }
    HANDLE get() const { return h_; }
    bool valide() const { return h_ && h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// One folder's pending ReadDirectoryChangesW, with its event and buffer.
struct Lecture {
    Lecture(DWORD f, std::size_t taille) : filtre(f), tampon(taille / sizeof(DWORD)) {}
    Poignee repertoire;
    Poignee fin;
    DWORD filtre;
    std::vector<DWORD> tampon;
    OVERLAPPED operation{};
    bool en_cours = false;

    std::expected<void, std::string> ouvrir(const std::filesystem::path& chemin) {
        // Shared for deletion too: the watch must not stop anyone from removing or renaming the folder.
        repertoire = ::CreateFileW(chemin.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (!repertoire.valide()) return std::unexpected(texte_win32(::GetLastError()));
        fin = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!fin.valide()) return std::unexpected(texte_win32(::GetLastError()));
        return {};
    }

    std::expected<void, std::string> lancer() {
        operation = OVERLAPPED{};
        operation.hEvent = fin.get();
        if (!::ReadDirectoryChangesW(repertoire.get(), tampon.data(), static_cast<DWORD>(tampon.size() * sizeof(DWORD)),
                                     FALSE, filtre, nullptr, &operation, nullptr))
            return std::unexpected(texte_win32(::GetLastError()));
        en_cours = true;
        return {};
    }

    // Cancels the pending read and waits for it: the buffer stays its own until then.
    void annuler() {
        if (!en_cours) return;
        ::CancelIoEx(repertoire.get(), &operation);
        DWORD ignore = 0;
        ::GetOverlappedResult(repertoire.get(), &operation, &ignore, TRUE);
        en_cours = false;
    }

    // Calls `f(action, name)` for each entry of `octets` bytes of the buffer.
    template <class F>
    void parcourir(DWORD octets, F&& f) const {
        const auto* debut = reinterpret_cast<const std::uint8_t*>(tampon.data());
        for (DWORD pos = 0; pos + sizeof(FILE_NOTIFY_INFORMATION) <= octets;) {
            FILE_NOTIFY_INFORMATION info;
            std::memcpy(&info, debut + pos, sizeof info);
            const std::size_t longueur = info.FileNameLength / sizeof(wchar_t);
            std::wstring nom(longueur, L'\0');
            std::memcpy(nom.data(), debut + pos + offsetof(FILE_NOTIFY_INFORMATION, FileName), longueur * sizeof(wchar_t));
            f(info.Action, nom);
            if (info.NextEntryOffset == 0) break;
            pos += info.NextEntryOffset;
        }
    }
};

constexpr std::string_view texte_dossier_perdu = "le dossier surveillé a été supprimé ou déplacé";

// One watcher's folder, its two reads and its handler; touched by the port's thread only once added.
struct Abonne {
    std::filesystem::path dossier;
    RappelSurveillance rappel;
    NomsEntrees noms;  // empty: every entry
    Lecture entrees{filtre, taille_tampon};
    // The folder's own name in its parent: a rename or removal of the folder is only seen there.
    Lecture parent{FILE_NOTIFY_CHANGE_DIR_NAME, 4096};
    std::wstring nom_dans_parent;
    ULONG_PTR cle = 0;  // the entries' read; the parent's is cle + 1
    bool avec_parent = false;
    bool fini = false;  // reported lost or failed: no more reads

    void signaler_erreur(std::string message, bool fin = false) {
        rappel(std::unexpected(ErreurSurveillance{std::move(message), {dossier}, fin}));
    }

    bool dossier_present() const {
        const DWORD attributs = ::GetFileAttributesW(dossier.c_str());
        return attributs != INVALID_FILE_ATTRIBUTES && (attributs & FILE_ATTRIBUTE_DIRECTORY);
    }

    void annoncer(DWORD octets) {
        if (octets == 0) {
            // The system's own buffer overflowed: what changed is lost.
            signaler_erreur("trop de changements à la fois : des événements ont été perdus");
            return;
        }
        entrees.parcourir(octets, [&](DWORD action, const std::wstring& nom) {
            auto type = type_de(action);
            if (!type || nom.empty() || !entree_nommee(noms, nom)) return;
            rappel(EvenementDossier{*type, {dossier / nom}});
            // An entry moved in from another folder is only "added" here: it counts as changed too.
            if (action == FILE_ACTION_ADDED) rappel(EvenementDossier{TypeEvenementDossier::modification, {dossier / nom}});
        });
    }

    // True when the parent's changes tell that the folder went away.
    bool dossier_parti(DWORD octets) const {
        bool parti = false;
        parent.parcourir(octets, [&](DWORD action, const std::wstring& nom) {
            if ((action == FILE_ACTION_REMOVED || action == FILE_ACTION_RENAMED_OLD_NAME) &&
                ::CompareStringOrdinal(nom.data(), static_cast<int>(nom.size()), nom_dans_parent.data(),
                                       static_cast<int>(nom_dans_parent.size()), TRUE) == CSTR_EQUAL)
                parti = true;
        });
        return parti;
    }

    void arreter_lectures() {
        entrees.annuler();
        parent.annuler();
        fini = true;
    }

    void echec(std::string message) {
        signaler_erreur(std::move(message), true);
        arreter_lectures();
    }

    // A completed read of the entries (`ok` false: failed with `code`).
    void sur_entrees(bool ok, DWORD octets, DWORD code) {
        entrees.en_cours = false;
        if (fini) return;
        if (ok) {
            annoncer(octets);
        } else if (code == ERROR_NOTIFY_ENUM_DIR) {
            annoncer(0);
        } else {
            echec(dossier_present() ? "lecture des changements impossible : " + texte_win32(code)
                                    : std::string(texte_dossier_perdu));
            return;
        }
        if (auto suite = entrees.lancer(); !suite)
            echec(dossier_present() ? "lecture des changements impossible : " + suite.error()
                                    : std::string(texte_dossier_perdu));
    }

    void sur_parent(bool ok, DWORD octets) {
        parent.en_cours = false;
        if (fini) return;
        if (ok && dossier_parti(octets)) {
            echec(std::string(texte_dossier_perdu));
            return;
        }
        avec_parent = parent.lancer().has_value();
    }
};

// What other threads ask of the port's thread.
struct Demande {
    enum class Type { ajouter, enlever } type;
    std::shared_ptr<Abonne> abonne;
    std::promise<std::expected<void, std::string>> fait;
};

class Instance {
public:
    ~Instance() {
        if (port_) ::CloseHandle(port_);
    }

    std::expected<void, std::string> ouvrir() {
        port_ = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
        if (!port_) return std::unexpected(texte_win32(::GetLastError()));
        try {
            fil_ = std::thread([this] { boucle(); });
        } catch (const std::system_error& e) {
            return std::unexpected(std::string(e.what()));
        }
        return {};
    }

    // Runs `type` for `abonne` on the port's thread and waits for it.
    std::expected<void, std::string> demander(Demande::Type type, std::shared_ptr<Abonne> abonne) {
        Demande demande{type, std::move(abonne), {}};
        auto fait = demande.fait.get_future();
        if (!::PostQueuedCompletionStatus(port_, 0, cle_demande, reinterpret_cast<OVERLAPPED*>(&demande)))
            return std::unexpected(texte_win32(::GetLastError()));
        return fait.get();
    }

    std::expected<void, std::string> ajouter(const std::shared_ptr<Abonne>& abonne) {
        {
            std::lock_guard verrou(mutex_);
            abonne->cle = prochaine_cle_;
            prochaine_cle_ += 2;
            ++nombre_;
        }
        auto ajoute = demander(Demande::Type::ajouter, abonne);
        if (!ajoute) {
            std::lock_guard verrou(mutex_);
            --nombre_;
        }
        return ajoute;
    }

    // True when it was the last watcher of this instance.
    bool enlever(const std::shared_ptr<Abonne>& abonne) {
        (void)demander(Demande::Type::enlever, abonne);
        std::lock_guard verrou(mutex_);
        return --nombre_ == 0;
    }

    bool vide() {
        std::lock_guard verrou(mutex_);
        return nombre_ == 0;
    }

    void arreter() {
        if (!fil_.joinable()) return;
        ::PostQueuedCompletionStatus(port_, 0, cle_arret, nullptr);
        fil_.join();
    }

private:
    static constexpr ULONG_PTR cle_arret = 0;
    static constexpr ULONG_PTR cle_demande = 1;

    void traiter(Demande& demande) {
        const auto& abonne = demande.abonne;
        if (demande.type == Demande::Type::enlever) {
            abonne->arreter_lectures();
            abonnes_.erase(abonne->cle);
            abonnes_.erase(abonne->cle + 1);
            demande.fait.set_value({});
            return;
        }
        if (!::CreateIoCompletionPort(abonne->entrees.repertoire.get(), port_, abonne->cle, 0)) {
            demande.fait.set_value(std::unexpected(texte_win32(::GetLastError())));
            return;
        }
        if (auto premiere = abonne->entrees.lancer(); !premiere) {
            demande.fait.set_value(std::unexpected(premiere.error()));
            return;
        }
        abonnes_[abonne->cle] = abonne;
        // Without a parent to watch (a drive's root, no right to list it), a move goes unseen.
        if (abonne->parent.repertoire.valide() &&
            ::CreateIoCompletionPort(abonne->parent.repertoire.get(), port_, abonne->cle + 1, 0)) {
            abonne->avec_parent = abonne->parent.lancer().has_value();
            if (abonne->avec_parent) abonnes_[abonne->cle + 1] = abonne;
        }
        demande.fait.set_value({});
    }

    void boucle() {
        for (;;) {
            DWORD octets = 0;
            ULONG_PTR cle = 0;
            OVERLAPPED* operation = nullptr;
            const BOOL ok = ::GetQueuedCompletionStatus(port_, &octets, &cle, &operation, INFINITE);
            const DWORD code = ok ? ERROR_SUCCESS : ::GetLastError();
            if (!operation) {
                // Stop, or the port itself failed: every watcher is told.
                if (cle != cle_arret || !ok) {
                    for (auto& [_, a] : abonnes_)
                        if (!a->fini) a->echec("attente des changements impossible : " + texte_win32(code));
                }
                for (auto& [_, a] : abonnes_) a->arreter_lectures();
                return;
            }
            if (cle == cle_demande) {
                traiter(*reinterpret_cast<Demande*>(operation));
                continue;
            }
            // A read of a watcher that has gone was cancelled before it left: nothing to do.
            const auto it = abonnes_.find(cle);
            if (it == abonnes_.end()) continue;
            const std::shared_ptr<Abonne> abonne = it->second;
            if (cle == abonne->cle) abonne->sur_entrees(ok, octets, code);
            else abonne->sur_parent(ok, octets);
        }
    }

    HANDLE port_ = nullptr;
    std::thread fil_;
    std::mutex mutex_;
    std::size_t nombre_ = 0;
    ULONG_PTR prochaine_cle_ = 2;
    std::map<ULONG_PTR, std::shared_ptr<Abonne>> abonnes_;  // the port's thread only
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
    std::lock_guard verrou(mutex_centrale);
    // Once the port's thread has dropped the watcher, its handler is no longer called.
    const bool dernier = impl_->instance->enlever(impl_->abonne);
    impl_->abonne->rappel = nullptr;
    if (dernier) {
        if (instance_courante == impl_->instance) instance_courante.reset();
        impl_->instance->arreter();
    }
}

const std::filesystem::path& SurveillanceDossier::dossier() const { return impl_->abonne->dossier; }

std::expected<std::unique_ptr<SurveillanceDossier>, std::string> SurveillanceDossier::demarrer(
    const std::filesystem::path& dossier, RappelSurveillance rappel, std::optional<boost::asio::any_io_executor>,
    NomsEntrees noms) {
    // The executor is not used here: the completion-port thread is shared by every watched folder.
    const std::string affiche = texte_chemin(dossier);
    if (auto verifie = verifier_dossier_a_surveiller(dossier, affiche); !verifie) return std::unexpected(verifie.error());
    std::error_code ec;

    auto abonne = std::make_shared<Abonne>();
    abonne->dossier = dossier;
    abonne->rappel = std::move(rappel);
    abonne->noms = std::move(noms);
    if (auto ouvert = abonne->entrees.ouvrir(dossier); !ouvert) {
        if (!std::filesystem::is_directory(dossier, ec))
            return std::unexpected("Le dossier à surveiller n'existe pas : " + affiche);
        return std::unexpected("Impossible de surveiller le dossier " + affiche + " : " + ouvert.error());
    }
    auto absolu = std::filesystem::absolute(dossier, ec).lexically_normal();
    if (!absolu.has_filename()) absolu = absolu.parent_path();
    if (!ec && absolu.has_filename() && absolu.parent_path() != absolu) {
        abonne->nom_dans_parent = absolu.filename().native();
        if (!abonne->parent.ouvrir(absolu.parent_path())) abonne->parent.repertoire = nullptr;
    }

    std::lock_guard verrou(mutex_centrale);
    if (!instance_courante) {
        auto nouvelle = std::make_shared<Instance>();
        if (auto ouverte = nouvelle->ouvrir(); !ouverte) {
            nouvelle->arreter();
            return std::unexpected("Impossible de créer la surveillance de " + affiche + " : " + ouverte.error());
        }
        instance_courante = std::move(nouvelle);
    }
    const auto instance = instance_courante;
    // Changes are recorded from the first read on: it is started before this returns.
    if (auto ajoute = instance->ajouter(abonne); !ajoute) {
        if (instance->vide()) {
            instance_courante.reset();
            instance->arreter();
        }
        return std::unexpected("Impossible de surveiller le dossier " + affiche + " : " + ajoute.error());
    }
    return std::unique_ptr<SurveillanceDossier>(new SurveillanceDossier(std::make_unique<Impl>(Impl{instance, abonne})));
}

}  // namespace plateforme
