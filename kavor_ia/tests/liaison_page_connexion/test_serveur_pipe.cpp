// The client task and the dispatcher over a real local pipe, with a fake voice service and the fake
// account backend.

#include "liaison_page_connexion/serveur_pipe.hpp"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "banc_essai/client_tube/client_tube.hpp"
#include "banc_essai/support/porte.hpp"
#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/faux_backend_auth/faux_backend_auth.hpp"
#include "commun/execution/runtime.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/json/valeur.hpp"
#include "commun/temps/horloge.hpp"

namespace liaison_page_connexion {
namespace {

namespace fs = std::filesystem;
namespace j = commun::json;
using banc_essai::ReponseScriptee;
using namespace std::chrono_literals;

// ---- The fake voice service -------------------------------------------------------------------

// What the fake sessions saw, in order ("ouverture 1", "audio 1 <chunk>", "arret 1", ...).
class Journal {
public:
    // Called from server tasks while the test thread reads, hence the lock. All waiters are woken,
    // and each looks for its own line.
    void noter(std::string ligne) {
        std::lock_guard garde(verrou_);
        lignes_.push_back(std::move(ligne));
        change_.notify_all();
    }
    std::vector<std::string> lignes() const {
        std::lock_guard garde(verrou_);
        return lignes_;
    }
    // Looks through the whole list, so a line noted before the call is found at once. The match is
    // exact, and false means the delay ran out.
    bool attendre(const std::string& ligne, std::chrono::milliseconds delai = 5s) const {
        std::unique_lock garde(verrou_);
        return change_.wait_for(garde, delai, [&] { return std::find(lignes_.begin(), lignes_.end(), ligne) != lignes_.end(); });
    }

private:
    // Mutable because the const readers lock and wait too.
    mutable std::mutex verrou_;
    mutable std::condition_variable change_;
    std::vector<std::string> lignes_;
};

// Does no voice work: each call leaves a line with the session's number, and the destructor leaves
// one too. Tests can therefore tell a session that was stopped from one that was also released,
// and in which order.
class FausseSession final : public SessionVocale {
public:
    FausseSession(int numero, Journal& journal) : numero_(numero), journal_(journal) {}
    ~FausseSession() override { journal_.noter("liberation " + std::to_string(numero_)); }

    std::expected<void, std::string> envoyer_audio_micro(std::string audio) override {
        journal_.noter("audio " + std::to_string(numero_) + " " + audio);
        return {};
    }
    std::expected<void, std::string> signaler_fin_tour() override {
        journal_.noter("fin tour " + std::to_string(numero_));
        return {};
    }
    void arreter_session() override { journal_.noter("arret " + std::to_string(numero_)); }

private:
    int numero_;
    // Not owned: the journal belongs to the service, which has to outlive the sessions it opens.
    Journal& journal_;
};

class FauxServiceVocal final : public ServiceVocal {
public:
    std::size_t nombre_cles() const override { return cles; }

    // A set erreur makes the opening fail before a number is taken or a line is noted, so a failed
    // start leaves no trace in the journal. Otherwise sessions are numbered from 1, and the
    // sending end of the event flow stays here under that number instead of going into the
    // session. Events can therefore still be sent after the session object is gone.
    std::expected<std::unique_ptr<SessionVocale>, std::string> ouvrir_session_vocale(
        commun::execution::Emetteur<cerveau_vocal::EvenementVocal> evenements, bool controle_pc) override {
        if (erreur) return std::unexpected(*erreur);
        const int numero = ++ouvertes;
        // Noted before the emitter is stored, so this line alone does not mean that emettre can
        // already use the number; the reply to the start request does.
        journal.noter("ouverture " + std::to_string(numero) + (controle_pc ? " pc" : " sans pc"));
        std::lock_guard garde(verrou);
        emetteurs[numero] = std::move(evenements);
        return std::make_unique<FausseSession>(numero, journal);
    }

    // Plays the session task: pushes events of session `numero`; closing ends its event flow.
    void emettre(int numero, cerveau_vocal::EvenementVocal evenement) {
        // numero must be that of an opened session whose flow has not been ended, as the emitter
        // is looked up by it. A refused event fails the test at once rather than waiting for room.
        std::lock_guard garde(verrou);
        ASSERT_TRUE(emetteurs[numero].essayer_envoyer(std::move(evenement)));
    }
    void terminer(int numero) {
        std::lock_guard garde(verrou);
        // Destroying the emitter is what closes the flow on the sending side.
        emetteurs.erase(numero);
    }

