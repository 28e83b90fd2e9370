// Local pipe on POSIX: a Unix stream socket in a folder of the user's own.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "commun/fichiers/erreur_systeme.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/tube_local.hpp"

namespace plateforme {

namespace {

using protocole = boost::asio::local::stream_protocol;
using commun::fichiers::texte_erreur_systeme;

constexpr std::string_view prefixe_windows = R"(\\.\pipe\)";

// Reduces a name to one path component, so that the Windows form and the short form reach the same
// socket: `\\.\pipe\abc` and `abc` both give `abc`.
std::expected<std::string, std::string> nom_simple(std::string_view nom) {
    if (nom.starts_with(prefixe_windows)) nom.remove_prefix(prefixe_windows.size());
    // The explicit length 3 keeps the NUL in the searched set. A separator would lead out of the
    // folder, and a NUL would cut the path short in the system calls.
    if (nom.empty() || nom == "." || nom == ".." || nom.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return std::unexpected("nom de tube invalide : \"" + std::string(nom) + "\"");
    return std::string(nom);
}

// `/tmp/kavor-<uid>`, created 0700; refused when it is not a folder of ours.
std::expected<std::filesystem::path, std::string> dossier_prive() {
    const uid_t uid = ::getuid();
    std::filesystem::path dossier = "/tmp/kavor-" + std::to_string(uid);
    // EEXIST is the normal case from the second run on; the checks below then decide whether the
    // existing entry is acceptable.
    if (::mkdir(dossier.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected("impossible de créer le dossier " + dossier.string() + " : " + texte_erreur_systeme(errno));
    struct stat info {};
    // `lstat` does not follow links, so a symbolic link under this name fails the folder test
    // below even if it points to a real folder.
    if (::lstat(dossier.c_str(), &info) != 0)
        return std::unexpected("impossible de lire le dossier " + dossier.string() + " : " + texte_erreur_systeme(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != uid)
        return std::unexpected("le dossier " + dossier.string() + " n'est pas un dossier de l'utilisateur courant");
    // An existing folder may carry other permission bits, and the umask can remove some from a new
    // one; both are brought back to 0700.
    if ((info.st_mode & 0777) != 0700 && ::chmod(dossier.c_str(), 0700) != 0)
        return std::unexpected("impossible de protéger le dossier " + dossier.string() + " : " + texte_erreur_systeme(errno));
    return dossier;
}

// Server and client both compute the path here, so they meet only if they see the same
// XDG_RUNTIME_DIR, or both lack it and run as the same user.
std::expected<std::filesystem::path, std::string> chemin_pour(const std::string& nom) {
    std::filesystem::path dossier;
    if (auto xdg = variable_environnement("XDG_RUNTIME_DIR"); xdg && !xdg->empty()) {
        dossier = *xdg;
    } else {
        auto d = dossier_prive();
        if (!d) return std::unexpected(d.error());
        dossier = *d;
    }
    auto chemin = dossier / nom;
    // `>=` keeps one byte for the final NUL: where `sun_path` has 108 bytes, the longest accepted
    // path has 107. The copies into `sun_path` in `sonder` and `creer` have no check of their own
    // and rely on this one.
    if (chemin.native().size() >= sizeof(sockaddr_un{}.sun_path))
        return std::unexpected("chemin de tube trop long : " + chemin.string());
    return chemin;
}

// `creer` deletes the file only for `abandonne`; `vivant` also stands for every doubtful case.
enum class EtatFichier { absent, vivant, abandonne, autre };

// What is at `chemin`: nothing, a socket someone answers on, a socket nobody answers, or something else.
EtatFichier sonder(const std::filesystem::path& chemin) {
    struct stat info {};
    // Any failure counts as absent, not just a missing file; if the folder is unusable, the later
    // `bind` in `creer` reports it.
    if (::lstat(chemin.c_str(), &info) != 0) return EtatFichier::absent;
    if (!S_ISSOCK(info.st_mode)) return EtatFichier::autre;
    // Non-blocking, so that the probe does not hang on a server whose queue of waiting connections
    // is full.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return EtatFichier::vivant;  // cannot tell: never remove what may be served
    sockaddr_un adresse{};
    adresse.sun_family = AF_UNIX;
    // Copies the path without its NUL; the zero-initialised structure supplies it.
    std::memcpy(adresse.sun_path, chemin.c_str(), chemin.native().size());
    const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse);
    // Saved at once because `close` may overwrite errno.
    const int erreur = errno;
    ::close(fd);
    if (r == 0 || erreur == EAGAIN || erreur == EINPROGRESS) return EtatFichier::vivant;  // EAGAIN: backlog full
    // The file disappeared between `lstat` and `connect`.
    if (erreur == ENOENT) return EtatFichier::absent;
    // A refused connection means the socket file has no listener behind it. Other errors, such as
    // a denied permission, prove nothing, so the file is kept.
    return erreur == ECONNREFUSED ? EtatFichier::abandonne : EtatFichier::vivant;
}

// Only the number is kept and read as a system error. Asio's end-of-file code belongs to another
// category and would get the wrong text, so `lire` filters it first with `fin_de_flux`.
std::string texte_erreur(const boost::system::error_code& ec) {
    return texte_erreur_systeme(std::error_code(ec.value(), std::system_category()));
}

bool fin_de_flux(const boost::system::error_code& ec) {
    return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset ||
           ec == boost::asio::error::broken_pipe;
}

}  // namespace

struct ConnexionTube::Impl {
    explicit Impl(protocole::socket s) : socket(std::move(s)) {
        boost::system::error_code ignore;
        // Set once here so that a concurrent read and write never both change the socket's flags.
        socket.non_blocking(true, ignore);
    }
    protocole::socket socket;
};

ConnexionTube::ConnexionTube(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where `Impl` is complete, because `unique_ptr` needs the full type to delete it.
ConnexionTube::~ConnexionTube() = default;

// Gives what has arrived, possibly less than the buffer holds. Zero for a non-empty buffer means
// that the peer has ended the stream. The memory behind `tampon` must stay valid until the
// coroutine finishes.
boost::asio::awaitable<std::expected<std::size_t, std::string>> ConnexionTube::lire(std::span<char> tampon) {
    if (tampon.empty()) co_return std::size_t{0};
    auto [ec, n] = co_await impl_->socket.async_read_some(boost::asio::buffer(tampon.data(), tampon.size()),
                                                          boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) {
        if (fin_de_flux(ec)) co_return std::size_t{0};
        co_return std::unexpected(texte_erreur(ec));
    }
    co_return n;
}

// `async_write` repeats partial writes until all the bytes are sent or an error occurs. Start one
// call at a time, since overlapping ones could mix their bytes, and keep the memory behind
// `octets` alive until it finishes.
boost::asio::awaitable<std::expected<void, std::string>> ConnexionTube::ecrire(std::string_view octets) {
    auto [ec, n] = co_await boost::asio::async_write(impl_->socket, boost::asio::buffer(octets.data(), octets.size()),
                                                     boost::asio::as_tuple(boost::asio::use_awaitable));
    (void)n;
    if (ec) co_return std::unexpected(texte_erreur(ec));
    co_return std::expected<void, std::string>{};
}

// Closing ends pending operations, so a coroutine waiting in `lire` resumes. Errors are ignored,
// which makes a second call harmless.
void ConnexionTube::fermer() {
    boost::system::error_code ignore;
    impl_->socket.shutdown(protocole::socket::shutdown_both, ignore);
    impl_->socket.close(ignore);
}

struct EcouteurTube::Impl {
    Impl(boost::asio::any_io_executor ex, std::string n, std::filesystem::path c)
        : accepteur(std::move(ex)), nom(std::move(n)), chemin(std::move(c)) {}
    protocole::acceptor accepteur;
    std::string nom;
    std::filesystem::path chemin;
    // Device and inode together identify the socket file made by `creer`; the path alone could by
    // now name a later server's file.
    dev_t peripherique = 0;
    ino_t inode = 0;
};

EcouteurTube::EcouteurTube(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

EcouteurTube::~EcouteurTube() {
    boost::system::error_code ignore;
    impl_->accepteur.close(ignore);
    // Remove the socket file only while it is still ours (a later server may have replaced it).
    struct stat info {};
    if (::lstat(impl_->chemin.c_str(), &info) == 0 && info.st_dev == impl_->peripherique && info.st_ino == impl_->inode)
        ::unlink(impl_->chemin.c_str());
}

std::expected<std::filesystem::path, std::string> chemin_tube(std::string_view nom) {
    auto simple = nom_simple(nom);
    if (!simple) return std::unexpected(simple.error());
    return chemin_pour(*simple);
}

// Probes the path, removes an abandoned file, binds, restricts the mode, listens, then hands the
// descriptor to Asio. Until that last step succeeds the descriptor is owned by hand, so each
// failure closes it, and each failure after `bind` also removes the file.
std::expected<std::unique_ptr<EcouteurTube>, std::string> EcouteurTube::creer(boost::asio::any_io_executor executeur,
                                                                             std::string_view nom) {
    auto simple = nom_simple(nom);
    if (!simple) return std::unexpected(simple.error());
    auto chemin = chemin_pour(*simple);
    if (!chemin) return std::unexpected(chemin.error());
    // The full Windows form is rebuilt even from a short name; the messages use it and `nom()`
    // returns it.
    const std::string nom_windows = std::string(prefixe_windows) + *simple;
    const std::string deja_servi = "Accès refusé : le tube " + nom_windows + " est déjà servi par un autre processus";

    switch (sonder(*chemin)) {
        case EtatFichier::vivant: return std::unexpected(deja_servi);
        case EtatFichier::autre:
            return std::unexpected("le chemin du tube " + chemin->string() + " est occupé par autre chose qu'un tube");
        case EtatFichier::abandonne:
            // ENOENT is accepted: another process has already removed the file, which is the
            // wanted result.
            if (::unlink(chemin->c_str()) != 0 && errno != ENOENT)
                return std::unexpected("impossible de retirer le tube abandonné " + chemin->string() + " : " +
                                       texte_erreur_systeme(errno));
            break;
        case EtatFichier::absent: break;
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected("impossible de créer le tube " + nom_windows + " : " + texte_erreur_systeme(errno));
    sockaddr_un adresse{};
    adresse.sun_family = AF_UNIX;
    std::memcpy(adresse.sun_path, chemin->c_str(), chemin->native().size());
    // `bind` creates the file and fails if one exists, so it settles the race between two servers
    // that both found the path free.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0) {
        const int erreur = errno;
        ::close(fd);
        if (erreur == EADDRINUSE) return std::unexpected(deja_servi);  // another server won the race
        return std::unexpected("impossible de créer le tube " + nom_windows + " : " + texte_erreur_systeme(erreur));
    }
    // Before listen: nobody can connect yet, and afterwards only this user can.
    struct stat info {};
    // Evaluated left to right: `listen` is reached only once the mode is set and `info` holds the
    // file's identity.
    if (::chmod(chemin->c_str(), 0600) != 0 || ::lstat(chemin->c_str(), &info) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int erreur = errno;
        ::close(fd);
        ::unlink(chemin->c_str());
        return std::unexpected("impossible de créer le tube " + nom_windows + " : " + texte_erreur_systeme(erreur));
    }

    auto impl = std::make_unique<Impl>(std::move(executeur), nom_windows, *chemin);
    impl->peripherique = info.st_dev;
    impl->inode = info.st_ino;
    boost::system::error_code ec;
    // On success the acceptor owns `fd` and closes it; on failure it still belongs to this
    // function.
    impl->accepteur.assign(protocole(), fd, ec);
    if (ec) {
        ::close(fd);
        ::unlink(chemin->c_str());
        return std::unexpected("impossible de créer le tube " + nom_windows + " : " + texte_erreur(ec));
    }
    return std::unique_ptr<EcouteurTube>(new EcouteurTube(std::move(impl)));
}

// Takes one client per call, so a server calls it again for the next. The new socket uses the
// acceptor's executor.
boost::asio::awaitable<std::expected<std::shared_ptr<ConnexionTube>, std::string>> EcouteurTube::accepter() {
    auto [ec, socket] = co_await impl_->accepteur.async_accept(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return std::unexpected(texte_erreur(ec));
    co_return std::make_shared<ConnexionTube>(std::make_unique<ConnexionTube::Impl>(std::move(socket)));
}

const std::string& EcouteurTube::nom() const { return impl_->nom; }
const std::filesystem::path& EcouteurTube::chemin() const { return impl_->chemin; }

// Makes a single attempt, so it fails if no server is listening yet. `nom` is read again after the
// wait for the error text, so its characters must outlive the coroutine.
boost::asio::awaitable<std::expected<std::shared_ptr<ConnexionTube>, std::string>> connecter_tube(
    boost::asio::any_io_executor executeur, std::string_view nom) {
    auto chemin = chemin_tube(nom);
    if (!chemin) co_return std::unexpected(chemin.error());
    protocole::socket socket(std::move(executeur));
    auto [ec] = co_await socket.async_connect(protocole::endpoint(chemin->string()),
                                              boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return std::unexpected("impossible de joindre le tube " + std::string(nom) + " : " + texte_erreur(ec));
    co_return std::make_shared<ConnexionTube>(std::make_unique<ConnexionTube::Impl>(std::move(socket)));
}

}  // namespace plateforme
