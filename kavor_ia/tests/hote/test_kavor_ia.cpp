// End to end: the built kavor_ia started with a temporary HOME, APPDATA and XDG_RUNTIME_DIR, its
// backend URL at the fake account backend, driven over its pipe by two clients.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "kavor_ia/tests/hote/banc_kavor_ia.hpp"
#include "banc_essai/client_tube/limite_clients.hpp"
#include "plateforme/systeme_hote.hpp"
#include "plateforme/tube_local.hpp"

namespace {

using namespace banc_kavor_ia;

// The second instance runs while the first holds the pipe: it prints its whole report except the
// ready line, writes one error line and leaves with status 0.
TEST_F(KavorIa, RapportDeDemarrageEtSecondeInstance) {
    auto premiere = demarrer();
    ASSERT_TRUE(premiere);
    auto attendu = banniere_et_rapport(backend_.url(), sans_session);
    attendu.push_back(pret);
    EXPECT_EQ(premiere->lignes_sortie(), attendu);

    auto seconde = lancer(backend_.url());
    ASSERT_TRUE(seconde);
    // The exit has to come from the program itself; stopping it earlier would give the status of a
    // terminated process instead of 0.
    ASSERT_TRUE(attendre_fin(*seconde, 20s));
    const auto statut = seconde->terminer(1s);
    ASSERT_TRUE(statut) << statut.error();
    EXPECT_EQ(*statut, 0);
    EXPECT_EQ(seconde->lignes_sortie(), banniere_et_rapport(backend_.url(), sans_session));
    const auto erreurs = seconde->lignes_erreur();
    ASSERT_EQ(erreurs.size(), 1u) << testing::PrintToString(erreurs);
    // Only the start is compared, since the end of the message is the system's own error text.
    EXPECT_TRUE(erreurs[0].starts_with(R"(❌ Erreur création du Named Pipe \\.\pipe\kavoria_ia : )")) << erreurs[0];

    // The first one still serves.
    auto client = banc_essai::ClientTube::connecter("kavoria_ia");
    EXPECT_EQ(requete(*client, R"({"type":"DEMARRER_SESSION_VOCALE"})"),
              attendue(false, "DEMARRER_SESSION_VOCALE", "Aucune clé API Gemini n'est configurée dans backend_ia/.env."));
}

// A refused address does not prevent startup: the pipe still opens, and the refusal comes back
// when an account request is made.
TEST_F(KavorIa, AdresseDuBackendEnClairRefusee) {
    auto p = lancer("http://comptes.exemple.fr");
    ASSERT_TRUE(p && p->attendre_sortie("prêt.", 20s));
    const auto sortie = p->lignes_sortie();
    // Fatal, so that index 4 exists. The refusal stands there, just after the line that shows the
    // URL.
    ASSERT_GE(sortie.size(), 5u);
    EXPECT_EQ(sortie[4],
              "⛔ Supabase URL refusée : adresse du backend refusée : « http://comptes.exemple.fr » n'est pas en https "
              "(http n'est admis que vers 127.0.0.1, ::1 ou localhost). Aucune requête de compte ne sera envoyée.");
    auto client = banc_essai::ClientTube::connecter("kavoria_ia");
    const auto r = requete(*client, R"({"type":"CONNEXION","email":"moi@exemple.fr","mot_de_passe":"secret"})");
    EXPECT_TRUE(r["message"].get<std::string>().starts_with("Erreur réseau lors de la connexion: adresse du backend refusée"));
}

TEST_F(KavorIa, LignesInvalidesDeuxClients) {
    auto p = demarrer();
    ASSERT_TRUE(p);
    auto un = banc_essai::ClientTube::connecter("kavoria_ia");
    auto deux = banc_essai::ClientTube::connecter("kavoria_ia");
    // The texts and columns are part of what clients see. A column is that of the last character
    // read: in the fourth row, null ends at character 32. A null `erreur` marks the row whose
    // message goes on to list the accepted actions; only its beginning is checked.
    const struct {
        const char* ligne;
        const char* erreur;
    } cas[] = {
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"type":"connexion"})", nullptr},
        {R"({"email":"a@b.fr"})", "missing field `type` at line 1 column 18"},
        {R"({"type":"CONNEXION","email":null,"mot_de_passe":"x"})", "invalid type: null, expected a string at line 1 column 32"},
        {R"(["CONNEXION","a@b.fr"])",
         "invalid length 1, expected struct variant ActionInterface::Connexion with 2 elements at line 1 column 21"},
        {R"(["DECONNEXION",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 16"},
        {R"(["CONNEXION",1)", "EOF while parsing a list at line 1 column 14"},
    };
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        // Even rows go to one client and odd rows to the other, so each connection has to survive
        // its own errors and receive only its own replies.
        auto& client = i % 2 == 0 ? *un : *deux;
        const auto r = requete(client, cas[i].ligne);
        EXPECT_EQ(r["succes"], false);
        EXPECT_EQ(r["action"], "ERREUR");
        EXPECT_TRUE(r["payload"].is_null());
        if (cas[i].erreur) {
            EXPECT_EQ(r["message"], std::string("Format JSON invalide: ") + cas[i].erreur);
        } else {
            EXPECT_TRUE(r["message"].get<std::string>().starts_with("Format JSON invalide: unknown variant `connexion`, expected one of `CONNEXION`, "));
        }
    }
    // Blank lines and the two unanswered requests give nothing: the next line answers the next request.
    un->envoyer("\n  \r\n{\"type\":\"FIN_TOUR_VOCAL\"}\n{\"type\":\"ENVOYER_AUDIO_VOCAL\",\"audio_base64\":\"AA==\"}\n");
    // Stopping is a success even when no voice session is running.
    EXPECT_EQ(requete(*un, R"({"type":"ARRETER_SESSION_VOCALE"})"),
              attendue(true, "ARRETER_SESSION_VOCALE", "Session vocale arrêtée."));
}

