// Local pipe on Windows: the named pipe `\\.\pipe\NAME`, overlapped, through Asio's stream handles.
//
// The server keeps a few instances listening at once (a backlog): clients that arrive before the next
// `accepter()` find an instance instead of "all instances busy". Each listening instance has its
// ConnectNamedPipe pending; a connected one goes into a queue that `accepter()` takes from, and the
// instance given away is replaced before the connection is handed over.

#include <windows.h>

#include <sddl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/windows/overlapped_ptr.hpp>
#include <boost/asio/windows/stream_handle.hpp>
#include <boost/asio/write.hpp>

#include "commun/execution/canal.hpp"
#include "commun/fichiers/erreur_systeme.hpp"
#include "plateforme/tube_local.hpp"
#include "plateforme/windows/erreur_win32.hpp"
#include "plateforme/windows/texte_large.hpp"

namespace plateforme {

namespace {

using Poignee = boost::asio::windows::stream_handle;
using commun::fichiers::texte_erreur_systeme;

constexpr std::string_view prefixe_windows = R"(\\.\pipe\)";
// Instances listening at once, whether or not `accepter()` is waiting.
constexpr std::size_t instances_en_attente = 8;
// Unlimited, so that the client past the ones served still reaches the server, which turns it away.
static_assert(PIPE_UNLIMITED_INSTANCES == clients_simultanes_tube);
constexpr DWORD taille_tampons = 64 * 1024;
// A pipe name is at most 256 characters, prefix included.
constexpr std::size_t longueur_maximale = 256;

std::string texte_win32(DWORD code) { return windows::texte_erreur_win32(code); }

std::string texte_erreur(const boost::system::error_code& ec) {
    if (ec.category() == boost::asio::error::get_system_category()) return texte_win32(static_cast<DWORD>(ec.value()));
    return texte_erreur_systeme(std::error_code(ec.value(), std::generic_category()));
}

std::expected<std::string, std::string> nom_simple(std::string_view nom) {
    if (nom.starts_with(prefixe_windows)) nom.remove_prefix(prefixe_windows.size());
    if (nom.empty() || nom == "." || nom == ".." || nom.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return std::unexpected("nom de tube invalide : \"" + std::string(nom) + "\"");
    return std::string(nom);
}

// The full name in UTF-16; refused when it is not UTF-8 or too long for a pipe.
std::expected<std::wstring, std::string> nom_large(const std::string& simple) {
    const std::string complet = std::string(prefixe_windows) + simple;
    auto large = windows::vers_utf16(complet);
    if (!large) return std::unexpected("nom de tube invalide : \"" + simple + "\"");
    if (large->size() > longueur_maximale) return std::unexpected("chemin de tube trop long : " + complet);
    return *large;
}

bool fin_de_flux(const boost::system::error_code& ec) {
    if (ec == boost::asio::error::eof) return true;
    switch (ec.value()) {
        case ERROR_BROKEN_PIPE:
        case ERROR_PIPE_NOT_CONNECTED:
        case ERROR_NO_DATA:
        case ERROR_HANDLE_EOF: return true;
        default: return false;
    }
}

// Only the current user may open or create instances of the pipe: the default one lets every local
// account read from it.
class Securite {
public:
    static std::expected<Securite, std::string> de_l_utilisateur() {
        HANDLE jeton = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &jeton)) return std::unexpected(texte_win32(::GetLastError()));
        DWORD taille = 0;
        ::GetTokenInformation(jeton, TokenUser, nullptr, 0, &taille);
        std::vector<std::uint8_t> info(taille);
        const bool lu = taille != 0 && ::GetTokenInformation(jeton, TokenUser, info.data(), taille, &taille);
        const DWORD erreur = ::GetLastError();
        ::CloseHandle(jeton);
        if (!lu) return std::unexpected(texte_win32(erreur));
        wchar_t* sid = nullptr;
        if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &sid))
            return std::unexpected(texte_win32(::GetLastError()));
        // Protected DACL: full access for this user only.
        const std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
        ::LocalFree(sid);
        PSECURITY_DESCRIPTOR descripteur = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descripteur, nullptr))
            return std::unexpected(texte_win32(::GetLastError()));
        return Securite(descripteur);
    }
    Securite(Securite&& autre) noexcept : descripteur_(std::exchange(autre.descripteur_, nullptr)) {}
    Securite& operator=(Securite&&) = delete;
    ~Securite() {
        if (descripteur_) ::LocalFree(descripteur_);
    }
    SECURITY_ATTRIBUTES attributs() const {
        return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), descripteur_, FALSE};
    }

