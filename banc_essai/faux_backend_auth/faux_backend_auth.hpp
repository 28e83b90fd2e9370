#pragma once
// For tests and benchmarks: a scripted account backend (the Auth REST API) on 127.0.0.1, on a port
// of its own. It records every request (method, path with query, headers, body bytes) and answers
// what the test scripted for that method and path: once (queued answers, in order), or every time.
// Unscripted requests get 404 in the backend's usual error shape. An answer may stall, before its
// status or in the middle of its body, until `liberer_blocages` or `arreter`. Handlers run on the
// server's own threads.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace banc_essai {

struct RequeteRecue {
    std::string methode;
    std::string cible;  // path and query, as sent
    std::vector<std::pair<std::string, std::string>> entetes;  // names as sent
    std::string corps;

    // The value of the header named `nom` (any case), if sent.
    std::optional<std::string> entete(std::string_view nom) const;
};

struct ReponseScriptee {
    enum class Blocage { aucun, avant_statut, pendant_corps };

    int statut = 200;
    std::string corps;
    std::string type_contenu = "application/json";
    Blocage blocage = Blocage::aucun;

    // The backend's three error shapes:
    // {"code":400,"error_code":"…","msg":"…"}
    static ReponseScriptee erreur_msg(int statut, std::string_view code, std::string_view msg);
    // {"code":"…","message":"…"} (newer servers)
    static ReponseScriptee erreur_message(int statut, std::string_view code, std::string_view message);
    // {"error":"…","error_description":"…"} (OAuth-style)
    static ReponseScriptee erreur_oauth(int statut, std::string_view erreur, std::string_view description);
    // A signed-in session as the password grant returns it (refresh token and user left out when
    // empty).
    static ReponseScriptee session(std::string_view access_token, std::string_view refresh_token,
                                   std::string_view user_id, std::string_view email);
    // Any body, as given.
    static ReponseScriptee brut(int statut, std::string corps);
};

class FauxBackendAuth {
public:
    FauxBackendAuth();  // throws std::runtime_error when it cannot listen
    ~FauxBackendAuth();
    FauxBackendAuth(const FauxBackendAuth&) = delete;
    FauxBackendAuth& operator=(const FauxBackendAuth&) = delete;

    // "http://127.0.0.1:<port>".
    std::string url() const;
    int port() const;

    // `cible`: the path with its query ("/auth/v1/token?grant_type=password").
    void repondre(std::string_view methode, std::string_view cible, ReponseScriptee reponse);
    void repondre_une_fois(std::string_view methode, std::string_view cible, ReponseScriptee reponse);

    std::vector<RequeteRecue> requetes() const;
    std::size_t nombre_requetes() const;
    // Blocks until `nombre` requests have arrived (or `delai` has passed); true when they have.
    bool attendre_requetes(std::size_t nombre, std::chrono::milliseconds delai) const;
    void effacer_requetes();

    // Lets every stalled answer go on (an answer stalled before its status is then sent).
    void liberer_blocages();

    // Stops listening (stalled answers are released first); the port is then closed.
    void arreter();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace banc_essai
