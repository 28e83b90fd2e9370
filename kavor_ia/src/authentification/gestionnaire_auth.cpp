/*
 * Turns account operations into REST requests and their replies into small results. Each public
 * coroutine builds a Requete with a requete_ function, awaits appeler, which checks the base URL,
 * adds the headers and sends through the shared client, then passes the outcome to a resultat_
 * function. Those functions look at the outcome in the same order: no reply, then a status outside
 * 200 to 299, then the content where it matters. No state is kept between calls, so a caller has
 * to hold on to the returned session and supply its tokens again later.
 */
#include "authentification/gestionnaire_auth.hpp"

#include <initializer_list>

#include "commun/json/ecrivain.hpp"

namespace authentification {

namespace j = commun::json;
using coffre_session::SessionUtilisateur;

namespace {

// Changes A to Z alone, whatever the locale; other bytes, UTF-8 sequences included, pass through
// as they are.
std::string minuscules_ascii(std::string_view texte) {
    std::string s(texte);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The host of an URL's authority: user information and port left out, brackets of an IPv6 address
// taken off.
std::string hote_url(std::string_view reste) {
    // Traced on "me@LocalHost:8000/x": the cut at "/" leaves "me@LocalHost:8000", the "@" step
    // leaves "LocalHost:8000", and the port cut with lower-casing gives "localhost". Without a
    // delimiter find_first_of gives npos and the whole text is kept.
    std::string_view autorite = reste.substr(0, reste.find_first_of("/?#"));
    // The last "@" is the one that counts: in "localhost@other" the host is "other", and taking
    // the left part would let a remote host pass for a loopback one.
    if (const auto arobase = autorite.rfind('@'); arobase != std::string_view::npos) autorite.remove_prefix(arobase + 1);
    // Brackets are handled before the port cut, since an IPv6 address holds colons itself. For
    // "[::1]:8000" the "]" is at index 4, so substr(1, 3) gives "::1".
    if (autorite.starts_with('[')) {
        const auto fin = autorite.find(']');
        return std::string(autorite.substr(1, fin == std::string_view::npos ? std::string_view::npos : fin - 1));
    }
    return minuscules_ascii(autorite.substr(0, autorite.find(':')));
}

// One call before the base URL and the key are added. `chemin` is a view, so its text must outlive
// the call; the builders below pass string literals. The builders fill the members by position, so
// their order matters.
struct Requete {
    std::string methode;
    std::string_view chemin;
    std::optional<j::Valeur> corps;
    std::optional<std::string> jeton;  // bearer token
    std::chrono::milliseconds delai;
};

// `backend` is held by reference across the suspension. That works because each caller is a
// coroutine that owns its BackendAuth and awaits this call before ending.
boost::asio::awaitable<std::expected<ReponseHttp, std::string>> appeler(const BackendAuth& backend, Requete r) {
    const config::ConfigurationEnv& configuration = *backend.configuration;
    // Checked before the key, token or password is put into a request, so a refused address
    // receives none of them. The refusal takes the same error path as a network failure.
    if (auto refus = verifier_url_backend(configuration.url_supabase)) co_return std::unexpected(std::move(*refus));
    RequeteHttp requete;
    requete.methode = std::move(r.methode);
    // Plain joining: the path brings its own leading "/", so a base URL ending in "/" would give a
    // double slash.
    requete.url = configuration.url_supabase + std::string(r.chemin);
    requete.entetes.emplace_back("apikey", configuration.cle_anon_supabase);
    if (r.jeton) requete.entetes.emplace_back("Authorization", "Bearer " + *r.jeton);
    if (r.corps) {
        requete.entetes.emplace_back("Content-Type", "application/json");
        requete.corps = j::ecrire(*r.corps);
    }
    requete.delai = r.delai;
    co_return co_await backend.client->envoyer(std::move(requete));
}

// 204 counts as success and 302 does not; since the client does not follow redirects, a 302 ends
// up handled as a refusal.
bool reussie(const ReponseHttp& reponse) { return reponse.statut >= 200 && reponse.statut <= 299; }

// The body as JSON; null when it could not be read whole or is not JSON. A repeated key takes its
// later value, as the backend's own clients read it.
j::Valeur lire_corps(const ReponseHttp& reponse) {
    // A cut-off body is not parsed even when the part received happens to be valid JSON, such as
    // "12" out of "123".
    if (!reponse.corps_complet) return nullptr;
    auto valeur = j::analyser_valeur(reponse.corps, j::Doublons::dernier_gagne);
    return valeur ? std::move(*valeur) : j::Valeur(nullptr);
}

// The string at `chemin` (member names from the top-level object); absent when a step is missing or
// the value is not a string.
std::optional<std::string> chaine(const j::Valeur& corps, std::initializer_list<const char*> chemin) {
    // Walks down by pointer, so only the final string is copied. For {"user", "id"} it steps from
    // the body to "user", then to "id"; each level is checked to be an object before the lookup.
    const j::Valeur* courant = &corps;
    for (const char* cle : chemin) {
        if (!courant->is_object()) return std::nullopt;
        const auto it = courant->find(cle);
        if (it == courant->end()) return std::nullopt;
        courant = &*it;
    }
    if (!courant->is_string()) return std::nullopt;
    return courant->get<std::string>();
}

// The first of `cles` present at the top level decides: its string, else the default.
std::string texte_erreur(const j::Valeur& corps, std::initializer_list<const char*> cles, std::string_view defaut) {
    if (corps.is_object()) {
        for (const char* cle : cles) {
            const auto it = corps.find(cle);
            if (it == corps.end()) continue;
            // The search stops at the first key present, even if its value is no string: {"msg":
            // null, "message": "x"} gives the default text and not "x".
            return it->is_string() ? it->get<std::string>() : std::string(defaut);
        }
    }
    return std::string(defaut);
}

// The access token of an accepted reply, when it holds one that can be used: a non-empty string.
std::optional<std::string> jeton_utilisable(const j::Valeur& corps) {
    auto access_token = chaine(corps, {"access_token"});
    if (!access_token || access_token->empty()) return std::nullopt;
    return access_token;
}

// The order is the priority when a body holds several of these keys. Sign-up passes its own order,
// with "msg" first.
constexpr std::initializer_list<const char*> cles_erreur = {"error_description", "msg", "message"};

// "id" at the top level when the body has one (empty when not a string), else "/user/id".
std::string identifiant_utilisateur(const j::Valeur& corps) {
    // An "id" at the top level settles the matter: if it is a number the result is empty, and
    // "/user/id" is not tried.
    if (corps.is_object() && corps.contains("id")) return chaine(corps, {"id"}).value_or("");
    return chaine(corps, {"user", "id"}).value_or("");
}

// The elements of an initializer_list are const, so each value is copied into the object. A
// repeated name would keep its last value.
j::Valeur objet(std::initializer_list<std::pair<const char*, j::Valeur>> membres) {
    j::Valeur o = j::Valeur::object();
    for (const auto& [cle, valeur] : membres) o[cle] = valeur;
    return o;
}

}  // namespace

bool hote_boucle_locale(std::string_view hote) { return hote == "127.0.0.1" || hote == "::1" || hote == "localhost"; }

std::optional<std::string> verifier_url_backend(std::string_view url) {
    if (url.empty()) return "aucune adresse de backend configurée (SUPABASE_URL vide)";
    const auto separateur = url.find("://");
    const std::string schema = separateur == std::string_view::npos ? std::string() : minuscules_ascii(url.substr(0, separateur));
    if (schema == "https") return std::nullopt;
    if (schema == "http") {
        // A scheme equal to "http" means the separator was found, so skipping its three characters
        // stays within the text.
        const std::string hote = hote_url(url.substr(separateur + 3));
        if (hote_boucle_locale(hote)) return std::nullopt;
    }
    return "adresse du backend refusée : « " + std::string(url) +
           " » n'est pas en https (http n'est admis que vers 127.0.0.1, ::1 ou localhost)";
}

namespace {

using Reponse = std::expected<ReponseHttp, std::string>;

// Each call in two halves: the request it sends, and what its reply means (both plain functions).

Requete requete_connexion(const BackendAuth& b, const std::string& email, const std::string& mot_de_passe) {
    // No bearer token goes with this call, as there is no session yet; the password travels in the
    // JSON body.
    return {"POST", "/auth/v1/token?grant_type=password", objet({{"email", email}, {"password", mot_de_passe}}),
            std::nullopt, b.delais.appel};
}

// The body is read before the status is judged because both branches need it: a refusal for its
// error text, a success for its tokens.
ResultatAuth resultat_connexion(const Reponse& reponse, const std::string& email) {
    if (!reponse) return {false, "Erreur réseau lors de la connexion: " + reponse.error(), std::nullopt};
    const j::Valeur corps = lire_corps(*reponse);
    if (!reussie(*reponse)) return {false, texte_erreur(corps, cles_erreur, "Identifiants incorrects"), std::nullopt};
    auto access_token = jeton_utilisable(corps);
    // A cut-off or odd body is no sign-in: nothing to save.
    if (!access_token) return {false, std::string(message_connexion_illisible), std::nullopt};
    SessionUtilisateur session;
    session.access_token = std::move(*access_token);
    // A missing refresh token does not fail the sign-in: the session is returned with that field
    // absent.
    session.refresh_token = chaine(corps, {"refresh_token"});
    session.user_id = chaine(corps, {"user", "id"}).value_or("");
    // The backend's form of the address wins over the typed one, which serves when the reply has
    // none.
    session.email = chaine(corps, {"user", "email"}).value_or(email);
    return {true, "Connexion réussie.", std::move(session)};
}

Requete requete_inscription(const BackendAuth& b, const std::string& email, const std::string& mot_de_passe,
                            const std::optional<std::string>& nom_complet,
                            const std::optional<std::string>& nom_utilisateur) {
    // A name that was not given is left out instead of being sent as null. With neither name,
    // "data" is still sent as an empty object.
    j::Valeur donnees = j::Valeur::object();
    if (nom_complet) donnees["full_name"] = *nom_complet;
    if (nom_utilisateur) donnees["username"] = *nom_utilisateur;
    return {"POST", "/auth/v1/signup", objet({{"data", donnees}, {"email", email}, {"password", mot_de_passe}}),
            std::nullopt, b.delais.appel};
}

ResultatAuth resultat_inscription(const Reponse& reponse, const std::string& email) {
    if (!reponse) return {false, "Erreur réseau lors de la communication Supabase: " + reponse.error(), std::nullopt};
    const j::Valeur corps = lire_corps(*reponse);
    if (!reussie(*reponse)) {
        // Same keys as cles_erreur in another order: if a body has both "msg" and
        // "error_description", sign-up shows "msg" where sign-in shows "error_description".
        return {false, texte_erreur(corps, {"msg", "message", "error_description"}, "Échec de l'inscription"),
                std::nullopt};
    }
    auto access_token = jeton_utilisable(corps);
    // No access token: the backend waits for the address to be confirmed with the code it sent.
    if (!access_token) return {true, std::string(marqueur_code_otp_requis), std::nullopt};
    SessionUtilisateur session;
    session.access_token = std::move(*access_token);
    session.refresh_token = chaine(corps, {"refresh_token"});
    // The id is accepted at the top level or under "user". The address below is the caller's own,
    // whatever the reply says.
    session.user_id = identifiant_utilisateur(corps);
    session.email = email;
    return {true, "Compte créé avec succès !", std::move(session)};
}

Requete requete_code_otp(const BackendAuth& b, const std::string& email, const std::string& code,
                         const std::string& type_code) {
    // `type_code` is passed on as received; no check of its value is made here.
    return {"POST", "/auth/v1/verify", objet({{"email", email}, {"token", code}, {"type", type_code}}), std::nullopt,
            b.delais.appel};
}

// Like the sign-in, this needs a usable token to succeed, but the user id may also come from the
// top level of the body.
ResultatAuth resultat_code_otp(const Reponse& reponse, const std::string& email) {
    if (!reponse) return {false, "Erreur de connexion lors de la vérification du code : " + reponse.error(), std::nullopt};
    const j::Valeur corps = lire_corps(*reponse);
    if (!reussie(*reponse)) {
        return {false, texte_erreur(corps, cles_erreur, "Code de vérification invalide ou expiré"), std::nullopt};
    }
    auto access_token = jeton_utilisable(corps);
    // A session without a token would be saved and then fail every later call: the code is not taken.
    if (!access_token) return {false, std::string(message_code_otp_incomplet), std::nullopt};
    SessionUtilisateur session;
    session.user_id = identifiant_utilisateur(corps);
    session.access_token = std::move(*access_token);
    session.refresh_token = chaine(corps, {"refresh_token"});
    session.email = chaine(corps, {"user", "email"}).value_or(email);
    return {true, "Code validé avec succès !", std::move(session)};
}

Requete requete_reinitialisation(const BackendAuth& b, const std::string& email) {
    return {"POST", "/auth/v1/recover", objet({{"email", email}}), std::nullopt, b.delais.appel};
}

// Calls whose result is a success text or an error text.
std::expected<std::string, std::string> resultat_texte(const Reponse& reponse, std::string_view defaut,
                                                       std::string_view succes) {
    // With no reply there is no body to look at, so the client's own description is used. This
    // test must come first: the lines below dereference `reponse`.
    if (!reponse) return std::unexpected("Erreur réseau: " + reponse.error());
    // The body is parsed on refusal alone. Success rests on the status, so an empty or unreadable
    // 2xx body still gives the success text.
    if (!reussie(*reponse)) return std::unexpected(texte_erreur(lire_corps(*reponse), cles_erreur, defaut));
    return std::string(succes);
}

// The access token identifies the account through the Authorization header; the body carries
// nothing but the new password.
Requete requete_mot_de_passe(const BackendAuth& b, const std::string& access_token, const std::string& mot_de_passe) {
    return {"PUT", "/auth/v1/user", objet({{"password", mot_de_passe}}), access_token, b.delais.appel};
}

// Has its own bound, 5 s by default against 30 s for the calls using `appel`.
Requete requete_rafraichissement(const BackendAuth& b, const std::string& refresh_token) {
    return {"POST", "/auth/v1/token?grant_type=refresh_token", objet({{"refresh_token", refresh_token}}),
            std::nullopt, b.delais.rafraichissement};
}

// No reply, a refusal and a body without a token all give the same empty result, so the caller
// cannot tell an expired token from a network failure.
std::optional<SessionUtilisateur> resultat_rafraichissement(const Reponse& reponse, const std::string& refresh_token) {
    if (!reponse || !reussie(*reponse)) return std::nullopt;
    const j::Valeur corps = lire_corps(*reponse);
    auto access_token = chaine(corps, {"access_token"});
    if (!access_token) return std::nullopt;
    SessionUtilisateur session;
    session.access_token = std::move(*access_token);
    // When the reply brings no new refresh token the one just used is kept; without this the
    // session could not be refreshed again.
    session.refresh_token = chaine(corps, {"refresh_token"}).value_or(refresh_token);
    session.user_id = chaine(corps, {"user", "id"}).value_or("");
    // No address was passed in to fall back on, so user id and email may both be empty; a caller
    // that needs them must keep its earlier values.
    session.email = chaine(corps, {"user", "email"}).value_or("");
    return session;
}

// No body, so appeler adds no Content-Type header, and the client sends a plain GET.
Requete requete_utilisateur(const BackendAuth& b, const std::string& access_token) {
    return {"GET", "/auth/v1/user", std::nullopt, access_token, b.delais.lecture_utilisateur};
}

std::optional<ReponseUtilisateur> resultat_utilisateur(const Reponse& reponse) {
    if (!reponse) return std::nullopt;
    // A refusal is still a result: a 401 gives statut 401 with a null body, while an empty
    // optional means that no status was obtained.
    ReponseUtilisateur resultat{reponse->statut, nullptr};
    if (reussie(*reponse)) resultat.corps = lire_corps(*reponse);
    return resultat;
}

}  // namespace

// The parameters are taken by value so that the coroutine owns them while suspended; `email` is
// needed again after the reply, as the fallback address.
boost::asio::awaitable<ResultatAuth> se_connecter(BackendAuth backend, std::string email, std::string mot_de_passe) {
    co_return resultat_connexion(co_await appeler(backend, requete_connexion(backend, email, mot_de_passe)), email);
}

boost::asio::awaitable<ResultatAuth> creer_compte(BackendAuth backend, std::string email, std::string mot_de_passe,
                                                  std::optional<std::string> nom_complet,
                                                  std::optional<std::string> nom_utilisateur) {
    // appeler takes the Requete by value, so the moved request lives in that coroutine until the
    // reply arrives.
    auto requete = requete_inscription(backend, email, mot_de_passe, nom_complet, nom_utilisateur);
    co_return resultat_inscription(co_await appeler(backend, std::move(requete)), email);
}

boost::asio::awaitable<ResultatAuth> verifier_code_otp(BackendAuth backend, std::string email, std::string code,
                                                       std::string type_code) {
    co_return resultat_code_otp(co_await appeler(backend, requete_code_otp(backend, email, code, type_code)), email);
}

boost::asio::awaitable<std::expected<std::string, std::string>> envoyer_code_reinitialisation(BackendAuth backend,
                                                                                              std::string email) {
    co_return resultat_texte(co_await appeler(backend, requete_reinitialisation(backend, email)),
                             "Impossible d'envoyer le code de réinitialisation",
                             "Un code de réinitialisation a été envoyé à votre adresse email.");
}

boost::asio::awaitable<std::expected<std::string, std::string>> changer_mot_de_passe(BackendAuth backend,
                                                                                     std::string access_token,
                                                                                     std::string nouveau_mot_de_passe) {
    co_return resultat_texte(
        co_await appeler(backend, requete_mot_de_passe(backend, access_token, nouveau_mot_de_passe)),
        "Impossible de mettre à jour le mot de passe", "Mot de passe mis à jour avec succès !");
}

// The token serves twice, in the request and then as the fallback for the new session, which is
// why it is not moved into the builder.
boost::asio::awaitable<std::optional<SessionUtilisateur>> rafraichir_session(BackendAuth backend,
                                                                             std::string refresh_token) {
    co_return resultat_rafraichissement(co_await appeler(backend, requete_rafraichissement(backend, refresh_token)),
                                        refresh_token);
}

boost::asio::awaitable<std::optional<ReponseUtilisateur>> lire_utilisateur(BackendAuth backend,
                                                                           std::string access_token) {
    co_return resultat_utilisateur(co_await appeler(backend, requete_utilisateur(backend, access_token)));
}

}  // namespace authentification