    // Tests set cles and erreur between requests, with none in flight. Of the fields here, verrou
    // protects emetteurs, while the journal has a lock of its own.
    std::size_t cles = 1;
    std::optional<std::string> erreur;
    int ouvertes = 0;
    Journal journal;
    std::mutex verrou;
    std::map<int, commun::execution::Emetteur<cerveau_vocal::EvenementVocal>> emetteurs;
};

// ---- The bench --------------------------------------------------------------------------------

class ServeurPipe : public ::testing::Test {
protected:
    // Builds the shared state the way the dispatcher expects it, starts the server on the runtime
    // and connects a first client. The state must be filled in before the server coroutine is
    // spawned, because requests read it from the runtime's threads. The number of threads comes
    // from fils_io_, so a derived fixture has to change it before calling this.
    void SetUp() override {
        dossier_.appliquer_environnement();
        auto r = commun::execution::Runtime::creer(fils_io_, 4);
        ASSERT_TRUE(r) << r.error();
        runtime_ = std::move(*r);
        auto client = authentification::ClientHttp::creer(runtime_->pool());
        ASSERT_TRUE(client) << client.error();

        auto configuration = std::make_shared<config::ConfigurationEnv>();
        // Account requests go to the local fake backend, whose answers each test scripts.
        configuration->url_supabase = backend_.url();
        configuration->cle_anon_supabase = "cle-anon";
        etat_->backend = authentification::BackendAuth{configuration, std::move(*client)};
        etat_->service_vocal = service_;
        // The limiter reads the manual clock, so tests cross a waiting period with
        // horloge_.avancer and never sleep.
        etat_->limiteur = std::make_shared<authentification::LimiteurTentatives>(horloge_);
        // The callback that supplies the machine hash doubles as the gate: a closed porte_coffre_
        // stops a load or save at this point. It captures the fixture, so the vault must not be
        // used after the fixture is gone.
        etat_->coffre = std::make_shared<coffre_session::CoffreSession>(
            chemin_coffre_, "materiel-essai",
            [this] {
                porte_coffre_.passer();
                return std::string("HWID-ESSAI");
            },
            console_);
        // Plain pointers: the state owns neither the pool nor the console, and both must stay
        // alive while tasks can still reach them.
        etat_->pool = &runtime_->pool();
        etat_->console = &console_;

        OptionsServeurPipe options;
        boost::asio::co_spawn(runtime_->contexte(), demarrer_serveur_pipe(etat_, options), boost::asio::detached);
        client_ = banc_essai::ClientTube::connecter("kavoria_ia");
    }

    void TearDown() override {
        // Opened first, because a pool thread still held at the gate could otherwise keep the
        // runtime from stopping, for instance when a test ended early on a failed assertion.
        porte_coffre_.ouvrir();
        // The event flows end and the runtime stops while everything its tasks use is still there.
        client_.reset();
        {
            std::lock_guard garde(service_->verrou);
            service_->emetteurs.clear();
        }
        // Members are destroyed in reverse order of declaration, so without this reset the clock,
        // console, service and shared state would go before the runtime whose tasks use them.
        runtime_.reset();
    }

    // One request line; its reply (skipping event lines), read as JSON.
    j::Valeur requete(std::string_view ligne) {
        client_->envoyer(std::string(ligne) + "\n");
        return reponse_suivante();
    }
    // Event lines are dropped here, so a test that wants to see them must call lire_ligne itself.
    // A missing or unreadable line is recorded as a failure and returned as null, which then
    // differs from any expected reply instead of blocking the test.
    j::Valeur reponse_suivante() {
        for (;;) {
            auto texte = client_->lire_ligne();
            if (!texte) {
                ADD_FAILURE() << "pas de réponse";
                return nullptr;
            }
            auto valeur = j::analyser_valeur(*texte);
            EXPECT_TRUE(valeur) << *texte;
            if (!valeur) return nullptr;
            if ((*valeur)["action"] != "EVENEMENT_VOCAL") return *valeur;
        }
    }

    // Builds the complete reply, with a null payload unless one is given. Comparing whole objects
    // means that an extra or missing member fails the test, not just a wrong text.
    static j::Valeur attendue(bool succes, std::string_view action, std::string_view message,
                              j::Valeur payload = nullptr) {
        j::Valeur v = j::Valeur::object();
        v["succes"] = succes;
        v["action"] = action;
        v["message"] = message;
        v["payload"] = std::move(payload);
        return v;
    }

    // The dispatcher's own lines (the server's start lines left out).
    std::vector<std::string> lignes_session() const {
        std::vector<std::string> lignes;
        for (auto& l : console_.lignes_sortie()) {
            if (l.find("[Session]") != std::string::npos) lignes.push_back(std::move(l));
        }
        return lignes;
    }

