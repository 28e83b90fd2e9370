// Folder watcher on Windows: each watched folder's ReadDirectoryChangesW, overlapped, on the completion
// port that the caller's execution context runs on (an io_context is one), so that the completions run on
// the context's own threads, on a strand made from the caller's executor: there is no thread of the
// watcher's own, and no hand-over between one and the caller; one port serves any number of folders. A
// stop cancels the pending reads from any thread (CancelIoEx is made for it); their completions, on the
// strand, then let the watch go.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/windows/overlapped_ptr.hpp>
#include <boost/asio/windows/random_access_handle.hpp>

#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/destinataire_surveillance.hpp"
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

// One folder's handle, registered with the context's completion port, and the buffer of its reads. The
// context's shutdown closes the handle, which ends a read still pending: the shutdown waits for them all.
struct Lecture {
    Lecture(DWORD f, std::size_t taille) : filtre(f), tampon(taille / sizeof(DWORD)) {}
    std::optional<boost::asio::windows::random_access_handle> repertoire;
    DWORD filtre;
    std::vector<DWORD> tampon;  // the pending read's until it completes

    std::expected<void, std::string> ouvrir(const std::filesystem::path& chemin, const boost::asio::any_io_executor& executeur) {
        // Shared for deletion too: the watch must not stop anyone from removing or renaming the folder.
        const HANDLE h = ::CreateFileW(chemin.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (h == INVALID_HANDLE_VALUE) return std::unexpected(texte_win32(::GetLastError()));
        boost::system::error_code ec;
        repertoire.emplace(executeur);
        if (repertoire->assign(h, ec); ec) {
            ::CloseHandle(h);
            repertoire.reset();
            return std::unexpected(texte_win32(static_cast<DWORD>(ec.value())));
        }
        return {};
    }

    bool ouverte() const { return repertoire.has_value(); }

    // From any thread; only what is pending when it is called is cancelled.
    void annuler() {
        if (repertoire) ::CancelIoEx(repertoire->native_handle(), nullptr);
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

// One watcher's folder, its two reads and its caller. Its reads complete on `brin`, which is where every
// member but `mutex` and `arretee` is touched once the first read has started; a pending read keeps it
// alive.
struct Veille : std::enable_shared_from_this<Veille> {
    Veille(boost::asio::any_io_executor executeur, RappelSurveillance rappel)
        : brin(boost::asio::make_strand(executeur)),
          destinataire(std::make_shared<DestinataireSurveillance>(std::move(executeur), std::move(rappel))) {}

    std::filesystem::path dossier;
    NomsEntrees noms;  // empty: every entry
    boost::asio::strand<boost::asio::any_io_executor> brin;
    std::shared_ptr<DestinataireSurveillance> destinataire;
    Lecture entrees{filtre, taille_tampon};
    // The folder's own name in its parent: a rename or removal of the folder is only seen there.
    Lecture parent{FILE_NOTIFY_CHANGE_DIR_NAME, 4096};
    std::wstring nom_dans_parent;
    bool fini = false;  // reported lost or failed: no more reads
    // A read starts under it, and the stop cancels under it: a read that starts after the stop would
    // wait for a change that may never come.
    std::mutex mutex;
    bool arretee = false;

    enum class Laquelle { entrees, parent };

    // No read left pending: what completes next is dropped, and nothing starts again.
    void arreter() {
        destinataire->couper();
        std::lock_guard verrou(mutex);
        arretee = true;
        entrees.annuler();
        parent.annuler();
    }

    std::expected<void, std::string> lancer(Laquelle laquelle) {
        Lecture& lecture = laquelle == Laquelle::entrees ? entrees : parent;
        std::lock_guard verrou(mutex);
        if (arretee) return {};
        boost::asio::windows::overlapped_ptr operation(
            brin, boost::asio::bind_executor(brin, [moi = shared_from_this(), laquelle](const boost::system::error_code& ec,
                                                                                        std::size_t octets) {
                if (laquelle == Laquelle::entrees) moi->sur_entrees(ec, static_cast<DWORD>(octets));
                else moi->sur_parent(ec, static_cast<DWORD>(octets));
            }));
        if (!::ReadDirectoryChangesW(lecture.repertoire->native_handle(), lecture.tampon.data(),
                                     static_cast<DWORD>(lecture.tampon.size() * sizeof(DWORD)), FALSE, lecture.filtre,
                                     nullptr, operation.get(), nullptr)) {
            const DWORD code = ::GetLastError();
            // Dropped unrun: the caller reports the failure.
            operation.reset();
            return std::unexpected(texte_win32(code));
        }
        operation.release();
        return {};
    }

private:
    void signaler_erreur(std::string message, bool fin = false) {
        destinataire->remettre(std::unexpected(ErreurSurveillance{std::move(message), {dossier}, fin}));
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
            destinataire->remettre(EvenementDossier{*type, {dossier / nom}});
            // An entry moved in from another folder is only "added" here: it counts as changed too.
            if (action == FILE_ACTION_ADDED)
                destinataire->remettre(EvenementDossier{TypeEvenementDossier::modification, {dossier / nom}});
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

    void echec(std::string message) {
        fini = true;
        signaler_erreur(std::move(message), true);
        // The other read is no use any more.
        std::lock_guard verrou(mutex);
        entrees.annuler();
        parent.annuler();
    }

    bool arretee_maintenant() {
        std::lock_guard verrou(mutex);
        return arretee;
    }

    void sur_entrees(const boost::system::error_code& ec, DWORD octets) {
        if (fini || arretee_maintenant() || ec == boost::asio::error::operation_aborted) return;
        if (!ec) {
            annoncer(octets);
        } else if (ec.value() == ERROR_NOTIFY_ENUM_DIR) {
            annoncer(0);
        } else {
            echec(dossier_present() ? "lecture des changements impossible : " + texte_win32(static_cast<DWORD>(ec.value()))
                                    : std::string(texte_dossier_perdu));
            return;
        }
        if (auto suite = lancer(Laquelle::entrees); !suite)
            echec(dossier_present() ? "lecture des changements impossible : " + suite.error()
                                    : std::string(texte_dossier_perdu));
    }

    void sur_parent(const boost::system::error_code& ec, DWORD octets) {
        if (fini || arretee_maintenant() || ec == boost::asio::error::operation_aborted) return;
        if (!ec && dossier_parti(octets)) {
            echec(std::string(texte_dossier_perdu));
            return;
        }
        // Without it, a move goes unseen; a removal still ends the entries' read.
        (void)lancer(Laquelle::parent);
    }
};

}  // namespace

struct SurveillanceDossier::Impl {
    std::shared_ptr<Veille> veille;
};

SurveillanceDossier::SurveillanceDossier(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SurveillanceDossier::~SurveillanceDossier() { impl_->veille->arreter(); }

const std::filesystem::path& SurveillanceDossier::dossier() const { return impl_->veille->dossier; }

std::expected<std::unique_ptr<SurveillanceDossier>, std::string> SurveillanceDossier::demarrer(
    const std::filesystem::path& dossier, RappelSurveillance rappel, boost::asio::any_io_executor executeur,
    NomsEntrees noms) {
    const std::string affiche = texte_chemin(dossier);
    if (auto verifie = verifier_dossier_a_surveiller(dossier, affiche); !verifie) return std::unexpected(verifie.error());
    std::error_code ec;

    auto veille = std::make_shared<Veille>(executeur, std::move(rappel));
    veille->dossier = dossier;
    veille->noms = std::move(noms);
    if (auto ouvert = veille->entrees.ouvrir(dossier, executeur); !ouvert) {
        if (!std::filesystem::is_directory(dossier, ec))
            return std::unexpected("Le dossier à surveiller n'existe pas : " + affiche);
        return std::unexpected("Impossible de surveiller le dossier " + affiche + " : " + ouvert.error());
    }
    auto absolu = std::filesystem::absolute(dossier, ec).lexically_normal();
    if (!absolu.has_filename()) absolu = absolu.parent_path();
    if (!ec && absolu.has_filename() && absolu.parent_path() != absolu) {
        veille->nom_dans_parent = absolu.filename().native();
        // Without a parent to watch (a drive's root, no right to list it), a move goes unseen.
        (void)veille->parent.ouvrir(absolu.parent_path(), executeur);
    }
    // Changes are recorded from the first read on: it is started before this returns, here, whose
    // thread may end (a read on a handle of a completion port outlives the thread that started it).
    if (auto premiere = veille->lancer(Veille::Laquelle::entrees); !premiere)
        return std::unexpected("Impossible de surveiller le dossier " + affiche + " : " + premiere.error());
    if (veille->parent.ouverte()) (void)veille->lancer(Veille::Laquelle::parent);
    return std::unique_ptr<SurveillanceDossier>(new SurveillanceDossier(std::make_unique<Impl>(Impl{std::move(veille)})));
}

}  // namespace plateforme
