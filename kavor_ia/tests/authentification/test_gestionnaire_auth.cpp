/*
 * Runs the account calls against an HTTP server scripted in the same process, checking what each
 * one puts on the wire and what it makes of the reply. A test scripts a reply for a method and
 * path, builds a backend pointing at that server, runs the coroutine to its end, then looks at the
 * result or at the recorded requests. Replies set with `repondre_une_fois` go with the single call
 * that follows, while those set with `repondre` stand until replaced. Later tests cover closed
 * ports, stalled replies, values that cannot go into a header, and the rule on which backend
 * addresses are accepted.
 */
#include "authentification/gestionnaire_auth.hpp"

#include <chrono>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "banc_essai/faux_backend_auth/faux_backend_auth.hpp"
#include "commun/execution/runtime.hpp"

namespace authentification {
namespace {

using banc_essai::FauxBackendAuth;
using banc_essai::ReponseScriptee;
using namespace std::chrono_literals;

// googletest builds a new fixture for each test, so scripted replies and recorded requests do not
// pass from one test to the next. Members are destroyed in reverse order: the client goes first,
// then the runtime whose pool it was given, and the fake server last.
class GestionnaireAuth : public ::testing::Test {
protected:
    // The runtime comes first because the client is created on its pool. A fatal assertion here
    // keeps the test body from running, which is why the helpers use `runtime_` and `client_`
    // without checking them.
    void SetUp() override {
        auto r = commun::execution::Runtime::creer(2, 4);
        ASSERT_TRUE(r) << r.error();
        runtime_ = std::move(*r);
        auto client = ClientHttp::creer(runtime_->pool());
        ASSERT_TRUE(client) << client.error();
        client_ = std::move(*client);
    }

    // Each call makes its own configuration, so a test can change the address, the key or a time
    // bound for one backend without touching another. The HTTP client is shared by all of them.
    // Left out, `delais` keeps the default bounds of `DelaisAuth`.
    BackendAuth backend(std::string url, std::string cle = "cle-anon", DelaisAuth delais = {}) {
        auto configuration = std::make_shared<config::ConfigurationEnv>();
        configuration->url_supabase = std::move(url);
        configuration->cle_anon_supabase = std::move(cle);
        return BackendAuth{configuration, client_, delais};
    }
    BackendAuth backend() { return backend(faux_.url()); }

    // Blocks the test thread until the coroutine has finished, so the server's request log can be
    // read right after it returns.
    template <class T>
    T executer(boost::asio::awaitable<T> corps) {
        return runtime_->bloquer_sur(std::move(corps));
    }
    // Starts the coroutine and returns at once, which lets two calls overlap. `get()` on the
    // future waits for the result and rethrows an exception that left the coroutine.
    template <class T>
    std::future<T> lancer(boost::asio::awaitable<T> corps) {
        return boost::asio::co_spawn(runtime_->contexte(), std::move(corps), boost::asio::use_future);
    }

    // Expects exactly one recorded request. The expectation is not fatal, so an empty log still
    // reaches the return: an empty request is handed back there, since `front()` on an empty
    // vector is undefined.
    banc_essai::RequeteRecue seule_requete() {
        const auto requetes = faux_.requetes();
        EXPECT_EQ(requetes.size(), 1u);
        return requetes.empty() ? banc_essai::RequeteRecue{} : requetes.front();
    }