    // Goes through the server's own vault object, hence through porte_coffre_: with the gate
    // closed, this or memorisee would hold up the test thread itself.
    void memoriser(const coffre_session::SessionUtilisateur& s) { ASSERT_TRUE(etat_->coffre->sauvegarder_session(s)); }
    std::optional<coffre_session::SessionUtilisateur> memorisee() { return etat_->coffre->charger_session(); }

    std::size_t fils_io_ = 2;
    // Every load and save of the vault passes it (the machine hash is asked for each): a test closes it
    // to hold the vault's disk up.
    banc_essai::Porte porte_coffre_;
    banc_essai::DossierTemporaire dossier_;
    fs::path chemin_coffre_ = dossier_.roaming() / ".kavor_session.vault";
    banc_essai::FauxBackendAuth backend_;
    std::unique_ptr<commun::execution::Runtime> runtime_;
    // Starts 55 years of 365 days after the default instant, away from zero, and moves when a test
    // advances it.
    commun::temps::HorlogeManuelle horloge_{commun::temps::InstantUtc{} + std::chrono::hours(24 * 365 * 55)};
    console::ConsoleMemoire console_;
    std::shared_ptr<FauxServiceVocal> service_ = std::make_shared<FauxServiceVocal>();
    std::shared_ptr<EtatPartage> etat_ = std::make_shared<EtatPartage>();
    std::unique_ptr<banc_essai::ClientTube> client_;
};

TEST_F(ServeurPipe, LignesVidesSansReponseEtLigneInvalide) {
    // Blank lines must give no reply at all. If one did, requete would read it in place of the
    // error for the lone brace that follows, and the comparison would fail. The second request
    // shows that spaces and a carriage return around the JSON are accepted, and that stopping
    // succeeds with no session open.
    client_->envoyer("\n   \r\n\t\n");
    EXPECT_EQ(requete("{"), attendue(false, "ERREUR", "Format JSON invalide: EOF while parsing an object at line 1 column 1"));
    EXPECT_EQ(requete("  {\"type\":\"ARRETER_SESSION_VOCALE\"}\r"), attendue(true, "ARRETER_SESSION_VOCALE", "Session vocale arrêtée."));
}

TEST_F(ServeurPipe, DemarrerSansCleGemini) {
    service_->cles = 0;
    EXPECT_EQ(requete(R"({"type":"DEMARRER_SESSION_VOCALE"})"),
              attendue(false, "DEMARRER_SESSION_VOCALE", "Aucune clé API Gemini n'est configurée dans backend_ia/.env."));
    // The key count is checked before the service is asked to open anything, so no opening is
    // recorded.
    EXPECT_EQ(service_->ouvertes, 0);
}

TEST_F(ServeurPipe, EvenementsEnLignesEntieresParmiLesReponses) {
    EXPECT_EQ(requete(R"({"type":"DEMARRER_SESSION_VOCALE"})"),
              attendue(true, "DEMARRER_SESSION_VOCALE", "Session vocale prête et autorisée."));
    // With autoriser_controle_pc left out, the session is opened with PC control; refusing it
    // takes an explicit false, as the disconnection test does.
    ASSERT_TRUE(service_->journal.attendre("ouverture 1 pc"));

    // Events pushed by the session while requests are being served.
    constexpr int nombre_evenements = 150;
    // A second thread pushes events while this one sends requests, so events and replies compete
    // for the same connection. The test reads its first line only after the join, so all 150
    // events must be accepted before that.
    std::thread session([&] {
        for (int i = 0; i < nombre_evenements; ++i) {
            service_->emettre(1, cerveau_vocal::evenement::TexteIntermediaire{"texte " + std::to_string(i) +
                                                                              std::string(200, 'x')});
        }
    });
    constexpr int nombre_requetes = 40;
    for (int i = 0; i < nombre_requetes; ++i) {
        client_->envoyer(R"({"type":"ENVOYER_AUDIO_VOCAL","audio_base64":"AAEC)" + std::to_string(i) + "\"}\n");
        client_->envoyer(R"({"type":"FIN_TOUR_VOCAL"})" "\n");
        client_->envoyer(R"({"type":"VERIFICATION_SESSION"})" "\n");
    }
    session.join();

