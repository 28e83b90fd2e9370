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
#include "commun/fichiers/erreur_systeme.hpp"
#include "plateforme/surveillance_dossier.hpp"

namespace plateforme {

namespace {

using commun::fichiers::texte_chemin;

constexpr DWORD filtre = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                         FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
// The largest buffer a network share accepts, and plenty for a local folder.
constexpr std::size_t taille_tampon = 64 * 1024;

std::string texte_win32(DWORD code) {
    return commun::fichiers::texte_erreur_systeme(std::error_code(static_cast<int>(code), std::system_category()));
}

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

}  // namespace

struct SurveillanceDossier::Impl {
    std::filesystem::path dossier;
    RappelSurveillance rappel;
    Poignee repertoire;
    Poignee fin_lecture;  // event of the overlapped read
    Poignee arret;        // set by the destructor
    std::vector<DWORD> tampon = std::vector<DWORD>(taille_tampon / sizeof(DWORD));
    OVERLAPPED lecture{};
    std::thread fil;

    void signaler_erreur(std::string message) {
        rappel(std::unexpected(ErreurSurveillance{std::move(message), {dossier}}));
    }

    // Pending I/O belongs to the thread that started it and ends with it: every read starts here.
    std::expected<void, std::string> lancer_lecture() {
        lecture = OVERLAPPED{};
        lecture.hEvent = fin_lecture.get();
        if (!::ReadDirectoryChangesW(repertoire.get(), tampon.data(), static_cast<DWORD>(taille_tampon), FALSE, filtre,
                                     nullptr, &lecture, nullptr))
            return std::unexpected(texte_win32(::GetLastError()));
        return {};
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
        const auto* debut = reinterpret_cast<const std::uint8_t*>(tampon.data());
        for (DWORD pos = 0; pos + sizeof(FILE_NOTIFY_INFORMATION) <= octets;) {
            FILE_NOTIFY_INFORMATION info;
            std::memcpy(&info, debut + pos, sizeof info);
            const std::size_t longueur = info.FileNameLength / sizeof(wchar_t);
            std::wstring nom(longueur, L'\0');
            std::memcpy(nom.data(), debut + pos + offsetof(FILE_NOTIFY_INFORMATION, FileName), longueur * sizeof(wchar_t));
            if (auto type = type_de(info.Action); type && !nom.empty()) {
                rappel(EvenementDossier{*type, {dossier / nom}});
                // An entry moved in from another folder is only "added" here: it counts as changed too.
                if (info.Action == FILE_ACTION_ADDED)
                    rappel(EvenementDossier{TypeEvenementDossier::modification, {dossier / nom}});
            }
            if (info.NextEntryOffset == 0) break;
            pos += info.NextEntryOffset;
        }
    }

    void boucle(std::promise<std::expected<void, std::string>> depart) {
        auto premiere = lancer_lecture();
        const bool lance = premiere.has_value();
        depart.set_value(std::move(premiere));
        if (!lance) return;
        const HANDLE attente[2] = {fin_lecture.get(), arret.get()};
        for (;;) {
            const DWORD r = ::WaitForMultipleObjects(2, attente, FALSE, INFINITE);
            if (r != WAIT_OBJECT_0) {
                // Stop (or a failed wait): the read is cancelled and waited for, the buffer is still its own.
                const DWORD erreur = ::GetLastError();
                ::CancelIoEx(repertoire.get(), &lecture);
                DWORD ignore = 0;
                ::GetOverlappedResult(repertoire.get(), &lecture, &ignore, TRUE);
                if (r != WAIT_OBJECT_0 + 1) signaler_erreur("attente des changements impossible : " + texte_win32(erreur));
                return;
            }
            DWORD octets = 0;
            if (!::GetOverlappedResult(repertoire.get(), &lecture, &octets, FALSE)) {
                const DWORD erreur = ::GetLastError();
                if (erreur == ERROR_NOTIFY_ENUM_DIR) {
                    annoncer(0);
                } else {
                    signaler_erreur(dossier_present() ? "lecture des changements impossible : " + texte_win32(erreur)
                                                      : "le dossier surveillé a été supprimé ou déplacé");
                    return;
                }
            } else {
                annoncer(octets);
            }
            if (auto suite = lancer_lecture(); !suite) {
                signaler_erreur(dossier_present() ? "lecture des changements impossible : " + suite.error()
                                                  : "le dossier surveillé a été supprimé ou déplacé");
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
    std::error_code ec;
    const auto statut = std::filesystem::status(dossier, ec);
    if (!std::filesystem::exists(statut))
        return std::unexpected("Le dossier à surveiller n'existe pas : " + affiche);
    if (!std::filesystem::is_directory(statut))
        return std::unexpected("Le chemin à surveiller n'est pas un dossier : " + affiche);

    auto impl = std::make_unique<Impl>();
    impl->dossier = dossier;
    impl->rappel = std::move(rappel);
    // Shared for deletion too: the watch must not stop anyone from removing or renaming the folder.
    impl->repertoire = ::CreateFileW(dossier.c_str(), FILE_LIST_DIRECTORY,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (!impl->repertoire.valide()) {
        const DWORD erreur = ::GetLastError();
        if (erreur == ERROR_FILE_NOT_FOUND || erreur == ERROR_PATH_NOT_FOUND)
            return std::unexpected("Le dossier à surveiller n'existe pas : " + affiche);
        return std::unexpected("Impossible de surveiller le dossier " + affiche + " : " + texte_win32(erreur));
    }
    impl->fin_lecture = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    impl->arret = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!impl->fin_lecture.valide() || !impl->arret.valide())
        return std::unexpected("Impossible de créer la surveillance de " + affiche + " : " + texte_win32(::GetLastError()));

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
