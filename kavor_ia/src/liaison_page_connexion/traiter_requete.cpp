/*
 * Carries out one parsed request and returns its reply. A handler built for that request is called
 * with the variant's current alternative; it works on the state common to the clients, on the
 * client's session slot and on its writer. Account actions call the authentication backend and
 * keep the resulting sessions in the vault, whose blocking work runs on the thread pool. Voice
 * actions lock the slot, and a successful start also spawns the forwarder that pushes the
 * session's events to the client.
 */
#include "liaison_page_connexion/traiter_requete.hpp"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "authentification/validation_email.hpp"
#include "commun/execution/pool.hpp"
#include "commun/texte/unicode.hpp"

namespace liaison_page_connexion {

namespace j = commun::json;
namespace auth = authentification;
using coffre_session::SessionUtilisateur;

namespace {

// Payload of a refusal by the attempt limiter: the interface gets the wait as a number and need
// not extract it from the message.
j::Valeur charge_bloquee(std::uint64_t secondes) {
    j::Valeur p = j::Valeur::object();
    p["bloque"] = true;
    p["cooldown_secondes"] = secondes;
    return p;
}

// Payload telling the interface that a code is awaited: type_otp is "signup" after a sign-up and
// "recovery" after a reset request.
j::Valeur charge_attente_otp(const std::string& email, const char* type_otp) {
    j::Valeur p = j::Valeur::object();
    p["attente_otp"] = true;
    p["email"] = email;
    p["type_otp"] = type_otp;
    return p;
}

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx: "été" with
// precomposed accents has 5 bytes and counts 3. A letter followed by a combining accent counts 2.
std::size_t nombre_caracteres(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

// Lives for one request. The shared state is held by reference, so the caller must keep it alive
// until the handler completes; the client loop does so with its own shared pointer.
class Traitement {
public:
    Traitement(const EtatPartage& etat, std::shared_ptr<EmplacementSession> emplacement,
               std::shared_ptr<EcrivainTube> ecrivain)
        : etat_(etat), emplacement_(std::move(emplacement)), ecrivain_(std::move(ecrivain)) {}

    // The checks run from cheapest to dearest: address form, limiter, backend. A malformed or
    // blocked address thus causes no backend call.
    boost::asio::awaitable<ReponseInterface> operator()(requete::Connexion r) {
        constexpr auto tag = requete::Connexion::tag;
        if (auto refus = auth::valider_email(r.email)) co_return reponse(false, tag, std::move(*refus));
        if (auto verif = etat_.limiteur->verifier_tentative(r.email); !verif.autorise) {
            co_return ReponseInterface{false, std::string(tag),
                                       fmt::format("Trop de tentatives. Veuillez patienter {}s.", verif.secondes_attente),
                                       charge_bloquee(verif.secondes_attente)};
        }
        auto resultat = co_await auth::se_connecter(etat_.backend, r.email, r.mot_de_passe);
        if (resultat.succes) {
            etat_.limiteur->reinitialiser_tentatives(r.email);
            // A success without a session is still answered as a success; there is just nothing to
            // save.
            if (resultat.session) co_await sauvegarder(*resultat.session);
            co_return reponse(true, tag, "Connexion réussie.");
        }
        // A result above 0 means that the address is now blocked for that many seconds: the reply
        // then carries the wait instead of the backend's message.
        if (const auto blocage = etat_.limiteur->enregistrer_echec(r.email); blocage > 0) {
            co_return ReponseInterface{
                false, std::string(tag),
                fmt::format("Identifiants incorrects. Trop de tentatives : patientez {}s.", blocage),
                charge_bloquee(blocage)};
        }
        co_return reponse(false, tag, std::move(resultat.message));
    }

    // Consults the limiter without recording a failure or clearing the count, so a block raised by
    // failed sign-ins also holds back a sign-up with the same address.
    boost::asio::awaitable<ReponseInterface> operator()(requete::Inscription r) {
        constexpr auto tag = requete::Inscription::tag;
        if (auto refus = auth::valider_email(r.email)) co_return reponse(false, tag, std::move(*refus));
        if (auto verif = etat_.limiteur->verifier_tentative(r.email); !verif.autorise) {
            co_return ReponseInterface{
                false, std::string(tag),
                fmt::format("Veuillez patienter {}s avant de réessayer.", verif.secondes_attente),
                charge_bloquee(verif.secondes_attente)};
        }
        auto resultat = co_await auth::creer_compte(etat_.backend, r.email, r.mot_de_passe, r.nom_complet,
                                                    r.nom_utilisateur);
        // This success means that the account still awaits its emailed code. Tested before the
        // session case, so the marker is replaced by a readable text and nothing is saved yet.
        if (resultat.succes && resultat.message == auth::marqueur_code_otp_requis) {
            co_return ReponseInterface{true, std::string(tag),
                                       "Un code de confirmation a été envoyé à votre adresse email.",
                                       charge_attente_otp(r.email, "signup")};
        }
        if (resultat.succes && resultat.session) {
            co_await sauvegarder(*resultat.session);
            co_return reponse(true, tag, "Compte créé avec succès !");
        }
        // Also reached by a success that has neither the marker nor a session: it is answered as a
        // failure with the backend's message.
        co_return reponse(false, tag, std::move(resultat.message));
    }

    // Fails only when no usable session is remembered or when the backend rejects the token and no
    // renewal succeeds. A status of 200 or 500 answers active; 401 or 403 leads to a renewal
    // attempt, and to "expired" if that yields nothing.
    boost::asio::awaitable<ReponseInterface> operator()(requete::VerificationSession) {
        constexpr auto tag = requete::VerificationSession::tag;
        auto session = co_await charger();
        if (!session || session->email.empty()) co_return reponse(false, tag, "Aucune session active mémorisée.");

        const auto utilisateur = co_await auth::lire_utilisateur(etat_.backend, session->access_token);
        // A backend that cannot be reached, or that answers without judging the token, leaves the
        // remembered session as it is.
        if (!utilisateur) co_return reponse(true, tag, "Session mémorisée active.");
        if (utilisateur->statut >= 200 && utilisateur->statut <= 299) {
            const auto& corps = utilisateur->corps;
            if (corps.is_object()) {
                const auto id = corps.find("id");
                // Only a string id that differs from the remembered one is taken over, so an
                // unchanged id costs no vault write.
                if (id != corps.end() && id->is_string() && session->user_id != id->get<std::string>()) {
                    session->user_id = id->get<std::string>();
                    co_await sauvegarder(*session);
                    etat_.console->sortie("🔑 [Session] user_id mis à jour depuis Supabase Auth : " + session->user_id);
                }
            }
            co_return reponse(true, tag, "Session mémorisée active.");
        }
        if (utilisateur->statut != 401 && utilisateur->statut != 403) co_return reponse(true, tag, "Session mémorisée active.");

        // The token was rejected: the session stays usable only if it can be renewed.
        if (session->refresh_token) {
            if (auto nouvelle = co_await auth::rafraichir_session(etat_.backend, *session->refresh_token)) {
                co_await sauvegarder(*nouvelle);
                co_return reponse(true, tag, "Session mémorisée active.");
            }
        }
        co_return reponse(false, tag, "Session expirée. Veuillez vous reconnecter.");
    }

    // Deletes the remembered session and nothing else: the backend is not called and a running
    // voice session stays in its slot. Unlike a failed save, a failed deletion fails the request,
    // since the session could still be loaded later.
    boost::asio::awaitable<ReponseInterface> operator()(requete::Deconnexion) {
        constexpr auto tag = requete::Deconnexion::tag;
        // The lambda holds its own reference to the vault, which stays alive while the pool works
        // on it.
        auto supprimer = [coffre = etat_.coffre] { return coffre->supprimer_session(); };
        if (auto supprime = co_await commun::execution::sur_pool(*etat_.pool, std::move(supprimer)); !supprime) {
            co_return reponse(false, tag, "La session mémorisée n'a pas pu être supprimée : " + supprime.error());
        }
        co_return reponse(true, tag, "Session déconnectée avec succès.");
    }

    // The refresh token comes from the vault, not from the request. A missing session, a missing
    // token and a refused renewal all give the same text.
    boost::asio::awaitable<ReponseInterface> operator()(requete::RafraichirSession) {
        constexpr auto tag = requete::RafraichirSession::tag;
        constexpr const char* refus = "Impossible de renouveler la session : refresh_token absent ou invalide.";
        auto session = co_await charger();
        if (!session || !session->refresh_token) co_return reponse(false, tag, refus);
        etat_.console->sortie("🔄 [Session] Rafraîchissement silencieux du token JWT demandé par le frontend...");
        auto nouvelle = co_await auth::rafraichir_session(etat_.backend, *session->refresh_token);
        if (!nouvelle) co_return reponse(false, tag, refus);
        co_await sauvegarder(*nouvelle);
        etat_.console->sortie("✅ [Session] Token JWT renouvelé avec succès !");
        co_return reponse(true, tag, "Token renouvelé avec succès.");
    }

    boost::asio::awaitable<ReponseInterface> operator()(requete::VerifierOtp r) {
        constexpr auto tag = requete::VerifierOtp::tag;
        // Surrounding whitespace is removed before the length test, so " 123456 " passes with 6
        // bytes. Whether the code is the right one is left to the backend.
        const std::string code(commun::texte::rogner(r.token));
        if (code.size() != 6) co_return reponse(false, tag, "Le code doit comporter exactement 6 chiffres.");
        auto resultat = co_await auth::verifier_code_otp(etat_.backend, r.email, code, r.type_otp);
        if (resultat.succes && resultat.session) {
            co_await sauvegarder(*resultat.session);
            j::Valeur charge = j::Valeur::object();
            // Handed back because a later DefinirNouveauMdp request must carry an access token.
            charge["access_token"] = resultat.session->access_token;
            co_return ReponseInterface{true, std::string(tag), "Code validé avec succès !", std::move(charge)};
        }
        co_return reponse(false, tag, std::move(resultat.message));
    }

    boost::asio::awaitable<ReponseInterface> operator()(requete::DemanderReinitialisationMdp r) {
        constexpr auto tag = requete::DemanderReinitialisationMdp::tag;
        if (auto refus = auth::valider_email(r.email)) co_return reponse(false, tag, std::move(*refus));
        auto envoi = co_await auth::envoyer_code_reinitialisation(etat_.backend, r.email);
        if (!envoi) co_return reponse(false, tag, std::move(envoi.error()));
        // The text returned by the backend call becomes the message, while the payload makes the
        // interface ask for the code.
        co_return ReponseInterface{true, std::string(tag), std::move(*envoi), charge_attente_otp(r.email, "recovery")};
    }

    boost::asio::awaitable<ReponseInterface> operator()(requete::DefinirNouveauMdp r) {
        constexpr auto tag = requete::DefinirNouveauMdp::tag;
        // Measured in characters, not bytes: "ééé" takes 6 bytes in UTF-8 but counts 3 and is
        // refused.
        if (nombre_caracteres(r.nouveau_mot_de_passe) < 6) {
            co_return reponse(false, tag, "Le mot de passe doit comporter au moins 6 caractères.");
        }
        auto change = co_await auth::changer_mot_de_passe(etat_.backend, r.access_token, r.nouveau_mot_de_passe);
        if (!change) co_return reponse(false, tag, std::move(change.error()));
        co_return reponse(true, tag, std::move(*change));
    }

    // Stops the old session, opens the new one, stores it, then starts its forwarder. The slot is
    // locked twice, not throughout, and stays empty if the opening fails: the previous session is
    // not restored.
    boost::asio::awaitable<ReponseInterface> operator()(requete::DemarrerSessionVocale r) {
        constexpr auto tag = requete::DemarrerSessionVocale::tag;
        // A request without this flag allows PC control; only an explicit false turns it off.
        const bool controle_pc = r.autoriser_controle_pc.value_or(true);
        if (etat_.service_vocal->nombre_cles() == 0) {
            co_return reponse(false, tag, "Aucune clé API Gemini n'est configurée dans backend_ia/.env.");
        }
        {
            auto emplacement = co_await emplacement_->verrouiller();
            // Moving the handle out empties the slot. The old session is stopped and its handle
            // destroyed before the new one is opened.
            if (auto ancienne = std::move(*emplacement)) ancienne->arreter_session();
        }

        auto executeur = co_await boost::asio::this_coro::executor;
        // The session gets the sending end and the forwarder the receiving end, so the forwarder
        // ends once the session has released its sender and the queue is drained.
        auto [emetteur, recepteur] =
            commun::execution::creer_canal<cerveau_vocal::EvenementVocal>(executeur, cerveau_vocal::capacite_canal_evenements);
        auto session = etat_.service_vocal->ouvrir_session_vocale(std::move(emetteur), controle_pc);
        if (!session) {
            etat_.console->erreur("❌ Erreur démarrage SessionVocaleLive: " + session.error());
            co_return reponse(false, tag, "Impossible d'établir la liaison vocale: " + session.error());
        }
        {
            auto emplacement = co_await emplacement_->verrouiller();
            // Destroys whatever handle is there before the new one goes in; a plain unique_ptr
            // assignment would install the new pointer first and delete the old one after.
            emplacement->reset();
            *emplacement = std::move(*session);
        }
        // Not awaited, so the reply does not wait for the session to end. The forwarder shares the
        // writer with the client loop, and an event line may reach the client before this reply.
        boost::asio::co_spawn(executeur, relayer_evenements_vocaux(std::move(recepteur), ecrivain_),
                              boost::asio::detached);
        co_return reponse(true, tag, "Session vocale prête et autorisée.");
    }

    // The client loop does not write this reply, whatever the outcome, so a stream of microphone
    // chunks does not produce a stream of answers. The slot stays locked during the call, which
    // keeps the session from being removed meanwhile.
    boost::asio::awaitable<ReponseInterface> operator()(requete::EnvoyerAudioVocal r) {
        constexpr auto tag = requete::EnvoyerAudioVocal::tag;
        auto emplacement = co_await emplacement_->verrouiller();
        if (!*emplacement) co_return reponse(false, tag, "Aucune session vocale active.");
        auto envoi = (*emplacement)->envoyer_audio_micro(std::move(r.audio_base64));
        if (!envoi) co_return reponse(false, tag, std::move(envoi.error()));
        co_return reponse(true, tag, "Audio transmis.");
    }

    boost::asio::awaitable<ReponseInterface> operator()(requete::FinTourVocal) {
        auto emplacement = co_await emplacement_->verrouiller();
        // Without a session this does nothing, and a signalling error is dropped: the reply is a
        // success either way and the client loop does not write it.
        if (*emplacement) (void)(*emplacement)->signaler_fin_tour();
        co_return reponse(true, requete::FinTourVocal::tag, "Signal fin de tour transmis.");
    }

    // Can be repeated: an empty slot gives the same successful reply.
    boost::asio::awaitable<ReponseInterface> operator()(requete::ArreterSessionVocale) {
        {
            auto emplacement = co_await emplacement_->verrouiller();
            if (auto session = std::move(*emplacement)) session->arreter_session();
        }
        co_return reponse(true, requete::ArreterSessionVocale::tag, "Session vocale arrêtée.");
    }

private:
    // The vault is file work and key derivation: on the pool. A read that fails is no session.
    boost::asio::awaitable<std::optional<SessionUtilisateur>> charger() {
        // Named, then moved: g++ 12 corrupts a lambda handed straight to a coroutine.
        auto lire = [coffre = etat_.coffre] { return coffre->charger_session(); };
        auto lu = co_await commun::execution::sur_pool(*etat_.pool, std::move(lire));
        // The caller sees a failed read as an absent session and answers with its usual refusal;
        // the cause goes to the console only.
        if (!lu) {
            etat_.console->erreur("⚠️ [Session] Lecture de la session impossible : " + lu.error());
            co_return std::nullopt;
        }
        co_return std::move(*lu);
    }

    // A failed save is not the request's failure; it is only reported on the console.
    boost::asio::awaitable<void> sauvegarder(const SessionUtilisateur& session) {
        // The session is copied into the lambda, so the pool works on its own data instead of the
        // caller's object.
        auto ecrire = [coffre = etat_.coffre, session] { return coffre->sauvegarder_session(session); };
        if (auto ecrit = co_await commun::execution::sur_pool(*etat_.pool, std::move(ecrire)); !ecrit) {
            etat_.console->erreur("⚠️ [Session] Sauvegarde de la session impossible : " + ecrit.error());
        }
    }

    const EtatPartage& etat_;
    std::shared_ptr<EmplacementSession> emplacement_;
    std::shared_ptr<EcrivainTube> ecrivain_;
};

}  // namespace

boost::asio::awaitable<ReponseInterface> traiter_requete_interface(ActionInterface requete, const EtatPartage& etat,
                                                                   std::shared_ptr<EmplacementSession> emplacement,
                                                                   std::shared_ptr<EcrivainTube> ecrivain) {
    Traitement traitement(etat, std::move(emplacement), std::move(ecrivain));
    // The handlers are member coroutines that reach traitement through this. Awaiting the result
    // here, rather than returning it, keeps traitement in this frame until the chosen one has
    // finished. The request itself is moved into the handler's parameter.
    co_return co_await std::visit(
        [&traitement](auto& r) -> boost::asio::awaitable<ReponseInterface> { return traitement(std::move(r)); },
        requete);
}

}  // namespace liaison_page_connexion