    int evenements = 0, reponses = 0;
    // The two kinds of line may mix in any proportion, so the loop runs until 150 events and 40
    // replies have been counted. The event counter also gives the number expected in the next
    // text, which checks the order of events without fixing where replies fall between them.
    while (evenements < nombre_evenements || reponses < nombre_requetes) {
        auto texte = client_->lire_ligne();
        ASSERT_TRUE(texte) << evenements << " événements, " << reponses << " réponses";
        auto valeur = j::analyser_valeur(*texte);
        ASSERT_TRUE(valeur) << *texte;  // a whole line, never two interleaved
        if ((*valeur)["action"] == "EVENEMENT_VOCAL") {
            EXPECT_EQ((*valeur)["payload"]["donnees"], "texte " + std::to_string(evenements) + std::string(200, 'x'));
            EXPECT_EQ((*valeur)["message"], "Événement vocal reçu");
            ++evenements;
        } else {
            // ENVOYER_AUDIO_VOCAL and FIN_TOUR_VOCAL get no line: only the check's replies come.
            EXPECT_EQ(*valeur, attendue(false, "VERIFICATION_SESSION", "Aucune session active mémorisée."));
            ++reponses;
        }
    }
    // The journal can be read without waiting: each check was sent after its audio and end of turn
    // on the same connection, so once the 40 replies are in, the calls before them have been made.
    // Index 0 is the opening, which puts the first audio at index 1, still in its base64 form.
    const auto lignes = service_->journal.lignes();
    EXPECT_EQ(std::count_if(lignes.begin(), lignes.end(), [](const std::string& l) { return l.starts_with("audio 1 AAEC"); }),
              nombre_requetes);
    EXPECT_EQ(std::count(lignes.begin(), lignes.end(), "fin tour 1"), nombre_requetes);
    EXPECT_EQ(lignes[1], "audio 1 AAEC0");  // unchanged, in order
}

TEST_F(ServeurPipe, DeconnexionDuClientArreteEtLibereLaSession) {
    EXPECT_EQ(requete(R"(["DEMARRER_SESSION_VOCALE",false])")["succes"], true);
    ASSERT_TRUE(service_->journal.attendre("ouverture 1 sans pc"));
    client_->fermer();
    // The server notices the closed connection in its own time, hence the wait. The release is the
    // last of the three lines, so once it is there the whole list can be compared.
    ASSERT_TRUE(service_->journal.attendre("liberation 1"));
    EXPECT_EQ(service_->journal.lignes(), (std::vector<std::string>{"ouverture 1 sans pc", "arret 1", "liberation 1"}));

    // A new connection has an empty slot of its own.
    client_ = banc_essai::ClientTube::connecter("kavoria_ia");
    client_->envoyer(R"({"type":"FIN_TOUR_VOCAL"})" "\n");
    EXPECT_EQ(requete(R"({"type":"ARRETER_SESSION_VOCALE"})"), attendue(true, "ARRETER_SESSION_VOCALE", "Session vocale arrêtée."));
    // The end of turn sent with no session open gave no reply line, and neither request reached
    // the old session: the journal still has its three lines.
    EXPECT_EQ(service_->journal.lignes().size(), 3u);
}

TEST_F(ServeurPipe, NouvelleSessionRemplaceLAncienneEtUnEchecLaisseLEmplacementVide) {
    EXPECT_EQ(requete(R"({"type":"DEMARRER_SESSION_VOCALE"})")["succes"], true);
    EXPECT_EQ(requete(R"({"type":"DEMARRER_SESSION_VOCALE","autoriser_controle_pc":true})")["succes"], true);
    // The old session is stopped and released before the new one is opened, so two sessions never
    // overlap on one connection.
    EXPECT_EQ(service_->journal.lignes(),
              (std::vector<std::string>{"ouverture 1 pc", "arret 1", "liberation 1", "ouverture 2 pc"}));

    // The old session's events still reach the interface until its flow ends.
    service_->emettre(1, cerveau_vocal::evenement::SessionFermee{"fin"});
    service_->terminer(1);
    auto ligne = client_->lire_ligne();
    ASSERT_TRUE(ligne);
    EXPECT_EQ(*ligne, R"({"succes":true,"action":"EVENEMENT_VOCAL","message":"Événement vocal reçu","payload":{"donnees":"fin","type":"SessionFermee"}})");

    // The third start fails, yet session 2 has already been let go to make room for it. The slot
    // therefore ends up empty instead of falling back to the previous session.
    service_->erreur = "Aucun haut-parleur détecté sur le système.";
    EXPECT_EQ(requete(R"({"type":"DEMARRER_SESSION_VOCALE"})"),
              attendue(false, "DEMARRER_SESSION_VOCALE",
                       "Impossible d'établir la liaison vocale: Aucun haut-parleur détecté sur le système."));
    EXPECT_EQ(console_.lignes_erreur(),
              (std::vector<std::string>{"❌ Erreur démarrage SessionVocaleLive: Aucun haut-parleur détecté sur le système."}));
    EXPECT_TRUE(service_->journal.attendre("liberation 2"));
    client_->envoyer(R"({"type":"ENVOYER_AUDIO_VOCAL","audio_base64":"AA=="})" "\n");
    // This reply works as a barrier: the audio sent before it has been handled by the time it
    // arrives. The six journal lines are an opening, a stop and a release for each of sessions 1
    // and 2.
    EXPECT_EQ(requete(R"({"type":"ARRETER_SESSION_VOCALE"})")["succes"], true);
    EXPECT_EQ(service_->journal.lignes().size(), 6u);  // nothing reached a session after the failure
}

TEST_F(ServeurPipe, ConnexionBloqueeApresTroisEchecs) {
    // This answer stays in place for every sign-in, unlike repondre_une_fois, since the same
    // refusal is needed three times.
    backend_.repondre("POST", "/auth/v1/token?grant_type=password",
                      ReponseScriptee::erreur_msg(400, "invalid_credentials", "Invalid login credentials"));
    const std::string connexion = R"({"type":"CONNEXION","email":"Moi@Exemple.fr","mot_de_passe":"faux"})";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(requete(connexion), attendue(false, "CONNEXION", "Invalid login credentials"));
        horloge_.avancer(1s);
    }
    j::Valeur bloque = j::Valeur::object();
    bloque["bloque"] = true;
    bloque["cooldown_secondes"] = 15u;
    // The third failure still reaches the backend, but its reply carries the 15 second block
    // instead of the backend's message. One second later 14 remain. The address is then written in
    // lower case with spaces around it and is still blocked, as is a sign-up for it, so the
    // limiter works on a normalised address shared by both actions.
    EXPECT_EQ(requete(connexion),
              attendue(false, "CONNEXION", "Identifiants incorrects. Trop de tentatives : patientez 15s.", bloque));
    horloge_.avancer(1s);
    bloque["cooldown_secondes"] = 14u;
    EXPECT_EQ(requete(R"({"type":"CONNEXION","email":" moi@exemple.fr ","mot_de_passe":"x"})"),
              attendue(false, "CONNEXION", "Trop de tentatives. Veuillez patienter 14s.", bloque));
    EXPECT_EQ(requete(R"({"type":"INSCRIPTION","email":"moi@exemple.fr","mot_de_passe":"secret"})"),
              attendue(false, "INSCRIPTION", "Veuillez patienter 14s avant de réessayer.", bloque));
    // Three sign-ins were sent; the two blocked requests were answered without the backend.
    EXPECT_EQ(backend_.nombre_requetes(), 3u);