    FauxBackendAuth faux_;
    std::unique_ptr<commun::execution::Runtime> runtime_;
    std::shared_ptr<ClientHttp> client_;
};

// Pins the method, target, headers and body of each account call. Bodies are compared as text, so
// the order of the JSON keys counts too: `data`, `email`, `password` for a sign-up.
TEST_F(GestionnaireAuth, FormeDesSeptAppels) {
    struct Attendu {
        const char* methode;
        const char* cible;
        // No value here means that the request must carry no Authorization header, as for the
        // calls made before the user has an access token.
        std::optional<std::string> autorisation;
        std::optional<std::string> corps;  // none: no body and no Content-Type
    };
    // Checks the one request in the log, then empties it. It has to run after every call: skip it
    // once and the next check finds two requests and fails on the count.
    const auto verifier = [&](const Attendu& a) {
        const auto r = seule_requete();
        SCOPED_TRACE(a.cible);
        EXPECT_EQ(r.methode, a.methode);
        EXPECT_EQ(r.cible, a.cible);
        EXPECT_EQ(r.entete("apikey"), "cle-anon");
        EXPECT_EQ(r.entete("Authorization"), a.autorisation);
        // The expected Content-Type follows from the body: JSON when there is one, no header at
        // all when there is none, as in the final GET.
        EXPECT_EQ(r.entete("Content-Type"), a.corps ? std::optional<std::string>("application/json") : std::nullopt);
        EXPECT_EQ(r.corps, a.corps.value_or(""));
        faux_.effacer_requetes();
    };

    executer(se_connecter(backend(), " A@b.fr", "mot de passe é"));
    verifier({"POST", "/auth/v1/token?grant_type=password", std::nullopt,
              R"({"email":" A@b.fr","password":"mot de passe é"})"});
    executer(creer_compte(backend(), "a@b.fr", "secret", "Jean Dupont", "jd"));
    verifier({"POST", "/auth/v1/signup", std::nullopt,
              R"({"data":{"full_name":"Jean Dupont","username":"jd"},"email":"a@b.fr","password":"secret"})"});
    // Without a full name and a username their keys are left out, yet `data` is still sent as an
    // empty object.
    executer(creer_compte(backend(), "a@b.fr", "secret", std::nullopt, std::nullopt));
    verifier({"POST", "/auth/v1/signup", std::nullopt, R"({"data":{},"email":"a@b.fr","password":"secret"})"});
    executer(verifier_code_otp(backend(), "a@b.fr", "123456", "recovery"));
    verifier({"POST", "/auth/v1/verify", std::nullopt, R"({"email":"a@b.fr","token":"123456","type":"recovery"})"});
    executer(envoyer_code_reinitialisation(backend(), "a@b.fr"));
    verifier({"POST", "/auth/v1/recover", std::nullopt, R"({"email":"a@b.fr"})"});
    // The access token goes into the Authorization header only; the body holds nothing but the new
    // password.
    executer(changer_mot_de_passe(backend(), "jeton-acces", "nouveau"));
    verifier({"PUT", "/auth/v1/user", "Bearer jeton-acces", R"({"password":"nouveau"})"});
    executer(rafraichir_session(backend(), "jeton-renouv"));
    verifier({"POST", "/auth/v1/token?grant_type=refresh_token", std::nullopt, R"({"refresh_token":"jeton-renouv"})"});
    executer(lire_utilisateur(backend(), "jeton-acces"));
    verifier({"GET", "/auth/v1/user", "Bearer jeton-acces", std::nullopt});
}

// Sign-in and sign-up read the error text from the same keys in a different order, so one reply
// can give two messages. Each reply below is therefore sent to both calls.
TEST_F(GestionnaireAuth, TexteDErreurSelonLaPrioriteDesCles) {
    struct Cas {
        ReponseScriptee reponse;
        const char* connexion;   // keys error_description, msg, message
        const char* inscription;  // keys msg, message, error_description
    };
    // The first key present decides, even if its value is unusable: with `error_description` set
    // to 5, sign-in falls back to its default text and does not go on to `msg`, while sign-up,
    // which looks at `msg` first, returns "msg". An empty `msg` is kept as an empty message. A
    // body that is not a JSON object, such as HTML or an array, gives the default text of the
    // call.
    const Cas cas[] = {
        {ReponseScriptee::brut(400, R"({"error_description":"description","msg":"msg"})"), "description", "msg"},
        {ReponseScriptee::brut(400, R"({"error_description":5,"msg":"msg"})"), "Identifiants incorrects", "msg"},
        {ReponseScriptee::brut(400, R"({"message":"message","error_description":"description"})"), "description", "message"},
        {ReponseScriptee::brut(400, R"({"msg":""})"), "", ""},
        {ReponseScriptee::brut(500, "<html>erreur</html>"), "Identifiants incorrects", "Échec de l'inscription"},
        {ReponseScriptee::brut(400, R"(["msg"])"), "Identifiants incorrects", "Échec de l'inscription"},
        {ReponseScriptee::erreur_msg(400, "invalid_credentials", "Invalid login credentials"), "Invalid login credentials",
         "Invalid login credentials"},
        {ReponseScriptee::erreur_message(422, "weak_password", "Password too weak"), "Password too weak", "Password too weak"},
        {ReponseScriptee::erreur_oauth(400, "invalid_grant", "Invalid Refresh Token"), "Invalid Refresh Token",
         "Invalid Refresh Token"},
        {ReponseScriptee::brut(429, R"({"code":429,"msg":"For security purposes, you can only request this after 37 seconds."})"),
         "For security purposes, you can only request this after 37 seconds.",
         "For security purposes, you can only request this after 37 seconds."},
    };
    // Setting the reply again for the same method and path replaces that of the previous case, so
    // both routes answer with the current one.
    for (const auto& c : cas) {
        SCOPED_TRACE(c.reponse.corps);
        faux_.repondre("POST", "/auth/v1/token?grant_type=password", c.reponse);
        faux_.repondre("POST", "/auth/v1/signup", c.reponse);
        const auto connexion = executer(se_connecter(backend(), "a@b.fr", "x"));
        EXPECT_FALSE(connexion.succes);
        EXPECT_EQ(connexion.message, c.connexion);
        EXPECT_FALSE(connexion.session);
        const auto inscription = executer(creer_compte(backend(), "a@b.fr", "x", std::nullopt, std::nullopt));
        EXPECT_FALSE(inscription.succes);
        EXPECT_EQ(inscription.message, c.inscription);
    }
    // An error body without any of the keys gives a default text that differs from call to call.
    // The code check carries it in `message`, while the reset and password calls return it through
    // `error()`.
    faux_.repondre("POST", "/auth/v1/verify", ReponseScriptee::brut(403, "{}"));
    faux_.repondre("POST", "/auth/v1/recover", ReponseScriptee::brut(500, "{}"));
    faux_.repondre("PUT", "/auth/v1/user", ReponseScriptee::brut(401, "{}"));
    EXPECT_EQ(executer(verifier_code_otp(backend(), "a@b.fr", "123456", "signup")).message,
              "Code de vérification invalide ou expiré");
    EXPECT_EQ(executer(envoyer_code_reinitialisation(backend(), "a@b.fr")).error(),
              "Impossible d'envoyer le code de réinitialisation");
    EXPECT_EQ(executer(changer_mot_de_passe(backend(), "t", "nouveau")).error(),
              "Impossible de mettre à jour le mot de passe");
}

TEST_F(GestionnaireAuth, LectureDesReponsesAcceptees) {
    // Sign-in without "user": empty id, the address that was sent.
    faux_.repondre_une_fois("POST", "/auth/v1/token?grant_type=password", ReponseScriptee::session("acces", "", "", ""));
    auto connexion = executer(se_connecter(backend(), "Moi@b.fr", "x"));
    ASSERT_TRUE(connexion.succes && connexion.session);
    EXPECT_EQ(connexion.message, "Connexion réussie.");
    EXPECT_EQ(*connexion.session, (coffre_session::SessionUtilisateur{"", "Moi@b.fr", "acces", std::nullopt}));
    faux_.repondre_une_fois("POST", "/auth/v1/token?grant_type=password",
                            ReponseScriptee::session("acces", "renouv", "u-1", "moi@b.fr"));
    connexion = executer(se_connecter(backend(), "Moi@b.fr", "x"));
    EXPECT_EQ(*connexion.session, (coffre_session::SessionUtilisateur{"u-1", "moi@b.fr", "acces", "renouv"}));

    // Sign-up waiting for its code: no access token, or an empty one.
    for (const char* corps : {R"({"id":"u-2","email":"a@b.fr","confirmation_sent_at":"2025-01-01T00:00:00Z"})",
                              R"({"access_token":"","user":{"id":"u-2"}})"}) {
        faux_.repondre_une_fois("POST", "/auth/v1/signup", ReponseScriptee::brut(200, corps));
        // An accepted sign-up without a token is a success with no session. The marker in
        // `message` is what tells the caller to ask for the code, so `succes` alone does not mean
        // that the user is signed in.
        const auto inscription = executer(creer_compte(backend(), "a@b.fr", "x", std::nullopt, std::nullopt));
        EXPECT_TRUE(inscription.succes);
        EXPECT_EQ(inscription.message, "CODE_OTP_REQUIS");
        EXPECT_FALSE(inscription.session);
    }
    // A top-level "id" that is not a string gives an empty id, even with "/user/id" present.
    faux_.repondre_une_fois("POST", "/auth/v1/signup",
                            ReponseScriptee::brut(200, R"({"access_token":"a","id":7,"user":{"id":"u-3"}})"));
    const auto inscription = executer(creer_compte(backend(), "a@b.fr", "x", std::nullopt, std::nullopt));
    ASSERT_TRUE(inscription.session);
    EXPECT_EQ(*inscription.session, (coffre_session::SessionUtilisateur{"", "a@b.fr", "a", std::nullopt}));

    faux_.repondre_une_fois("POST", "/auth/v1/verify",
                            ReponseScriptee::brut(200, R"({"access_token":"a","refresh_token":"r","user":{"id":"u-4"}})"));
    // The user object holds an id but no address, so the session takes the address given to the
    // call.
    const auto code = executer(verifier_code_otp(backend(), "a@b.fr", "123456", "signup"));
    ASSERT_TRUE(code.succes && code.session);
    EXPECT_EQ(*code.session, (coffre_session::SessionUtilisateur{"u-4", "a@b.fr", "a", "r"}));

    // A refresh keeps the refresh token sent when the reply has none; a null access token gives nothing.
    faux_.repondre_une_fois("POST", "/auth/v1/token?grant_type=refresh_token",
                            ReponseScriptee::brut(200, R"({"access_token":"neuf"})"));
    // The call is given only a refresh token, so it has no address to fall back on: with no user
    // in the reply, both id and address stay empty.
    EXPECT_EQ(executer(rafraichir_session(backend(), "ancien")),
              (coffre_session::SessionUtilisateur{"", "", "neuf", "ancien"}));
    faux_.repondre_une_fois("POST", "/auth/v1/token?grant_type=refresh_token",
                            ReponseScriptee::brut(200, R"({"access_token":null,"refresh_token":"x"})"));
    EXPECT_FALSE(executer(rafraichir_session(backend(), "ancien")));

    faux_.repondre_une_fois("GET", "/auth/v1/user", ReponseScriptee::brut(200, R"({"id":"u-5","email":"a@b.fr"})"));
    // A result is present as soon as the server has answered, so callers must look at `statut`.
    // The 401 below still gives a value, but its body is null although the reply held valid JSON.
    auto utilisateur = executer(lire_utilisateur(backend(), "t"));
    ASSERT_TRUE(utilisateur);
    EXPECT_EQ(utilisateur->statut, 200);
    EXPECT_EQ(utilisateur->corps["id"], "u-5");
    faux_.repondre_une_fois("GET", "/auth/v1/user", ReponseScriptee::erreur_msg(401, "bad_jwt", "invalid JWT"));
    utilisateur = executer(lire_utilisateur(backend(), "t"));
    ASSERT_TRUE(utilisateur);
    EXPECT_EQ(utilisateur->statut, 401);
    EXPECT_TRUE(utilisateur->corps.is_null());
}

// A status of 200 is not enough for sign-in: the reply must parse and hold a non-empty string as
// access token. The truncated case does contain the token "a", but the JSON breaks off later and
// nothing is taken from it. Each case must end without a session, so that no caller goes on with a
// half-read one.
TEST_F(GestionnaireAuth, ConnexionAccepteeSansJetonUtilisableEstUnEchec) {
    for (const char* corps : {R"({"refresh_token":"r","user":{"id":"u-1","email":"a@b.fr"}})",
                              R"({"access_token":"","refresh_token":"r"})", R"({"access_token":null})",
                              R"({"access_token":5})", R"({"access_token":"a","refresh_token":"r","us)", ""}) {
        faux_.repondre_une_fois("POST", "/auth/v1/token?grant_type=password", ReponseScriptee::brut(200, corps));
        const auto connexion = executer(se_connecter(backend(), "a@b.fr", "x"));
        EXPECT_FALSE(connexion.succes) << corps;
        EXPECT_EQ(connexion.message, message_connexion_illisible) << corps;
        EXPECT_FALSE(connexion.session) << corps;
    }
}

// Unlike a sign-up, where a missing token means that a code is still awaited, an accepted code
// without a usable token is a failure. The last case sets the lower limit: the token alone is
// enough, with an empty id and the address that was sent.
TEST_F(GestionnaireAuth, CodeAccepteSansJetonUtilisableEstUnEchec) {
    using coffre_session::SessionUtilisateur;
    const struct {
        const char* corps;
        std::optional<SessionUtilisateur> session;  // nothing: the code is not taken
    } cas[] = {
        {R"({"id":"u-1","email":"a@b.fr","confirmation_sent_at":"2025-01-01T00:00:00Z"})", std::nullopt},
        {R"({"access_token":"","refresh_token":"r","user":{"id":"u-1"}})", std::nullopt},
        {R"({"access_token":null,"user":{"id":"u-1"}})", std::nullopt},
        {R"({"access_token":["a"]})", std::nullopt},
        {R"({"access_token":"a","refresh_token":"r","us)", std::nullopt},  // cut off
        {"", std::nullopt},
        {"[]", std::nullopt},
        // A token without the user is usable: the id comes later from the current-user request.
        {R"({"access_token":"a","refresh_token":"r"})", SessionUtilisateur{"", "Moi@b.fr", "a", "r"}},
    };
    // Both kinds of code go through the same table, since the token rule must hold for account
    // confirmation and for password recovery alike.
    for (const char* type : {"signup", "recovery"}) {
        for (const auto& c : cas) {
            faux_.repondre_une_fois("POST", "/auth/v1/verify", ReponseScriptee::brut(200, c.corps));
            const auto code = executer(verifier_code_otp(backend(), "Moi@b.fr", "123456", type));
            EXPECT_EQ(code.succes, c.session.has_value()) << type << " " << c.corps;
            EXPECT_EQ(code.message, c.session ? "Code validé avec succès !" : message_code_otp_incomplet)
                << type << " " << c.corps;
            EXPECT_EQ(code.session, c.session) << type << " " << c.corps;
        }
    }
}

// Checks duplicate keys at the top level, inside `user`, and in an error body. For the first
// reply, `access_token` goes from "vieux" to "neuf" and the id from "u-1" to "u-2", and the
// session must hold the later values.
TEST_F(GestionnaireAuth, CleRepeteeDansUneReponseLaDerniereValeurGagne) {
    faux_.repondre_une_fois(
        "POST", "/auth/v1/token?grant_type=password",
        ReponseScriptee::brut(200, R"({"access_token":"vieux","user":{"id":"u-1","id":"u-2"},"access_token":"neuf"})"));
    const auto connexion = executer(se_connecter(backend(), "a@b.fr", "x"));
    ASSERT_TRUE(connexion.succes && connexion.session) << connexion.message;
    EXPECT_EQ(*connexion.session, (coffre_session::SessionUtilisateur{"u-2", "a@b.fr", "neuf", std::nullopt}));
    faux_.repondre_une_fois("POST", "/auth/v1/token?grant_type=password",
                            ReponseScriptee::brut(400, R"({"msg":"premier","msg":"Invalid login credentials"})"));
    EXPECT_EQ(executer(se_connecter(backend(), "a@b.fr", "x")).message, "Invalid login credentials");
    faux_.repondre_une_fois("GET", "/auth/v1/user", ReponseScriptee::brut(200, R"({"id":"u-5","id":"u-6"})"));
    const auto utilisateur = executer(lire_utilisateur(backend(), "t"));
    ASSERT_TRUE(utilisateur);
    EXPECT_EQ(utilisateur->corps["id"], "u-6");
}

// Stopping a second fake server leaves an address on which nothing listens, while the fixture's
// own server keeps running. Each call with an error text puts its own prefix before the same
// connection description.
TEST_F(GestionnaireAuth, EchecReseauPortFerme) {
    FauxBackendAuth ferme;
    const std::string url = ferme.url();
    ferme.arreter();
    const auto b = backend(url);
    // Only the start of the message is compared, so whatever the HTTP client adds after the port
    // does not matter.
    const std::string description = "Failed to connect to 127.0.0.1 port " + std::to_string(ferme.port());

    const auto connexion = executer(se_connecter(b, "a@b.fr", "x"));
    EXPECT_FALSE(connexion.succes);
    EXPECT_TRUE(connexion.message.starts_with("Erreur réseau lors de la connexion: " + description)) << connexion.message;
    EXPECT_TRUE(executer(creer_compte(b, "a@b.fr", "x", std::nullopt, std::nullopt))
                    .message.starts_with("Erreur réseau lors de la communication Supabase: " + description));
    EXPECT_TRUE(executer(verifier_code_otp(b, "a@b.fr", "123456", "signup"))
                    .message.starts_with("Erreur de connexion lors de la vérification du code : " + description));
    EXPECT_TRUE(executer(envoyer_code_reinitialisation(b, "a@b.fr")).error().starts_with("Erreur réseau: " + description));
    EXPECT_TRUE(executer(changer_mot_de_passe(b, "t", "nouveau")).error().starts_with("Erreur réseau: " + description));
    // These two calls report a network failure as an empty result, with no text to tell it from
    // other causes.
    EXPECT_FALSE(executer(rafraichir_session(b, "r")));
    EXPECT_FALSE(executer(lire_utilisateur(b, "t")));
}

// Scripts three routes to stall before the status line, so that only the client's own time bound
// can end the call. The general bound of 30 s is checked as a value and not waited for.
TEST_F(GestionnaireAuth, DelaisDUnBackendQuiNeRepondPas) {
    EXPECT_EQ(DelaisAuth{}.appel, 30s);
    faux_.repondre("GET", "/auth/v1/user", [] {
        auto r = ReponseScriptee::brut(200, "{}");
        r.blocage = ReponseScriptee::Blocage::avant_statut;
        return r;
    }());
    faux_.repondre("POST", "/auth/v1/token?grant_type=refresh_token", [] {
        auto r = ReponseScriptee::session("a", "r", "u", "e");
        r.blocage = ReponseScriptee::Blocage::avant_statut;
        return r;
    }());
    faux_.repondre("POST", "/auth/v1/token?grant_type=password", [] {
        auto r = ReponseScriptee::session("a", "r", "u", "e");
        r.blocage = ReponseScriptee::Blocage::avant_statut;
        return r;
    }());

    // The two bounds of their own, with their real lengths, side by side.
    const auto debut = std::chrono::steady_clock::now();
    // Started together, the two waits overlap, and the test takes about as long as the longer one.
    // Only lower limits of 4 s and 5 s are checked, measured from the same start, so a slow
    // machine does not make the test fail.
    auto utilisateur = lancer(lire_utilisateur(backend(), "t"));
    auto rafraichi = lancer(rafraichir_session(backend(), "r"));
    EXPECT_FALSE(utilisateur.get());
    const auto apres_utilisateur = std::chrono::steady_clock::now() - debut;
    EXPECT_FALSE(rafraichi.get());
    const auto apres_rafraichi = std::chrono::steady_clock::now() - debut;
    EXPECT_GE(apres_utilisateur, 4s);
    EXPECT_GE(apres_rafraichi, 5s);

    // The other calls are bounded too (here with a short bound).
    const auto connexion = executer(se_connecter(backend(faux_.url(), "cle", {.appel = 300ms}), "a@b.fr", "x"));
    EXPECT_FALSE(connexion.succes);
    EXPECT_TRUE(connexion.message.starts_with("Erreur réseau lors de la connexion: Operation timed out"))
        << connexion.message;
    faux_.liberer_blocages();
}

// The counterpart of a stall before the status: here the status has arrived when the bound of 300
// ms ends the read. The result is kept with its 200 and a null body, so a status of 200 does not
// promise a readable user.
TEST_F(GestionnaireAuth, CorpsInterrompuApresLeStatut) {
    auto r = ReponseScriptee::brut(200, R"({"id":"u-1","email":"a@b.fr"})");
    r.blocage = ReponseScriptee::Blocage::pendant_corps;
    faux_.repondre("GET", "/auth/v1/user", r);
    const auto utilisateur = executer(lire_utilisateur(backend(faux_.url(), "cle", {.lecture_utilisateur = 300ms}), "t"));
    ASSERT_TRUE(utilisateur);
    EXPECT_EQ(utilisateur->statut, 200);
    EXPECT_TRUE(utilisateur->corps.is_null());
    faux_.liberer_blocages();
}

// A line break in a header value would end that header and turn "X-Injecte: 1" into another one.
// The request is refused while it is being built, and the message names the header but does not
// repeat its value, which may be a key or a token.
TEST_F(GestionnaireAuth, RetourALaLigneDansUneCleOuUnJetonRefuseSansRienEnvoyer) {
    const auto connexion = executer(se_connecter(backend(faux_.url(), "cle\r\nX-Injecte: 1"), "a@b.fr", "x"));
    EXPECT_FALSE(connexion.succes);
    EXPECT_EQ(connexion.message,
              "Erreur réseau lors de la connexion: requête impossible à construire : en-tête « apikey » invalide "
              "(retour chariot, saut de ligne ou caractère nul)");
    EXPECT_EQ(executer(changer_mot_de_passe(backend(), "jeton\nX-Injecte: 1", "nouveau")).error(),
              "Erreur réseau: requête impossible à construire : en-tête « Authorization » invalide "
              "(retour chariot, saut de ligne ou caractère nul)");
    EXPECT_FALSE(executer(lire_utilisateur(backend(), "jeton\r")));
    // The count covers all three calls above, including the token that ends in a lone carriage
    // return.
    EXPECT_EQ(faux_.nombre_requetes(), 0u);
}

// `std::nullopt` means accepted. Scheme and host are compared without regard to case, and a port,
// a path or a user name before the host does not change the decision.
TEST(UrlBackend, HttpsOuBoucleLocaleSeulement) {
    for (const char* url : {"https://projet.supabase.co", "HTTPS://projet.supabase.co", "http://127.0.0.1:54321",
                            "http://localhost", "http://LocalHost:8000/base", "http://[::1]:9999",
                            "http://nom@127.0.0.1:1"}) {
        EXPECT_EQ(verifier_url_backend(url), std::nullopt) << url;
    }
    for (const char* url : {"http://projet.supabase.co", "http://127.0.0.1.exemple.fr", "http://localhost@exemple.fr",
                            "http://[::2]:80", "ftp://127.0.0.1", "127.0.0.1:54321", ""}) {
        EXPECT_NE(verifier_url_backend(url), std::nullopt) << url;
    }
    EXPECT_EQ(verifier_url_backend("http://exemple.fr"),
              "adresse du backend refusée : « http://exemple.fr » n'est pas en https (http n'est admis que vers "
              "127.0.0.1, ::1 ou localhost)");
}

// A refused address reaches the user under the network error prefix. Checking the text after it
// proves that the address rule stopped the call, and not a failed lookup of the name.
TEST_F(GestionnaireAuth, UrlRefuseeRienNEstEnvoye) {
    const auto connexion = executer(se_connecter(backend("http://exemple.invalid"), "a@b.fr", "x"));
    EXPECT_FALSE(connexion.succes);
    EXPECT_TRUE(connexion.message.starts_with("Erreur réseau lors de la connexion: adresse du backend refusée"));
}

}  // namespace
}  // namespace authentification
