#pragma once
// For tests: a blocking client of a program's local pipe. It connects (retrying while the server is
// not there yet), sends bytes exactly as given, and hands back the server's reply lines one by one
// (without their line feed). A background thread reads everything the server sends.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace banc_essai {

class ClientTube {
public:
    // Throws std::runtime_error when no server answers within `delai`.
    static std::unique_ptr<ClientTube> connecter(std::string_view nom_tube,
                                                 std::chrono::milliseconds delai = std::chrono::seconds(10));
    ~ClientTube();
    ClientTube(const ClientTube&) = delete;
    ClientTube& operator=(const ClientTube&) = delete;

    // Throws std::runtime_error when the write fails.
    void envoyer(std::string_view octets);

    // The next reply line, or none when nothing came within `delai` or the server closed.
    std::optional<std::string> lire_ligne(std::chrono::milliseconds delai = std::chrono::seconds(10));

    // Sends one request line (a line feed is added) and returns its reply line.
    std::optional<std::string> requete(std::string_view ligne,
                                       std::chrono::milliseconds delai = std::chrono::seconds(10));

    // Closes the connection (the server sees the end of the stream).
    void fermer();

    // Sends `ligne` (a line feed added) over and over without ever reading a reply, until a write of
    // 64 KiB of them has not gone through for `calme`: the replies have filled this client's socket
    // buffer and the server's, so the server waits to write and no longer reads. Then closes, leaving
    // the server with replies it cannot deliver. Gives the lines sent.
    static std::size_t saturer_puis_fermer(std::string_view nom_tube, std::string_view ligne,
                                           std::chrono::milliseconds calme = std::chrono::milliseconds(500));

    struct Impl;

private:
    explicit ClientTube(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace banc_essai