    // A malformed address never reaches the limiter or the backend.
    EXPECT_EQ(requete(R"({"type":"CONNEXION","email":"pas-une-adresse","mot_de_passe":"x"})"),
              attendue(false, "CONNEXION", "Format d'email invalide (doit contenir un seul symbole '@')."));
    EXPECT_EQ(backend_.nombre_requetes(), 3u);
}

// Separates a token the backend rejects from a backend that gives no usable verdict. A 401 or 403
// leads to a renewal attempt, and the session counts as expired if that is refused. A 500, or no
// connection at all, leaves the session active. The vault is compared after each case as well as
// the reply.
TEST_F(ServeurPipe, VerificationSession) {
    const coffre_session::SessionUtilisateur stockee{"u-1", "moi@exemple.fr", "acces", "renouv"};
    struct Cas {
        const char* nom;
        std::optional<ReponseScriptee> utilisateur;  // none: backend port closed
        std::optional<ReponseScriptee> rafraichissement;
        bool succes;
        std::optional<coffre_session::SessionUtilisateur> apres;
    };
    // A different id from the backend replaces the stored one and leaves the tokens alone. A
    // refused renewal answers that the session has expired but leaves the vault as it was.
    const Cas cas[] = {
        {"jeton accepté, même id", ReponseScriptee::brut(200, R"({"id":"u-1"})"), std::nullopt, true, stockee},
        {"jeton accepté, nouvel id", ReponseScriptee::brut(200, R"({"id":"u-2"})"), std::nullopt, true,
         coffre_session::SessionUtilisateur{"u-2", "moi@exemple.fr", "acces", "renouv"}},
        {"jeton rejeté (401), renouvelé", ReponseScriptee::erreur_msg(401, "bad_jwt", "invalid JWT"),
         ReponseScriptee::session("acces-2", "renouv-2", "u-1", "moi@exemple.fr"), true,
         coffre_session::SessionUtilisateur{"u-1", "moi@exemple.fr", "acces-2", "renouv-2"}},
        {"jeton rejeté (401), renouvellement refusé", ReponseScriptee::erreur_msg(401, "bad_jwt", "invalid JWT"),
         ReponseScriptee::erreur_oauth(400, "invalid_grant", "Invalid Refresh Token"), false, stockee},
        {"jeton rejeté (403), renouvellement refusé", ReponseScriptee::erreur_msg(403, "bad_jwt", "expired"),
         ReponseScriptee::erreur_oauth(400, "invalid_grant", "Invalid Refresh Token"), false, stockee},
        {"backend en panne (500)", ReponseScriptee::brut(500, "{}"), std::nullopt, true, stockee},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // Stored again for each case, because the previous one may have changed the id or the
        // tokens.
        memoriser(stockee);
        backend_.repondre_une_fois("GET", "/auth/v1/user", *c.utilisateur);
        if (c.rafraichissement) {
            backend_.repondre_une_fois("POST", "/auth/v1/token?grant_type=refresh_token", *c.rafraichissement);
        }
        const auto r = requete(R"({"type":"VERIFICATION_SESSION"})");
        EXPECT_EQ(r, c.succes ? attendue(true, "VERIFICATION_SESSION", "Session mémorisée active.")
                              : attendue(false, "VERIFICATION_SESSION", "Session expirée. Veuillez vous reconnecter."));
        EXPECT_EQ(memorisee(), c.apres);
    }
    // Over the six cases, only the changed id prints a session line; a renewal made during the
    // check prints none.
    EXPECT_EQ(lignes_session(),
              (std::vector<std::string>{"🔑 [Session] user_id mis à jour depuis Supabase Auth : u-2"}));

    // Without a refresh token a rejected token cannot be renewed.
    memoriser({"u-1", "moi@exemple.fr", "acces", std::nullopt});
    backend_.repondre_une_fois("GET", "/auth/v1/user", ReponseScriptee::erreur_msg(401, "bad_jwt", "invalid JWT"));
    EXPECT_EQ(requete(R"({"type":"VERIFICATION_SESSION"})")["succes"], false);

    // A session whose address is empty counts as none; the file stays.
    memoriser({"u-1", "", "acces", "renouv"});
    EXPECT_EQ(requete(R"({"type":"VERIFICATION_SESSION"})"),
              attendue(false, "VERIFICATION_SESSION", "Aucune session active mémorisée."));
    EXPECT_TRUE(fs::exists(chemin_coffre_));

    // A backend that cannot be reached leaves the session active.
    memoriser(stockee);
    backend_.arreter();
    EXPECT_EQ(requete(R"({"type":"VERIFICATION_SESSION"})"),
              attendue(true, "VERIFICATION_SESSION", "Session mémorisée active."));
}