TEST_F(KavorIa, TroisEchecsDeConnexionBloquent) {
    auto p = demarrer();
    ASSERT_TRUE(p);
    // This reply stays in place for each matching request, unlike repondre_une_fois, which serves
    // one; the three attempts below all use it.
    backend_.repondre("POST", "/auth/v1/token?grant_type=password",
                      ReponseScriptee::erreur_msg(400, "invalid_credentials", "Invalid login credentials"));
    auto client = banc_essai::ClientTube::connecter("kavoria_ia");
    const std::string ligne = R"({"type":"CONNEXION","email":"moi@exemple.fr","mot_de_passe":"faux"})";
    // tentative waits out the short limiter between attempts. Those refusals do not reach the
    // backend, so the count below is exactly 3.
    EXPECT_EQ(tentative(*client, ligne), attendue(false, "CONNEXION", "Invalid login credentials"));
    EXPECT_EQ(tentative(*client, ligne), attendue(false, "CONNEXION", "Invalid login credentials"));
    j::Valeur bloque = j::Valeur::object();
    bloque["bloque"] = true;
    bloque["cooldown_secondes"] = 15u;
    // The third failure replaces the backend's own text with the lock message and carries the wait
    // in the payload, for the interface to display.
    EXPECT_EQ(tentative(*client, ligne),
              attendue(false, "CONNEXION", "Identifiants incorrects. Trop de tentatives : patientez 15s.", bloque));
    ASSERT_EQ(backend_.nombre_requetes(), 3u);
    const auto recue = backend_.requetes().back();
    EXPECT_EQ(recue.entete("apikey"), "cle-anon-e2e");
    // The program renames mot_de_passe to password and leaves out the type; the body is compared
    // as text, so the order of the keys counts too.
    EXPECT_EQ(recue.corps, R"({"email":"moi@exemple.fr","password":"faux"})");

    const auto refus = requete(*client, ligne);
    EXPECT_EQ(refus["succes"], false);
    // The prefix stops after the first digit because the countdown is already running: 15 or 14
    // seconds both fit.
    EXPECT_TRUE(refus["message"].get<std::string>().starts_with("Trop de tentatives. Veuillez patienter 1")) << refus;
    EXPECT_EQ(refus["payload"]["bloque"], true);
    EXPECT_EQ(backend_.nombre_requetes(), 3u);  // refused before the backend is called
}