private:
    explicit Securite(PSECURITY_DESCRIPTOR d) : descripteur_(d) {}
    PSECURITY_DESCRIPTOR descripteur_;
};

// A connected instance, or the failure of a listening one.
struct Arrivee {
    std::shared_ptr<Poignee> poignee;
    std::string erreur;
};

}  // namespace

struct ConnexionTube::Impl {
    explicit Impl(Poignee p) : poignee(std::move(p)) {}
    Poignee poignee;
};

ConnexionTube::ConnexionTube(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ConnexionTube::~ConnexionTube() = default;

boost::asio::awaitable<std::expected<std::size_t, std::string>> ConnexionTube::lire(std::span<char> tampon) {
    if (tampon.empty()) co_return std::size_t{0};
    auto [ec, n] = co_await impl_->poignee.async_read_some(boost::asio::buffer(tampon.data(), tampon.size()),
                                                           boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) {
        if (fin_de_flux(ec)) co_return std::size_t{0};
        co_return std::unexpected(texte_erreur(ec));
    }
    co_return n;
}

boost::asio::awaitable<std::expected<void, std::string>> ConnexionTube::ecrire(std::string_view octets) {
    auto [ec, n] = co_await boost::asio::async_write(impl_->poignee, boost::asio::buffer(octets.data(), octets.size()),
                                                     boost::asio::as_tuple(boost::asio::use_awaitable));
    (void)n;
    if (ec) co_return std::unexpected(texte_erreur(ec));
    co_return std::expected<void, std::string>{};
}

void ConnexionTube::fermer() {
    boost::system::error_code ignore;
    impl_->poignee.close(ignore);
}

namespace {

// Shared with the pending ConnectNamedPipe operations, which may complete after the listener is gone.
struct EtatEcouteur : std::enable_shared_from_this<EtatEcouteur> {
    EtatEcouteur(boost::asio::any_io_executor ex, std::wstring large, std::string n, Securite s,
                 commun::execution::Emetteur<Arrivee> e)
        : executeur(std::move(ex)), nom_large(std::move(large)), nom(std::move(n)), securite(std::move(s)),
          emetteur(std::move(e)) {}

    const boost::asio::any_io_executor executeur;
    const std::wstring nom_large;
    const std::string nom;
    const Securite securite;

    std::mutex verrou;
    bool ferme = false;
    std::vector<std::shared_ptr<Poignee>> en_ecoute;
    std::size_t en_file = 0;  // arrivals sent and not yet taken by `accepter()`
    commun::execution::Emetteur<Arrivee> emetteur;

    std::string deja_servi() const { return "Accès refusé : le tube " + nom + " est déjà servi par un autre processus"; }

    // Creates an instance and waits for its client. Under `verrou`.
    std::expected<void, std::string> ajouter_instance(bool premiere) {
        SECURITY_ATTRIBUTES attributs = securite.attributs();
        const HANDLE h = ::CreateNamedPipeW(
            nom_large.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (premiere ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
            taille_tampons, taille_tampons, 0, &attributs);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD erreur = ::GetLastError();
            if (premiere && (erreur == ERROR_ACCESS_DENIED || erreur == ERROR_PIPE_BUSY))
                return std::unexpected(deja_servi());
            return std::unexpected("impossible de créer le tube " + nom + " : " + texte_win32(erreur));
        }
        std::shared_ptr<Poignee> poignee;
        try {
            poignee = std::make_shared<Poignee>(executeur, h);
        } catch (const boost::system::system_error& e) {
            ::CloseHandle(h);
            return std::unexpected("impossible de créer le tube " + nom + " : " + texte_erreur(e.code()));
        }
        en_ecoute.push_back(poignee);

        boost::asio::windows::overlapped_ptr operation(
            executeur, [etat = shared_from_this(), poignee](boost::system::error_code ec, std::size_t) {
                etat->arrivee(poignee, ec);
            });
        const BOOL ok = ::ConnectNamedPipe(h, operation.get());
        const DWORD erreur = ::GetLastError();
        if (ok || erreur == ERROR_IO_PENDING) {
            operation.release();
        } else if (erreur == ERROR_PIPE_CONNECTED || erreur == ERROR_NO_DATA) {
            // A client came before the wait (ERROR_NO_DATA: and has already left; its reads will end at once).
            operation.complete(boost::system::error_code(), 0);
        } else {
            operation.complete(boost::system::error_code(static_cast<int>(erreur), boost::asio::error::get_system_category()), 0);
        }
        return {};
    }

    void arrivee(const std::shared_ptr<Poignee>& poignee, boost::system::error_code ec) {
        std::lock_guard garde(verrou);
        std::erase(en_ecoute, poignee);
        if (ferme || ec == boost::asio::error::operation_aborted) return;
        Arrivee a;
        if (ec) a.erreur = "impossible d'attendre un client du tube " + nom + " : " + texte_erreur(ec);
        else a.poignee = poignee;
        // The queue has room for every instance, so this only fails once the listener is gone.
        if (emetteur.essayer_envoyer(std::move(a))) ++en_file;
    }

    // Brings the listening instances back to their number; an error only when none is left to wait on.
    std::expected<void, std::string> completer() {
        std::lock_guard garde(verrou);
        // Once the listener is gone, an `accepter()` still finishing must not open the name again.
        if (ferme) return std::unexpected("le tube " + nom + " est fermé");
        std::string erreur;
        while (en_ecoute.size() + en_file < instances_en_attente) {
            auto r = ajouter_instance(false);
            if (!r) {
                erreur = r.error();
                break;
            }
        }
        if (en_ecoute.empty() && en_file == 0) return std::unexpected(erreur);
        return {};
    }

    void fermer() {
        std::vector<std::shared_ptr<Poignee>> a_fermer;
        {
            std::lock_guard garde(verrou);
            ferme = true;
            a_fermer.swap(en_ecoute);
            emetteur.liberer();
        }
        boost::system::error_code ignore;
        for (auto& p : a_fermer) p->close(ignore);
    }
};

}  // namespace

struct EcouteurTube::Impl {
    std::shared_ptr<EtatEcouteur> etat;
    commun::execution::Recepteur<Arrivee> arrivees;
    std::string nom;
    std::filesystem::path chemin;
};

EcouteurTube::EcouteurTube(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

EcouteurTube::~EcouteurTube() { impl_->etat->fermer(); }

std::expected<std::filesystem::path, std::string> chemin_tube(std::string_view nom) {
    auto simple = nom_simple(nom);
    if (!simple) return std::unexpected(simple.error());
    auto large = nom_large(*simple);
    if (!large) return std::unexpected(large.error());
    return std::filesystem::path(*large);
}

std::expected<std::unique_ptr<EcouteurTube>, std::string> EcouteurTube::creer(boost::asio::any_io_executor executeur,
                                                                             std::string_view nom) {
    auto simple = nom_simple(nom);
    if (!simple) return std::unexpected(simple.error());
    auto large = nom_large(*simple);
    if (!large) return std::unexpected(large.error());
    const std::string nom_windows = std::string(prefixe_windows) + *simple;
    auto securite = Securite::de_l_utilisateur();
    if (!securite) return std::unexpected("impossible de créer le tube " + nom_windows + " : " + securite.error());

    // FILE_FLAG_FIRST_PIPE_INSTANCE is what holds the name. Asking first, without connecting, also
    // refuses a served name where that flag is not honoured (wine).
    if (::WaitNamedPipeW(large->c_str(), 1) || ::GetLastError() == ERROR_SEM_TIMEOUT || ::GetLastError() == ERROR_PIPE_BUSY)
        return std::unexpected("Accès refusé : le tube " + nom_windows + " est déjà servi par un autre processus");

    auto [emetteur, recepteur] = commun::execution::creer_canal<Arrivee>(executeur, instances_en_attente);
    auto etat = std::make_shared<EtatEcouteur>(executeur, *large, nom_windows, std::move(*securite), std::move(emetteur));
    {
        std::lock_guard garde(etat->verrou);
        // The first instance decides whether the name is ours.
        if (auto r = etat->ajouter_instance(true); !r) {
            etat->emetteur.liberer();
            return std::unexpected(r.error());
        }
    }
    (void)etat->completer();

    auto impl = std::make_unique<Impl>();
    impl->etat = std::move(etat);
    impl->arrivees = std::move(recepteur);
    impl->nom = nom_windows;
    impl->chemin = std::filesystem::path(*large);
    return std::unique_ptr<EcouteurTube>(new EcouteurTube(std::move(impl)));
}

boost::asio::awaitable<std::expected<std::shared_ptr<ConnexionTube>, std::string>> EcouteurTube::accepter() {
    auto etat = impl_->etat;
    if (auto r = etat->completer(); !r) co_return std::unexpected(r.error());
    auto arrivee = co_await impl_->arrivees.recevoir();
    if (!arrivee) co_return std::unexpected("le tube " + etat->nom + " est fermé");
    {
        std::lock_guard garde(etat->verrou);
        --etat->en_file;
    }
    if (!arrivee->poignee) co_return std::unexpected(arrivee->erreur);
    // The next instance before this one is handed over; a failure here is reported by the next call.
    (void)etat->completer();
    co_return std::make_shared<ConnexionTube>(std::make_unique<ConnexionTube::Impl>(std::move(*arrivee->poignee)));
}

const std::string& EcouteurTube::nom() const { return impl_->nom; }
const std::filesystem::path& EcouteurTube::chemin() const { return impl_->chemin; }

boost::asio::awaitable<std::expected<std::shared_ptr<ConnexionTube>, std::string>> connecter_tube(
    boost::asio::any_io_executor executeur, std::string_view nom) {
    const std::string affiche(nom);
    auto chemin = chemin_tube(nom);
    if (!chemin) co_return std::unexpected(chemin.error());
    const std::wstring large = chemin->native();
    // Every instance busy: the server replaces the one it took right away; wait for it a while.
    constexpr int essais_occupe = 200;
    for (int essai = 0;; ++essai) {
        // SECURITY_IDENTIFICATION: the server may learn who we are, never act as us.
        const HANDLE h = ::CreateFileW(large.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            try {
                Poignee poignee(executeur, h);
                co_return std::make_shared<ConnexionTube>(std::make_unique<ConnexionTube::Impl>(std::move(poignee)));
            } catch (const boost::system::system_error& e) {
                ::CloseHandle(h);
                co_return std::unexpected("impossible de joindre le tube " + affiche + " : " + texte_erreur(e.code()));
            }
        }
        const DWORD erreur = ::GetLastError();
        if (erreur != ERROR_PIPE_BUSY || essai == essais_occupe)
            co_return std::unexpected("impossible de joindre le tube " + affiche + " : " + texte_win32(erreur));
        // A short wait for a free instance, then a pause on a timer rather than on this thread.
        ::WaitNamedPipeW(large.c_str(), 1);
        boost::asio::steady_timer pause(executeur, std::chrono::milliseconds(10));
        co_await pause.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
}

}  // namespace plateforme
