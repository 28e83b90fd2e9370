#pragma once
// The process's one HTTP client (libcurl): requests run on the runtime's blocking pool, so a task
// waits without holding a runtime thread. Connections, name lookups and TLS sessions are shared
// between calls. TLS peers are verified; only http and https are spoken; redirects are not followed.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

namespace authentification {

struct RequeteHttp {
    std::string methode;  // "GET", "POST", "PUT"
    std::string url;
    std::vector<std::pair<std::string, std::string>> entetes;
    std::optional<std::string> corps;
    // Longest the request may take from sending to the end of the reply's body.
    std::chrono::milliseconds delai{30'000};
};

struct ReponseHttp {
    long statut = 0;
    std::string corps;
    // False when the body could not be read to its end (time-out or failure after the status).
    bool corps_complet = true;
};

struct OptionsClientHttp {
    // Ignores every proxy setting, the system's included.
    bool sans_proxy = true;
};

class ClientHttp {
public:
    // Fails with a French text when libcurl cannot be set up.
    static std::expected<std::shared_ptr<ClientHttp>, std::string> creer(boost::asio::thread_pool& pool,
                                                                        OptionsClientHttp options = {});
    ~ClientHttp();
    ClientHttp(const ClientHttp&) = delete;
    ClientHttp& operator=(const ClientHttp&) = delete;

    // The reply once its status has arrived, or the description of why none was obtained (no
    // connection, failure while sending or waiting, time-out, a request that could not be built:
    // for example a header holding CR, LF or NUL, refused before anything is sent).
    boost::asio::awaitable<std::expected<ReponseHttp, std::string>> envoyer(RequeteHttp requete);

    // The same on the calling thread.
    std::expected<ReponseHttp, std::string> envoyer_bloquant(const RequeteHttp& requete);

    struct Partage;

private:
    ClientHttp(boost::asio::thread_pool& pool, OptionsClientHttp options, std::unique_ptr<Partage> partage);
    boost::asio::thread_pool& pool_;
    OptionsClientHttp options_;
    std::unique_ptr<Partage> partage_;
};

}  // namespace authentification