// A status of 200 is not enough: without an access token the reply is an error, no vault is
// written, and the attempt counts towards the lock like a wrong password, as the third one shows.
TEST_F(KavorIa, ConnexionAccepteeSansJetonRienNEstEnregistreEtLaTentativeCompte) {
    auto p = demarrer();
    ASSERT_TRUE(p);
    backend_.repondre("POST", "/auth/v1/token?grant_type=password",
                      ReponseScriptee::brut(200, R"({"refresh_token":"r","user":{"id":"u-1","email":"moi@exemple.fr"}})"));
    auto client = banc_essai::ClientTube::connecter("kavoria_ia");
    const std::string ligne = R"({"type":"CONNEXION","email":"moi@exemple.fr","mot_de_passe":"x"})";
    const std::string illisible = "Réponse du serveur de connexion illisible (jeton d'accès absent). Veuillez réessayer.";
    EXPECT_EQ(tentative(*client, ligne), attendue(false, "CONNEXION", illisible));
    EXPECT_FALSE(fs::exists(chemin_coffre()));
    EXPECT_EQ(tentative(*client, ligne), attendue(false, "CONNEXION", illisible));
    // Only the lock is checked here; the refusal to save is checked again on the next line.
    EXPECT_EQ(tentative(*client, ligne)["payload"]["bloque"], true);
    EXPECT_FALSE(fs::exists(chemin_coffre()));
}

TEST_F(KavorIa, CodeAccepteSansJetonEstRefuseEtRienNEstEnregistre) {
    auto p = demarrer();
    ASSERT_TRUE(p);
    auto client = banc_essai::ClientTube::connecter("kavoria_ia");
    const std::string incomplet =
        "Réponse du serveur incomplète lors de la vérification du code (jeton d'accès absent). Veuillez réessayer.";
    // Two code types with two bodies make the 4 requests counted at the end. An empty access_token
    // is treated like a missing one, even with a refresh token beside it.
    for (const char* type : {"signup", "recovery"}) {
        for (const char* corps : {R"({"user":{"id":"u-1","email":"moi@exemple.fr"}})",
                                  R"({"access_token":"","refresh_token":"r","user":{"id":"u-1"}})"}) {
            backend_.repondre_une_fois("POST", "/auth/v1/verify", ReponseScriptee::brut(200, corps));
            // The spaces around the code do not stop the request: it still reaches the backend,
            // whose incomplete reply gives the error.
            const std::string ligne =
                std::string(R"({"type":"VERIFIER_OTP","email":"moi@exemple.fr","token":" 123456 ","type_otp":")") + type +
                R"("})";
            EXPECT_EQ(requete(*client, ligne), attendue(false, "VERIFIER_OTP", incomplet)) << type << " " << corps;
            EXPECT_FALSE(fs::exists(chemin_coffre())) << type << " " << corps;
        }
    }
    // Confirms that no session was kept by the running program either. This check does not call
    // the backend, so the count stays at 4.
    EXPECT_EQ(requete(*client, R"({"type":"VERIFICATION_SESSION"})"),
              attendue(false, "VERIFICATION_SESSION", "Aucune session active mémorisée."));
    EXPECT_EQ(backend_.nombre_requetes(), 4u);
}