TEST_F(ServeurPipe, RafraichirEtDeconnexion) {
    const std::string rafraichir = R"({"type":"RAFRAICHIR_SESSION"})";
    const auto refus = attendue(false, "RAFRAICHIR_SESSION",
                                "Impossible de renouveler la session : refresh_token absent ou invalide.");
    // With an empty vault the refusal comes before anything is logged or sent, which is why three
    // refresh requests leave only two announcement lines below and two backend requests at the
    // end.
    EXPECT_EQ(requete(rafraichir), refus);
    memoriser({"u-1", "moi@exemple.fr", "acces", "renouv"});
    backend_.repondre_une_fois("POST", "/auth/v1/token?grant_type=refresh_token",
                               ReponseScriptee::erreur_oauth(400, "invalid_grant", "Invalid Refresh Token"));
    EXPECT_EQ(requete(rafraichir), refus);
    EXPECT_EQ(memorisee(), (coffre_session::SessionUtilisateur{"u-1", "moi@exemple.fr", "acces", "renouv"}));
    // The backend returns an empty refresh token here. The stored one must survive, otherwise the
    // next renewal would have nothing to present.
    backend_.repondre_une_fois("POST", "/auth/v1/token?grant_type=refresh_token",
                               ReponseScriptee::session("acces-2", "", "u-1", "moi@exemple.fr"));
    EXPECT_EQ(requete(rafraichir), attendue(true, "RAFRAICHIR_SESSION", "Token renouvelé avec succès."));
    EXPECT_EQ(memorisee(), (coffre_session::SessionUtilisateur{"u-1", "moi@exemple.fr", "acces-2", "renouv"}));
    EXPECT_EQ(lignes_session(),
              (std::vector<std::string>{"🔄 [Session] Rafraîchissement silencieux du token JWT demandé par le frontend...",
                                        "🔄 [Session] Rafraîchissement silencieux du token JWT demandé par le frontend...",
                                        "✅ [Session] Token JWT renouvelé avec succès !"}));

    EXPECT_EQ(requete(R"({"type":"DECONNEXION"})"), attendue(true, "DECONNEXION", "Session déconnectée avec succès."));
    EXPECT_FALSE(fs::exists(chemin_coffre_));
    // Signing out with no stored session succeeds too, so the request can be repeated.
    EXPECT_EQ(requete(R"({"type":"DECONNEXION"})")["succes"], true);

    // A vault that cannot be deleted is not reported as a sign-out.
    fs::create_directories(chemin_coffre_ / "dedans");
    const auto echec = requete(R"({"type":"DECONNEXION"})");
    EXPECT_EQ(echec["succes"], false);
    EXPECT_TRUE(echec["message"].get<std::string>().starts_with(
        "La session mémorisée n'a pas pu être supprimée : Impossible de supprimer " +
        commun::fichiers::texte_chemin(chemin_coffre_)))
        << echec;
    // Both requests are the renewals with a stored token: signing out does not call the backend.
    EXPECT_EQ(backend_.nombre_requetes(), 2u);
}

