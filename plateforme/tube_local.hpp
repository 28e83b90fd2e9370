#pragma once
// Local pipe server: the named pipe `\\.\pipe\NAME` through which the desktop interface reaches a
// program, one connection per client, a byte stream in each direction.
//
// Contract:
// - `EcouteurTube::creer(executeur, nom)` takes the pipe name in its Windows form (`\\.\pipe\NAME`) or as
//   NAME alone. It fails with a French text when NAME is not a plain name, when the pipe is already
//   served by someone (another process or another listener of this one), or when the system refuses.
//   POSIX: a Unix stream socket at `$XDG_RUNTIME_DIR/NAME` when that variable is set and not empty, else
//   at `/tmp/kavor-<uid>/NAME` (the folder is created with mode 0700; it must belong to the user). The
//   socket file gets mode 0600. A socket file that nobody answers is stale and replaced; one that
//   answers means "taken". The listener removes its socket file when it is destroyed.
// - `accepter()` waits for the next client (many may be connected at once) and gives its connection,
//   or the system's error as a French text; after an error the listener stays usable (the caller
//   pauses before it retries: an error such as too many open files repeats at once).
// - `ConnexionTube::lire` gives what has arrived (1 to tampon.size() bytes), 0 at the end of the
//   stream (the client closed or went away), or an error text. `ecrire` writes every byte or gives an
//   error text; writing to a client that has gone is an error, never a signal (no SIGPIPE). One read and
//   one write may run at the same time (from different tasks); two reads, or two writes, may not.
// - A connection is closed when its last owner releases it, or by `fermer()`.
// - All operations complete on the executor given to `creer` / `connecter_tube`.
// - The system takes every client that comes (Windows: unlimited instances); a server that holds each
//   client's unfinished line bounds what they hold by serving `clients_simultanes_tube` at once and
//   turning the next ones away itself, so that each refusal is seen and told.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace plateforme {

// Clients a program serves at once on its pipe: the Windows value of unlimited pipe instances.
inline constexpr std::size_t clients_simultanes_tube = 255;

class ConnexionTube {
public:
    struct Impl;
    explicit ConnexionTube(std::unique_ptr<Impl> impl);
    ~ConnexionTube();
    ConnexionTube(const ConnexionTube&) = delete;
    ConnexionTube& operator=(const ConnexionTube&) = delete;

    boost::asio::awaitable<std::expected<std::size_t, std::string>> lire(std::span<char> tampon);
    boost::asio::awaitable<std::expected<void, std::string>> ecrire(std::string_view octets);
    // Closes both directions now; pending operations end with an error.
    void fermer();

private:
    std::unique_ptr<Impl> impl_;
};

class EcouteurTube {
public:
    static std::expected<std::unique_ptr<EcouteurTube>, std::string> creer(boost::asio::any_io_executor executeur,
                                                                          std::string_view nom);
    ~EcouteurTube();
    EcouteurTube(const EcouteurTube&) = delete;
    EcouteurTube& operator=(const EcouteurTube&) = delete;

    boost::asio::awaitable<std::expected<std::shared_ptr<ConnexionTube>, std::string>> accepter();

    // `\\.\pipe\NAME`.
    const std::string& nom() const;
    // Where the pipe lives on this system (the socket file on POSIX).
    const std::filesystem::path& chemin() const;

    struct Impl;

private:
    explicit EcouteurTube(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Client side (tests, test clients, benchmarks): connects to the pipe `nom`; an error text when nobody
// serves it.
boost::asio::awaitable<std::expected<std::shared_ptr<ConnexionTube>, std::string>> connecter_tube(
    boost::asio::any_io_executor executeur, std::string_view nom);

// Where the pipe `nom` lives on this system, or an error text for a name that is not a plain name.
std::expected<std::filesystem::path, std::string> chemin_tube(std::string_view nom);

}  // namespace plateforme