// One account's whole life, in an order that matters: each step starts from the session or the
// vault left by the one before, and the tokens are numbered to show which renewal wrote them.
TEST_F(KavorIa, InscriptionCodeSessionPersistanteRenouvellementDeconnexion) {
    auto p = demarrer();
    ASSERT_TRUE(p);
    auto un = banc_essai::ClientTube::connecter("kavoria_ia");

    // The reply has a user but no token, so the program asks for the emailed code and saves
    // nothing yet.
    backend_.repondre_une_fois("POST", "/auth/v1/signup",
                               ReponseScriptee::brut(200, R"({"id":"u-1","email":"moi@exemple.fr","confirmation_sent_at":"2025-03-07T14:05:09Z"})"));
    j::Valeur attente = j::Valeur::object();
    attente["attente_otp"] = true;
    attente["email"] = "moi@exemple.fr";
    attente["type_otp"] = "signup";
    EXPECT_EQ(requete(*un, R"({"type":"INSCRIPTION","email":"moi@exemple.fr","mot_de_passe":"secret","nom_complet":"Moi"})"),
              attendue(true, "INSCRIPTION", "Un code de confirmation a été envoyé à votre adresse email.", attente));
    EXPECT_FALSE(fs::exists(chemin_coffre()));

    backend_.repondre_une_fois("POST", "/auth/v1/verify",
                               ReponseScriptee::session("acces-1", "renouv-1", "u-1", "moi@exemple.fr"));
    j::Valeur acces = j::Valeur::object();
    acces["access_token"] = "acces-1";
    // type_otp is left out here: the code is accepted without it.
    EXPECT_EQ(requete(*un, R"({"type":"VERIFIER_OTP","email":"moi@exemple.fr","token":"123456"})"),
              attendue(true, "VERIFIER_OTP", "Code validé avec succès !", acces));
    ASSERT_TRUE(fs::exists(chemin_coffre()));  // its mode: posix/
    // Read and closed at once: on Windows an open file cannot be replaced or removed.
    const std::string octets = [this] {
        std::ifstream flux(chemin_coffre(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(flux)), {});
    }();
    // The bytes are neither JSON nor a text in which the token can be found, yet the next check
    // reads all four fields back with the right key.
    EXPECT_FALSE(j::analyser_valeur(octets));
    EXPECT_EQ(octets.find("acces-1"), std::string::npos);
    EXPECT_EQ(coffre(), (coffre_session::SessionUtilisateur{"u-1", "moi@exemple.fr", "acces-1", "renouv-1"}));

    // A restart finds the remembered session.
    un.reset();
    // 143 is 128 + 15, the usual status after SIGTERM. The program has to end before demarrer
    // runs: assigning to p would release the old one only after the new one had started, and two
    // instances cannot both create the pipe.
    EXPECT_EQ(p->terminer(10s), 143);
    p = demarrer();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->lignes_sortie()[6], "⚡ Session persistante détectée pour : moi@exemple.fr");
    un = banc_essai::ClientTube::connecter("kavoria_ia");
    auto deux = banc_essai::ClientTube::connecter("kavoria_ia");

    // A rejected token is renewed and the vault updated.
    backend_.effacer_requetes();
    // The 401 makes the program renew the token by itself; the client sees one successful reply
    // and nothing of the exchange behind it.
    backend_.repondre_une_fois("GET", "/auth/v1/user", ReponseScriptee::erreur_msg(401, "bad_jwt", "invalid JWT"));
    backend_.repondre_une_fois("POST", "/auth/v1/token?grant_type=refresh_token",
                               ReponseScriptee::session("acces-2", "renouv-2", "u-1", "moi@exemple.fr"));
    EXPECT_EQ(requete(*un, R"({"type":"VERIFICATION_SESSION"})"),
              attendue(true, "VERIFICATION_SESSION", "Session mémorisée active."));
    auto recues = backend_.requetes();
    // Exactly two requests: the renewed token is not checked again with the backend. Fatal because
    // both entries are indexed below.
    ASSERT_EQ(recues.size(), 2u);
    EXPECT_EQ(recues[0].methode, "GET");
    EXPECT_EQ(recues[0].cible, "/auth/v1/user");
    EXPECT_EQ(recues[0].entete("Authorization"), "Bearer acces-1");
    EXPECT_EQ(recues[1].cible, "/auth/v1/token?grant_type=refresh_token");
    EXPECT_EQ(recues[1].corps, R"({"refresh_token":"renouv-1"})");
    EXPECT_EQ(coffre(), (coffre_session::SessionUtilisateur{"u-1", "moi@exemple.fr", "acces-2", "renouv-2"}));

    backend_.repondre_une_fois("POST", "/auth/v1/token?grant_type=refresh_token",
                               ReponseScriptee::session("acces-3", "renouv-3", "u-1", "moi@exemple.fr"));
    // Asked by the other client: the session belongs to the program, not to a connection, so the
    // sign-out further down ends it for both.
    EXPECT_EQ(requete(*deux, R"({"type":"RAFRAICHIR_SESSION"})"),
              attendue(true, "RAFRAICHIR_SESSION", "Token renouvelé avec succès."));
    // The log travels by another stream than the reply and can arrive after it, hence the wait.
    EXPECT_TRUE(p->attendre_sortie("✅ [Session] Token JWT renouvelé avec succès !", 5s));
    EXPECT_EQ(coffre(), (coffre_session::SessionUtilisateur{"u-1", "moi@exemple.fr", "acces-3", "renouv-3"}));

    EXPECT_EQ(requete(*un, R"({"type":"DECONNEXION"})"), attendue(true, "DECONNEXION", "Session déconnectée avec succès."));
    EXPECT_FALSE(fs::exists(chemin_coffre()));
    EXPECT_EQ(requete(*deux, R"({"type":"VERIFICATION_SESSION"})"),
              attendue(false, "VERIFICATION_SESSION", "Aucune session active mémorisée."));
}