TEST_F(ServeurPipe, CodesEtMotsDePasse) {
    // The code is trimmed before it is sent; its length alone is checked.
    backend_.repondre_une_fois("POST", "/auth/v1/verify",
                               ReponseScriptee::session("acces-otp", "renouv", "u-9", "moi@exemple.fr"));
    j::Valeur acces = j::Valeur::object();
    acces["access_token"] = "acces-otp";
    // A valid code has two effects: the access token goes back in the payload, and the session is
    // stored in the vault with the id the backend gave.
    EXPECT_EQ(requete(R"({"type":"VERIFIER_OTP","email":"moi@exemple.fr","token":" 123456 ","type_otp":"recovery"})"),
              attendue(true, "VERIFIER_OTP", "Code validé avec succès !", acces));
    EXPECT_EQ(backend_.requetes().back().corps, R"({"email":"moi@exemple.fr","token":"123456","type":"recovery"})");
    EXPECT_EQ(memorisee(), (coffre_session::SessionUtilisateur{"u-9", "moi@exemple.fr", "acces-otp", "renouv"}));
    // The last code has nine characters as sent but five once trimmed, "12 34", so the inner space
    // counts and the code is refused for its length.
    for (const char* code : {"12345", "1234567", "  12 34  "}) {
        EXPECT_EQ(requete(std::string(R"({"type":"VERIFIER_OTP","email":"a@b.fr","token":")") + code + "\"}"),
                  attendue(false, "VERIFIER_OTP", "Le code doit comporter exactement 6 chiffres."));
    }
    backend_.repondre_une_fois("POST", "/auth/v1/verify",
                               ReponseScriptee::erreur_msg(403, "otp_expired", "Token has expired or is invalid"));
    // Six letters pass the length check and go to the backend, whose own refusal is passed on. The
    // count of two then confirms that the three codes of the wrong length were never sent.
    EXPECT_EQ(requete(R"({"type":"VERIFIER_OTP","email":"a@b.fr","token":"abcdef"})"),
              attendue(false, "VERIFIER_OTP", "Token has expired or is invalid"));
    EXPECT_EQ(backend_.nombre_requetes(), 2u);

    // Six characters, whatever their UTF-8 length.
    EXPECT_EQ(requete(R"({"type":"DEFINIR_NOUVEAU_MDP","access_token":"t","nouveau_mot_de_passe":"ééééé"})"),
              attendue(false, "DEFINIR_NOUVEAU_MDP", "Le mot de passe doit comporter au moins 6 caractères."));
    backend_.repondre_une_fois("PUT", "/auth/v1/user", ReponseScriptee::brut(200, "{}"));
    EXPECT_EQ(requete(R"({"type":"DEFINIR_NOUVEAU_MDP","access_token":"t","nouveau_mot_de_passe":"éééééé"})"),
              attendue(true, "DEFINIR_NOUVEAU_MDP", "Mot de passe mis à jour avec succès !"));

    backend_.repondre_une_fois("POST", "/auth/v1/recover", ReponseScriptee::brut(200, "{}"));
    j::Valeur attente = j::Valeur::object();
    attente["attente_otp"] = true;
    // The address comes back with its capital, exactly as it was typed.
    attente["email"] = "Moi@exemple.fr";
    attente["type_otp"] = "recovery";
    EXPECT_EQ(requete(R"({"type":"DEMANDER_REINITIALISATION_MDP","email":"Moi@exemple.fr"})"),
              attendue(true, "DEMANDER_REINITIALISATION_MDP",
                       "Un code de réinitialisation a été envoyé à votre adresse email.", attente));
    EXPECT_EQ(requete(R"({"type":"DEMANDER_REINITIALISATION_MDP","email":"x@yopmail.com"})"),
              attendue(false, "DEMANDER_REINITIALISATION_MDP",
                       "Les adresses email temporaires ou jetables ne sont pas acceptées."));
}

