// Folder watcher on Windows: ReadDirectoryChangesW, overlapped, on a thread of the watcher's own that
// also waits for the stop event.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <future>
#include <optional>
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

    // Pending I/O belongs to the thread that started it and ends with it: every read starts on the
    // watcher's thread.
    std::expected<void, std::string> lancer() {
        operation = OVERLAPPED{};
        operation.hEvent = fin.get();
        if (!::ReadDirectoryChangesW(repertoire.get(), tampon.data(), static_cast<DWORD>(tampon.size() * sizeof(DWORD)),
                                     FALSE, filtre, nullptr, &operation, nullptr))
            return std::unexpected(texte_win32(::GetLastError()));
        en_cours = true;
        return {};
    }

    // The bytes of the completed read, or its error code.
    std::expected<DWORD, DWORD> resultat() {
        en_cours = false;
        DWORD octets = 0;
        if (!::GetOverlappedResult(repertoire.get(), &operation, &octets, FALSE)) return std::unexpected(::GetLastError());
        return octets;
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

}  // namespace

struct SurveillanceDossier::Impl {
    std::filesystem::path dossier;
    RappelSurveillance rappel;
    Lecture entrees{filtre, taille_tampon};
    // The folder's own name in its parent: a rename or removal of the folder is only seen there.
    Lecture parent{FILE_NOTIFY_CHANGE_DIR_NAME, 4096};
    std::wstring nom_dans_parent;
    Poignee arret;  // set by the destructor
    std::thread fil;

    void signaler_erreur(std::string message) {
        rappel(std::unexpected(ErreurSurveillance{std::move(message), {dossier}}));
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
            if (!type || nom.empty()) return;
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
    }

    void boucle(std::promise<std::expected<void, std::string>> depart) {
        auto premiere = entrees.lancer();
        const bool lance = premiere.has_value();
        depart.set_value(std::move(premiere));
        if (!lance) return;
        // Without a parent to watch (a drive's root, no right to list it), a move goes unseen.
        bool avec_parent = parent.repertoire.valide() && parent.lancer().has_value();
        for (;;) {
            HANDLE attente[3] = {arret.get(), entrees.fin.get(), parent.fin.get()};
            const DWORD r = ::WaitForMultipleObjects(avec_parent ? 3 : 2, attente, FALSE, INFINITE);
            if (r == WAIT_OBJECT_0 + 2) {
                auto octets = parent.resultat();
                if (octets && dossier_parti(*octets)) {
                    signaler_erreur(std::string(texte_dossier_perdu));
                    arreter_lectures();
                    return;
                }
                avec_parent = parent.lancer().has_value();
                continue;
            }
            if (r != WAIT_OBJECT_0 + 1) {
                // Stop, or a failed wait.
                const DWORD erreur = ::GetLastError();
                arreter_lectures();
                if (r != WAIT_OBJECT_0) signaler_erreur("attente des changements impossible : " + texte_win32(erreur));
                return;
            }
            auto octets = entrees.resultat();
            if (octets) {
                annoncer(*octets);
            } else if (octets.error() == ERROR_NOTIFY_ENUM_DIR) {
                annoncer(0);
            } else {
                signaler_erreur(dossier_present() ? "lecture des changements impossible : " + texte_win32(octets.error())
                                                  : std::string(texte_dossier_perdu));
                arreter_lectures();
                return;
            }
            if (auto suite = entrees.lancer(); !suite) {
                signaler_erreur(dossier_present() ? "lecture des changements impossible : " + suite.error()
                                                  : std::string(texte_dossier_perdu));
                arreter_lectures();
                return;
            }
        }
    }
};

SurveillanceDossier::SurveillanceDossier(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SurveillanceDossier::~SurveillanceDossier() {
    if (impl_->fil.joinable()) {
        ::SetEvent(impl_->arret.get());
        impl_->fil.join();
    }
}

const std::filesystem::path& SurveillanceDossier::dossier() const { return impl_->dossier; }

std::expected<std::unique_ptr<SurveillanceDossier>, std::string> SurveillanceDossier::demarrer(
    const std::filesystem::path& dossier, RappelSurveillance rappel) {
    const std::string affiche = texte_chemin(dossier);
    if (auto verifie = verifier_dossier_a_surveiller(dossier, affiche); !verifie) return std::unexpected(verifie.error());
    std::error_code ec;

    auto impl = std::make_unique<Impl>();
    impl->dossier = dossier;
    impl->rappel = std::move(rappel);
    if (auto ouvert = impl->entrees.ouvrir(dossier); !ouvert) {
        if (!std::filesystem::is_directory(dossier, ec))
            return std::unexpected("Le dossier à surveiller n'existe pas : " + affiche);
        return std::unexpected("Impossible de surveiller le dossier " + affiche + " : " + ouvert.error());
    }
    impl->arret = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!impl->arret.valide())
        return std::unexpected("Impossible de créer la surveillance de " + affiche + " : " + texte_win32(::GetLastError()));
    auto absolu = std::filesystem::absolute(dossier, ec).lexically_normal();
    if (!absolu.has_filename()) absolu = absolu.parent_path();
    if (!ec && absolu.has_filename() && absolu.parent_path() != absolu) {
        impl->nom_dans_parent = absolu.filename().native();
        if (!impl->parent.ouvrir(absolu.parent_path())) impl->parent.repertoire = nullptr;
    }

    // Changes are recorded from the first read on: it is started before this returns.
    std::promise<std::expected<void, std::string>> depart;
    auto premiere = depart.get_future();
    try {
        impl->fil = std::thread([p = impl.get(), d = std::move(depart)]() mutable { p->boucle(std::move(d)); });
    } catch (const std::system_error& e) {
        return std::unexpected("Impossible de démarrer la surveillance de " + affiche + " : " + e.what());
    }
    if (auto r = premiere.get(); !r) {
        impl->fil.join();
        return std::unexpected("Impossible de surveiller le dossier " + affiche + " : " + r.error());
    }
    return std::unique_ptr<SurveillanceDossier>(new SurveillanceDossier(std::move(impl)));
}

}  // namespace plateforme