TEST_F(KavorIa, BackendInjoignableEtBackendQuiNeRepondPas) {
    // Port closed.
    banc_essai::FauxBackendAuth ferme;
    // The address is taken while the server still listens, then the port is closed so that the
    // connection is refused at once.
    const std::string url_fermee = ferme.url();
    ferme.arreter();
    auto p = lancer(url_fermee);
    ASSERT_TRUE(p && p->attendre_sortie("prêt.", 20s));
    auto un = banc_essai::ClientTube::connecter("kavoria_ia");
    const auto r = requete(*un, R"({"type":"DEMANDER_REINITIALISATION_MDP","email":"moi@exemple.fr"})");
    EXPECT_EQ(r["succes"], false);
    EXPECT_TRUE(r["message"].get<std::string>().starts_with(
        "Erreur réseau: Failed to connect to 127.0.0.1 port " + std::to_string(ferme.port())))
        << r;
    un.reset();
    // Ends the first program before the second one needs the same pipe name.
    p->terminer(10s);

    // A backend that stalls before its status: the current-user check gives up after 4 s (the
    // session stays active), the refresh after 5 s; two clients wait side by side.
    p = demarrer();
    ASSERT_TRUE(p);
    {
        // The session is written by the test while the program is already running, so the check
        // below works only if the vault is read at the time of the request. The block ends the
        // vault object before the clients connect.
        console::ConsoleMemoire console;
        coffre_session::CoffreSession c(chemin_coffre(), std::string(coffre_session::materiel_cle_session_par_defaut),
                                        &empreinte_materielle::hash_empreinte_materielle, console);
        ASSERT_TRUE(c.sauvegarder_session({"u-1", "moi@exemple.fr", "acces", "renouv"}));
    }
    // Turns an ordinary scripted reply into one that is held back before its status line.
    auto bloque = [](ReponseScriptee r) {
        r.blocage = ReponseScriptee::Blocage::avant_statut;
        return r;
    };
    backend_.repondre("GET", "/auth/v1/user", bloque(ReponseScriptee::brut(200, R"({"id":"u-1"})")));
    backend_.repondre("POST", "/auth/v1/token?grant_type=refresh_token",
                      bloque(ReponseScriptee::session("a", "r", "u-1", "moi@exemple.fr")));
    un = banc_essai::ClientTube::connecter("kavoria_ia");
    auto deux = banc_essai::ClientTube::connecter("kavoria_ia");
    // Taken before both sends, so the two durations cannot come out shorter than the program's own
    // waits.
    const auto debut = std::chrono::steady_clock::now();
    un->envoyer("{\"type\":\"VERIFICATION_SESSION\"}\n");
    deux->envoyer("{\"type\":\"RAFRAICHIR_SESSION\"}\n");
    const auto verification = un->lire_ligne(20s);
    const auto apres_verification = std::chrono::steady_clock::now() - debut;
    const auto rafraichissement = deux->lire_ligne(20s);
    const auto apres_rafraichissement = std::chrono::steady_clock::now() - debut;
    ASSERT_TRUE(verification && rafraichissement);
    // Silence from the backend is not a rejection: the session is kept, unlike after the 401 of
    // the previous test, which led to a renewal.
    EXPECT_EQ(j::analyser_valeur(*verification).value(),
              attendue(true, "VERIFICATION_SESSION", "Session mémorisée active."));
    EXPECT_EQ(j::analyser_valeur(*rafraichissement).value(),
              attendue(false, "RAFRAICHIR_SESSION", "Impossible de renouveler la session : refresh_token absent ou invalide."));
    EXPECT_GE(apres_verification, 4s);
    EXPECT_GE(apres_rafraichissement, 5s);
    // A failed renewal leaves the stored tokens as they were, ready for a later try.
    EXPECT_EQ(coffre(), (coffre_session::SessionUtilisateur{"u-1", "moi@exemple.fr", "acces", "renouv"}));
    // Lets go of the replies still held before the fixture destroys the backend.
    backend_.liberer_blocages();
}