// One runtime thread: while a request waits for the vault, another client is answered.
class ServeurPipeUnFil : public ServeurPipe {
protected:
    void SetUp() override {
        // Set before the base SetUp, which reads it when it creates the runtime.
        fils_io_ = 1;
        ServeurPipe::SetUp();
    }
};

TEST_F(ServeurPipeUnFil, UnCoffreLentNeRetientPasLesAutresClients) {
    // Stored while the gate is still open, since saving passes it too. Having no refresh token
    // lets the request end in a refusal without the backend.
    memoriser({.user_id = "u1", .email = "moi@exemple.fr", .access_token = "jeton", .refresh_token = std::nullopt});
    porte_coffre_.fermer();
    client_->envoyer(R"({"type":"RAFRAICHIR_SESSION"})" "\n");
    // Makes sure the first request is really held inside the vault before the second client
    // connects; otherwise the answer below could simply have come before the vault was reached.
    ASSERT_TRUE(porte_coffre_.attendre_un_arret());

    auto autre = banc_essai::ClientTube::connecter("kavoria_ia");
    // A malformed address is refused without vault or backend, so this reply depends only on the
    // single runtime thread being free. Had the vault been read on that thread, no answer could
    // come until the gate opened.
    const auto texte = autre->requete(R"({"type":"CONNEXION","email":"pas-une-adresse","mot_de_passe":"x"})");
    ASSERT_TRUE(texte) << "pas de réponse pendant la lecture du coffre";
    EXPECT_EQ((*j::analyser_valeur(*texte))["action"], "CONNEXION");

    porte_coffre_.ouvrir();
    EXPECT_EQ(reponse_suivante(),
              attendue(false, "RAFRAICHIR_SESSION", "Impossible de renouveler la session : refresh_token absent ou invalide."));
}

// ---- The accept loop ----------------------------------------------------------------------------

TEST(BoucleAcceptation, ReculeApresUneErreur) {
    auto r = commun::execution::Runtime::creer(1, 1);
    ASSERT_TRUE(r);
    commun::temps::HorlogeManuelle horloge;
    commun::execution::MinuterieManuelle minuterie(horloge);
    console::ConsoleMemoire console;
    OptionsServeurPipe options;
    options.minuterie = &minuterie;

    std::atomic<int> essais{0};
    std::atomic<int> servis{0};
    // Scripts the accept calls: three errors, one success, then a wait of an hour on the manual
    // timer, which leaves the loop parked. The null connection is enough, because servir only
    // counts its calls.
    const Accepteur accepter = [&]() -> boost::asio::awaitable<std::expected<std::shared_ptr<plateforme::ConnexionTube>, std::string>> {
        const int n = ++essais;
        if (n <= 3) co_return std::unexpected(std::string("Too many open files (os error 24)"));
        if (n == 4) co_return std::shared_ptr<plateforme::ConnexionTube>();
        co_await minuterie.attendre(std::chrono::hours(1));  // no further client
        co_return std::unexpected(std::string("fin"));
    };
    const Servir servir = [&](auto) { ++servis; };
    boost::asio::co_spawn((*r)->contexte(), boucle_acceptation(accepter, servir, options, console), boost::asio::detached);

    // Each failure is followed by a pause of 50, 100, then 200 ms before the next try.
    for (const auto pause : {50ms, 100ms, 200ms}) {
        // The loop must already be asleep when the clock moves, otherwise the advance would not
        // count towards its pause. Stopping 1 ms short shows that no try comes early, and the last
        // millisecond releases it: 49 then 1 for the first pause.
        ASSERT_TRUE(minuterie.attendre_dormeurs(1, 5s));
        const int avant = essais.load();
        minuterie.avancer(pause - 1ms);
        EXPECT_EQ(essais.load(), avant);
        minuterie.avancer(1ms);
    }
    ASSERT_TRUE(minuterie.attendre_dormeurs(1, 5s));  // the last accept waits for a client
    // Three failures, one client and the accept now waiting make five, so a success is followed by
    // the next accept with no pause to step through. Only the failures wrote to the error console.
    EXPECT_EQ(essais.load(), 5);
    EXPECT_EQ(servis.load(), 1);
    EXPECT_EQ(console.lignes_erreur(),
              std::vector<std::string>(3, "⚠️ Erreur de connexion au pipe : Too many open files (os error 24)"));
}

}  // namespace
}  // namespace liaison_page_connexion
