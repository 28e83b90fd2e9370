#pragma once
// One client WebSocket connection over TLS, for the live voice session. The peer is verified: SNI,
// host name and a trusted authority (the system's store, or the authorities given).
//
// Contract:
// - Every operation of one connection runs on one strand (the executor of the task that opened it);
//   one `lire` and one `envoyer_texte` may be pending at the same time, `fermer` beside a `lire`.
// - A write may be watched (`surveiller_envois`): one that the service takes nothing of for a while,
//   or that the session gives up, drops the connection at once (a reset, so that a peer that no longer
//   reads still learns of it, and nothing lingers behind unsent data).
// - Error texts name the step that failed and carry the library's own text; a refused opening
//   handshake carries the HTTP status and its reason ("HTTP 429 Too Many Requests"). No text ever
//   holds the target, which carries the key.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "cerveau_vocal/surveillance_envoi.hpp"

namespace cerveau_vocal {

// Trusted authorities and verification settings, shared by the connections of one session.
class ContexteTls {
public:
    // `autorites_pem` empty: the system's certificate store.
    static std::expected<std::shared_ptr<ContexteTls>, std::string> creer(std::string_view autorites_pem);
    ~ContexteTls();

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    explicit ContexteTls(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

namespace lecture {

struct Message {  // one whole text or binary message
    bool binaire = false;
    std::string contenu;
};
struct Fermeture {  // the peer's close frame
    std::optional<std::uint16_t> code;
    std::string raison;
    std::string rendu;  // debug form: Some(CloseFrame { code: 1011, reason: "..." }), or None
};
struct FinDeFlux {};  // the peer ended the stream without a close frame
struct Erreur {
    std::string texte;
};

}  // namespace lecture

using Lecture = std::variant<lecture::Message, lecture::Fermeture, lecture::FinDeFlux, lecture::Erreur>;

struct ErreurEnvoi {
    Coupure coupure = Coupure::aucune;  // aucune: the stream's own error
    std::string texte;
};

// Lets the task that started an opening abandon it: `interrompre` (on the opening's strand) cancels
// the step in progress (resolution, connection, TLS, upgrade), which then fails with
// "Connexion interrompue".
class InterruptionOuverture {
public:
    void interrompre();
    bool interrompue() const { return interrompue_; }
    // For the opening itself: what cancels its current step.
    void armer(std::function<void()> couper) { couper_ = std::move(couper); }
    void desarmer() { couper_ = nullptr; }

private:
    bool interrompue_ = false;
    std::function<void()> couper_;
};

class ConnexionWebSocket {
public:
    // Resolves, connects, negotiates TLS and opens the WebSocket on `cible` (path and query).
    // Each message leaves as one frame (no fragmentation). `interruption`, when given, may abandon it.
    static boost::asio::awaitable<std::expected<std::shared_ptr<ConnexionWebSocket>, std::string>> ouvrir(
        std::shared_ptr<ContexteTls> tls, std::string hote, std::string port, std::string cible,
        std::shared_ptr<InterruptionOuverture> interruption = nullptr);

    ~ConnexionWebSocket();

    // The next message, or how the stream ended. After anything but a message, nothing more comes.
    boost::asio::awaitable<Lecture> lire();
    // One text frame. Watched once `surveiller_envois` has been called: a write that the service takes
    // nothing of for `sans_progres` fails with "Envoi bloqué : le service n'accepte plus rien depuis
    // {n} s", one given up fails with "Envoi abandonné : session arrêtée"; the connection is then dropped.
    boost::asio::awaitable<std::expected<void, ErreurEnvoi>> envoyer_texte(std::string texte);
    // The watch of the writes that follow (`reglages.minuterie` required).
    void surveiller_envois(ReglagesSurveillanceEnvoi reglages);
    // A close frame without code or reason, then the peer's reply, waited for at most `attente_max`;
    // past it the connection is dropped. The socket then ends with a reset. The outcome is not reported.
    boost::asio::awaitable<void> fermer(std::chrono::milliseconds attente_max);
    // Drops the connection at once, without a close frame; a pending `lire` then ends with an error.
    void couper();

    struct Impl;

private:
    explicit ConnexionWebSocket(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace cerveau_vocal