TEST_F(KavorIa, DossierUtilisateurAuNomNonAscii) {
    // C:\Users\Léa\AppData\Roaming: the vault is written, found again at the next start, and removed there.
    const fs::path roaming = dossier_.racine() / commun::fichiers::chemin_utf8("Léa ☃") / "AppData" / "Roaming";
    fs::create_directories(roaming);
    // The path goes to the child as UTF-8 text and replaces the APPDATA entry of the bench, which
    // lancer removes first.
    const std::vector<std::string> variables = {"APPDATA=" + commun::fichiers::texte_chemin(roaming)};
    const fs::path vault = roaming / "KAVOR" / ".kavor_session.vault";
    auto p = demarrer(variables);
    ASSERT_TRUE(p);
    backend_.repondre("POST", "/auth/v1/token?grant_type=password",
                      ReponseScriptee::session("acces-1", "renouv-1", "u-1", "moi@exemple.fr"));
    auto client = banc_essai::ClientTube::connecter("kavoria_ia");
    EXPECT_EQ(requete(*client, R"({"type":"CONNEXION","email":"moi@exemple.fr","mot_de_passe":"x"})"),
              attendue(true, "CONNEXION", "Connexion réussie."));
    EXPECT_EQ(coffre(vault), (coffre_session::SessionUtilisateur{"u-1", "moi@exemple.fr", "acces-1", "renouv-1"}));
    // The bench's usual folder stays empty, so the vault was written through the given APPDATA and
    // not through a fallback.
    EXPECT_FALSE(fs::exists(chemin_coffre()));

    client.reset();
    p->terminer(10s);
    p = demarrer(variables);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->lignes_sortie()[6], "⚡ Session persistante détectée pour : moi@exemple.fr");
    client = banc_essai::ClientTube::connecter("kavoria_ia");
    EXPECT_EQ(requete(*client, R"({"type":"DECONNEXION"})"), attendue(true, "DECONNEXION", "Session déconnectée avec succès."));
    EXPECT_FALSE(fs::exists(vault));
    // Signing out removes the file and leaves its folder.
    EXPECT_TRUE(fs::is_directory(roaming / "KAVOR"));
}

// A request whose reply costs nothing: a line that is not JSON.
constexpr std::string_view ligne_invalide = "{";
// False for a missing reply as well, so a caller can pass the result of a request directly.
bool est_reponse_invalide(const std::optional<std::string>& reponse) {
    return reponse && reponse->find("Format JSON invalide: EOF while parsing an object") != std::string::npos;
}

// Gives nullopt when no answer comes, which is how a client that was turned away shows itself.
std::optional<std::string> reponse_ou_rien(banc_essai::ClientTube& client) {
    return banc_essai::reponse_ou_rien(client, ligne_invalide);
}

// Four clients fill their connection without reading the replies, then leave. The program must
// drop what it could not deliver and give the descriptors back instead of keeping a blocked writer
// for each.
TEST_F(KavorIa, ClientsQuiNeLisentPlusPuisPartentSontLiberes) {
    auto p = demarrer();
    ASSERT_TRUE(p);
    // wine cannot tell how many handles a process holds: there only the service to a new client is checked.
    const auto avant = p->descripteurs_ouverts();
    if (!plateforme::sous_wine()) {
        ASSERT_TRUE(avant);
    }
    std::vector<std::thread> fils;
    std::vector<std::size_t> envoyees(4);
    for (std::size_t i = 0; i < envoyees.size(); ++i) {
        // Each thread writes to its own element of a vector whose size is fixed beforehand, so no
        // lock is needed; the joins below come before the first read. `i` is copied because the
        // loop changes it.
        fils.emplace_back([&, i] { envoyees[i] = banc_essai::ClientTube::saturer_puis_fermer("kavoria_ia", ligne_invalide); });
    }
    for (auto& f : fils) f.join();
    // A large count shows that the clients really filled the connection; a few lines would fit in
    // its buffers and prove nothing.
    for (const auto n : envoyees) EXPECT_GT(n, 1000u);
    if (avant) {
        const auto limite = std::chrono::steady_clock::now() + 10s;
        auto n = p->descripteurs_ouverts();
        // The program notices the departures in its own time, so the count is polled for up to 10
        // s; a count that cannot be read is treated as not yet good.
        while ((!n || *n > *avant) && std::chrono::steady_clock::now() < limite) {
            std::this_thread::sleep_for(20ms);
            n = p->descripteurs_ouverts();
        }
        // 9999 makes an unreadable count fail. The comparison allows fewer than before, since only
        // a leak matters.
        EXPECT_LE(n.value_or(9999), *avant);
    }
    auto nouveau = banc_essai::ClientTube::connecter("kavoria_ia");
    EXPECT_TRUE(est_reponse_invalide(nouveau->requete(ligne_invalide, 10s)));
}

