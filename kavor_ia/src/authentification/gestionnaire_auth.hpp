#pragma once
// The account backend's Auth REST calls: sign-in, sign-up, one-time code check, reset code, password
// change, token refresh, current user. Each call sends one request through the shared HTTP client
// and turns the reply into a small result; nothing here prints, keeps state or touches the vault.
//
// Every URL is the configured base URL followed directly by the call's path. The base URL must be
// https, or http to a loopback host (127.0.0.1, ::1, localhost): a request to any other address is
// refused before it is sent, like a request that cannot be built (a key or token holding CR or LF).

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "authentification/client_http.hpp"
#include "coffre_session/coffre.hpp"
#include "commun/json/valeur.hpp"
#include "config/configuration_env.hpp"

namespace authentification {

// Longest wait of each call, from sending to the end of the reply's body.
struct DelaisAuth {
    std::chrono::milliseconds appel{30'000};              // the five calls the backend gives no bound of their own
    std::chrono::milliseconds rafraichissement{5'000};    // rafraichir_session
    std::chrono::milliseconds lecture_utilisateur{4'000};  // lire_utilisateur
};

// What every call needs: the configuration (base URL, publishable key), the client and the bounds.
struct BackendAuth {
    std::shared_ptr<const config::ConfigurationEnv> configuration;
    std::shared_ptr<ClientHttp> client;
    DelaisAuth delais{};
};

// Sign-in, sign-up and code check. `session` only with `succes`, except the sign-up waiting for a
// confirmation code, which succeeds with the message "CODE_OTP_REQUIS" and no session.
struct ResultatAuth {
    bool succes = false;
    std::string message;
    std::optional<coffre_session::SessionUtilisateur> session;
};

inline constexpr std::string_view marqueur_code_otp_requis = "CODE_OTP_REQUIS";

// A sign-in answered 2xx whose body gives no usable access token (cut off, missing or empty token):
// a failed attempt.
inline constexpr std::string_view message_connexion_illisible =
    "Réponse du serveur de connexion illisible (jeton d'accès absent). Veuillez réessayer.";

// A code check answered 2xx without a usable access token: a refused code, nothing saved (for a
// sign-up confirmation and a password reset alike).
inline constexpr std::string_view message_code_otp_incomplet =
    "Réponse du serveur incomplète lors de la vérification du code (jeton d'accès absent). Veuillez réessayer.";

// The current-user reply: its status, and its body (null when unreadable) for a status 200 to 299.
struct ReponseUtilisateur {
    long statut = 0;
    commun::json::Valeur corps;
};

boost::asio::awaitable<ResultatAuth> se_connecter(BackendAuth backend, std::string email, std::string mot_de_passe);

boost::asio::awaitable<ResultatAuth> creer_compte(BackendAuth backend, std::string email, std::string mot_de_passe,
                                                  std::optional<std::string> nom_complet,
                                                  std::optional<std::string> nom_utilisateur);

boost::asio::awaitable<ResultatAuth> verifier_code_otp(BackendAuth backend, std::string email, std::string code,
                                                       std::string type_code);

// The success text, or the error text.
boost::asio::awaitable<std::expected<std::string, std::string>> envoyer_code_reinitialisation(BackendAuth backend,
                                                                                              std::string email);

boost::asio::awaitable<std::expected<std::string, std::string>> changer_mot_de_passe(BackendAuth backend,
                                                                                     std::string access_token,
                                                                                     std::string nouveau_mot_de_passe);

// A new session, or nothing (no reply, refused, or no access token in the reply).
boost::asio::awaitable<std::optional<coffre_session::SessionUtilisateur>> rafraichir_session(BackendAuth backend,
                                                                                             std::string refresh_token);

// Nothing when no reply was obtained.
boost::asio::awaitable<std::optional<ReponseUtilisateur>> lire_utilisateur(BackendAuth backend,
                                                                           std::string access_token);

// Nothing when the base URL may be used; otherwise why not (French).
std::optional<std::string> verifier_url_backend(std::string_view url);
// 127.0.0.1, ::1 or localhost, exactly.
bool hote_boucle_locale(std::string_view hote);

}  // namespace authentification