// The pipe's limit through the built program. The clients before the last served one are connected
// and idle; each row is one request from one client, in order: the last place is served, every client
// past it is turned away with its own warning line, the idle ones keep their places, and a request that
// repeats a key is answered. A place comes back when its client leaves.
TEST_F(KavorIa, LeTubeSertSonNombreDeClientsEtRefuseChacunDesSuivants) {
    constexpr std::size_t n = plateforme::clients_simultanes_tube;
    // Three descriptors for each client of this process, one for each in the program, which inherits the limit.
    ASSERT_TRUE(plateforme::permettre_descripteurs(4 * n + 64));
    auto p = demarrer();
    ASSERT_TRUE(p);
    std::vector<std::unique_ptr<banc_essai::ClientTube>> clients;
    // Opens n - 1 clients, at indexes 0 to n - 2, which leaves exactly one free place for the
    // first row.
    for (std::size_t i = 0; i + 1 < n; ++i) clients.push_back(banc_essai::ClientTube::connecter("kavoria_ia"));
    const std::string refus = "⚠️ Client refusé sur le pipe : " + std::to_string(n) + " clients déjà servis.";
    const std::string session = R"({"type":"DEMARRER_SESSION_VOCALE"})";
    const std::string sans_cle = R"({"succes":false,"action":"DEMARRER_SESSION_VOCALE","message":"Aucune clé API )"
                                 R"(Gemini n'est configurée dans backend_ia/.env.","payload":null})";
    // A row holds the client's index, its request, the expected reply or nothing, and the total of
    // refusals so far. Client n - 1 takes the last place; n and n + 1 bring the total to 1, then
    // 2. A repeated unknown key such as x is ignored, but a repeated type is an error, at column
    // 28 where the second "type" ends.
    banc_essai::jouer_limite_clients(
        "kavoria_ia", clients,
        {
            {n - 1, session, sans_cle, 0},
            {n, session, std::nullopt, 1},
            {0, session, sans_cle, 1},
            {n + 1, session, std::nullopt, 2},
            {n - 2, R"({"type":"DEMARRER_SESSION_VOCALE","x":1,"x":2})", sans_cle, 2},
            {0, R"({"type":"DECONNEXION","type":"DECONNEXION"})",
             R"({"succes":false,"action":"ERREUR","message":"Format JSON invalide: duplicate field `type` at line 1 )"
             R"(column 28","payload":null})",
             2},
        },
        [&] {
            // Counts whole lines equal to the warning, so other messages on the error stream do
            // not disturb the total.
            const auto erreurs = p->lignes_erreur();
            return static_cast<std::size_t>(std::count(erreurs.begin(), erreurs.end(), refus));
        });

    clients.front()->fermer();
    std::optional<std::string> reponse;
    // The place is not free at the instant the client closes, so up to 100 new clients try in
    // turn. One that is turned away gives nothing and is destroyed before the next try.
    for (int essai = 0; essai < 100 && !reponse; ++essai) {
        auto nouveau = banc_essai::ClientTube::connecter("kavoria_ia");
        reponse = reponse_ou_rien(*nouveau);
    }
    EXPECT_TRUE(est_reponse_invalide(reponse));
}

}  // namespace
