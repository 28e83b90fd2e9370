#include "cerveau_vocal/client_websocket.hpp"

#include <fmt/format.h>

#include <algorithm>

#include <exception>
#include <expected>
#include <optional>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>

#include "cerveau_vocal/connexion_websocket.hpp"
#include "cerveau_vocal/memoire_chiffree.hpp"
#include "cerveau_vocal/messages_live.hpp"
#include "cerveau_vocal/pilote_pc.hpp"
#include "cerveau_vocal/regles_session.hpp"
#include "commun/execution/pool.hpp"
#include "commun/json/ecrivain.hpp"
#include "commun/texte/unicode.hpp"
#include "plateforme/sortie_audio.hpp"

namespace cerveau_vocal {

namespace net = boost::asio;
using commun::execution::Emetteur;
using commun::execution::Recepteur;

ContexteSessionVocale contexte_complet(ContexteSessionVocale contexte) {
    if (!contexte.audio) contexte.audio = &plateforme::systeme_audio_par_defaut();
    if (!contexte.pilote) contexte.pilote = &pilote_pc_par_defaut();
    if (!contexte.minuterie) contexte.minuterie = &commun::execution::minuterie_systeme();
    if (!contexte.horloge) contexte.horloge = &commun::temps::horloge_systeme();
    if (!contexte.console) contexte.console = &console::console_standard();
    if (!contexte.coffre) contexte.coffre = std::make_shared<CoffreMemoire>(coffre_memoire_par_defaut());
    return contexte;
}

namespace {

namespace ev = evenement;

// What wakes the task: a command from the microphone channel, the end of that channel, or what
// the reader of connection number `connexion` got from the WebSocket.
struct MicroFerme {};
struct DeLaConnexion {
    std::size_t connexion;
    Lecture lecture;
};
using ResultatOuverture = std::expected<std::shared_ptr<ConnexionWebSocket>, std::string>;
struct Ouverture {  // how opening attempt number `tentative` ended
    std::size_t tentative;
    ResultatOuverture resultat;
};
using Element = std::variant<CommandeVocale, MicroFerme, DeLaConnexion, Ouverture>;

// Room for what the microphone relay and the WebSocket reader hand over while the task is busy.
constexpr std::size_t capacite_boite = 16;

// Nothing is ever sent on the stop channel: it ends when the task releases its sender.
net::awaitable<void> attendre_arret(Recepteur<std::monostate>& arret) {
    while (auto rien = co_await arret.recevoir()) {
    }
}

// Moves the microphone channel's commands into the task's box, in order, and tells it when the
// channel closes. Ends as well when the task stops it; the microphone channel's receiving end goes
// with it.
net::awaitable<void> relayer_micro(Recepteur<CommandeVocale> micro, Recepteur<std::monostate> arret,
                                   Emetteur<Element> boite) {
    for (;;) {
        auto recu = co_await micro.recevoir_ou(attendre_arret(arret));
        if (recu.message) {
            Element element = std::move(*recu.message);
            if (!co_await boite.envoyer(std::move(element))) co_return;
        }
        if (recu.autre_fini) co_return;
        if (recu.ferme) {
            Element fin = MicroFerme{};
            co_await boite.envoyer(std::move(fin));
            co_return;
        }
    }
}

// Reads one connection until its stream ends, handing each message to the task's box.
net::awaitable<void> lire_connexion(std::shared_ptr<ConnexionWebSocket> connexion, std::size_t numero,
                                    Emetteur<Element> boite) {
    for (;;) {
        Lecture lu = co_await connexion->lire();
        const bool fin = !std::holds_alternative<lecture::Message>(lu);
        Element element = DeLaConnexion{numero, std::move(lu)};
        if (!co_await boite.envoyer(std::move(element))) co_return;
        if (fin) co_return;
    }
}

// Opens one connection and hands the outcome to the task's box. The task may give up waiting: it
// then interrupts the opening and takes back the box's sender (`vers_boite` emptied), so that an
// abandoned opening never keeps the box open.
net::awaitable<void> ouvrir_connexion(std::shared_ptr<ContexteTls> tls, PointAccesLive point, std::string cible,
                                      std::size_t tentative, std::shared_ptr<InterruptionOuverture> interruption,
                                      std::shared_ptr<std::optional<Emetteur<Element>>> vers_boite) {
    auto resultat = co_await ConnexionWebSocket::ouvrir(std::move(tls), std::move(point.hote), std::move(point.port),
                                                       std::move(cible), std::move(interruption));
    if (!*vers_boite) co_return;
    const Emetteur<Element> boite = **vers_boite;
    vers_boite->reset();
    Element element = Ouverture{tentative, std::move(resultat)};
    (void)co_await boite.envoyer(std::move(element));
}

class SessionLive {
public:
    SessionLive(EntreesSessionLive entrees, ContexteSessionVocale contexte)
        : e_(std::move(entrees)),
          ctx_(std::move(contexte)),
          console_(*ctx_.console),
          cle_(std::move(e_.cle)),
          limite_(e_.cles.nombre_cles() == 0 ? 1 : e_.cles.nombre_cles()) {}

    net::awaitable<void> executer() {
        auto ex = co_await net::this_coro::executor;
        auto [vers_boite, boite] = commun::execution::creer_canal<Element>(ex, capacite_boite);
        boite_ = std::move(boite);
        vers_boite_ = std::move(vers_boite);
        auto [arret, arret_attendu] = commun::execution::creer_canal<std::monostate>(ex, 1);
        arret_ = std::move(arret);
        net::co_spawn(ex, relayer_micro(std::move(e_.micro), std::move(arret_attendu), vers_boite_), net::detached);

        bool arretee = false;
        try {
            arretee = co_await boucle_connexion(ex);
        } catch (const std::exception& erreur) {
            const std::string texte = std::string("Erreur interne de la session vocale: ") + erreur.what();
            console_.erreur("❌ [Gemini Live] " + texte);
            raison_fin_ = texte;
        }
        // The microphone channel closes first: once the interface reads the last event, sends fail.
        co_await fermer_entrees();
        // One closure event carries the last failure, unless it was just told in those words.
        if (!arretee && derniere_fermeture_ != raison_fin_.value_or("Session vocale terminée.")) {
            EvenementVocal fin = ev::SessionFermee{raison_fin_.value_or("Session vocale terminée.")};
            co_await signaler(std::move(fin));
        }
        e_.evenements.liberer();
        e_.moteur.reset();
        e_.actif.reset();
    }

private:
    enum class Suite { continuer, couper, arreter };

    // The connection loop; true when the session ends because it was stopped.
    net::awaitable<bool> boucle_connexion(const net::any_io_executor& ex) {
        auto tls = ContexteTls::creer(ctx_.reglages.point_acces.autorites_pem);
        if (!tls) {
            console_.erreur("❌ [Gemini Live] Échec connexion WebSocket: " + tls.error());
            raison_fin_ = "Connexion impossible: " + tls.error();
            co_return false;
        }
        for (;;) {
            if (!e_.actif->load()) co_return true;
            if (tentatives_ >= limite_) co_return false;

            const std::size_t n = e_.cles.nombre_cles();
            const std::size_t numero_cle = n == 0 ? 1 : e_.cles.index_brut() % n + 1;
            console_.sortie(fmt::format("🎙️ [Gemini Live] Tentative de connexion WebSocket (clé #{})...", numero_cle));

            auto ouverture = co_await ouvrir(*tls);
            if (!ouverture) co_return true;  // stopped meanwhile
            auto& ouverte = *ouverture;
            if (!ouverte) {
                const std::string& erreur = ouverte.error();
                console_.erreur("❌ [Gemini Live] Échec connexion WebSocket: " + erreur);
                raison_fin_ = "Connexion impossible: " + erreur;
                if (refus_connexion_quota(erreur)) {
                    if (auto suivante = e_.cles.basculer_cle(console_)) {
                        cle_ = std::move(*suivante);
                        ++tentatives_;
                        co_await ctx_.minuterie->attendre(ctx_.reglages.pause_entre_cles);
                        continue;
                    }
                }
                co_return false;
            }

            connexion_ = std::move(*ouverte);
            connexion_->surveiller_envois({.minuterie = ctx_.minuterie,
                                           .sans_progres = ctx_.reglages.delai_envoi,
                                           .intervalle = ctx_.reglages.intervalle_veille,
                                           .abandonner = [actif = e_.actif] { return !actif->load(); }});
            envoi_bloque_ = false;
            ++numero_connexion_;
            console_.sortie("🟢 [Gemini Live] Tunnel WSS établi avec succès avec Google AI Studio.");
            EvenementVocal etablie = ev::Statut{"Connexion audio établie."};
            co_await signaler(std::move(etablie));
            net::co_spawn(ex, lire_connexion(connexion_, numero_connexion_, vers_boite_), net::detached);

            auto lire_instruction = [this] { return ctx_.coffre->instruction_systeme(); };
            auto instruction = co_await bloquant(std::move(lire_instruction));
            MessageClientBidi setup = message_setup(instruction ? std::move(*instruction) : std::string(),
                                                    std::string(voix_par_defaut), e_.controle_pc_autorise);
            if (auto envoi = co_await envoyer_message(std::move(setup)); !envoi) {
                console_.erreur("❌ [Gemini Live] Erreur envoi Setup: " + envoi.error());
            }
            setup_acquitte_ = false;
            paquets_micro_ = 0;

            const Suite suite = co_await boucle_attente();
            auto connexion = std::exchange(connexion_, nullptr);
            if (suite == Suite::arreter) {
                co_await connexion->fermer(ctx_.reglages.attente_fermeture);
                connexion->couper();
                co_return true;
            }
            connexion->couper();
        }
    }

    // One opening, bounded by `delai_connexion`; nothing when the session was stopped meanwhile (the
    // running flag, seen at the tick, or the microphone channel closed). Microphone chunks that come
    // meanwhile are dropped, as before any acknowledgement.
    net::awaitable<std::optional<ResultatOuverture>> ouvrir(
        std::shared_ptr<ContexteTls> tls) {
        auto ex = co_await net::this_coro::executor;
        const std::size_t tentative = ++numero_ouverture_;
        auto interruption = std::make_shared<InterruptionOuverture>();
        auto vers_boite = std::make_shared<std::optional<Emetteur<Element>>>(vers_boite_);
        std::string cible = std::string(chemin_point_acces_live) + "?key=" + cle_;
        PointAccesLive point = ctx_.reglages.point_acces;
        net::co_spawn(ex, ouvrir_connexion(std::move(tls), std::move(point), std::move(cible), tentative, interruption,
                                           vers_boite),
                      net::detached);
        // Gives up the opening: it ends on its own, and its outcome is never waited for.
        auto abandonner = [&] {
            interruption->interrompre();
            vers_boite->reset();
        };

        commun::execution::Minuterie& minuterie = *ctx_.minuterie;
        const auto intervalle = ctx_.reglages.intervalle_veille;
        const auto limite = minuterie.maintenant() + ctx_.reglages.delai_connexion;
        auto prochain_tic = minuterie.maintenant() + intervalle;
        for (;;) {
            if (!e_.actif->load()) {
                abandonner();
                co_return std::nullopt;
            }
            if (minuterie.maintenant() >= limite) {
                abandonner();
                std::string erreur = fmt::format(
                    "Délai de connexion dépassé ({} s)",
                    std::chrono::duration_cast<std::chrono::seconds>(ctx_.reglages.delai_connexion).count());
                co_return ResultatOuverture(std::unexpect, std::move(erreur));
            }
            const auto reveil = std::min(prochain_tic, limite);
            auto recu = co_await boite_.recevoir_jusqua(minuterie, reveil);
            if (recu.autre_fini && minuterie.maintenant() >= prochain_tic) prochain_tic = minuterie.maintenant() + intervalle;
            if (recu.ferme) {
                abandonner();
                co_return std::nullopt;
            }
            if (!recu.message) continue;
            if (std::holds_alternative<MicroFerme>(*recu.message)) {
                abandonner();
                co_return std::nullopt;
            }
            auto* ouverture = std::get_if<Ouverture>(&*recu.message);
            if (!ouverture || ouverture->tentative != tentative) continue;
            ResultatOuverture resultat = std::move(ouverture->resultat);
            co_return resultat;
        }
    }

    // One connection's wait loop: the WebSocket, the microphone channel and the one-second tick.
    net::awaitable<Suite> boucle_attente() {
        commun::execution::Minuterie& minuterie = *ctx_.minuterie;
        const auto intervalle = ctx_.reglages.intervalle_veille;
        auto prochain_tic = minuterie.maintenant() + intervalle;
        for (;;) {
            if (!e_.actif->load()) {
                console_.sortie("🛑 [Gemini Live] Fermeture propre demandée par l'utilisateur.");
                co_return Suite::arreter;
            }
            if (envoi_bloque_) co_return Suite::couper;
            auto recu = co_await boite_.recevoir_jusqua(minuterie, prochain_tic);
            if (recu.autre_fini) {
                prochain_tic += intervalle;
                if (const auto maintenant = minuterie.maintenant(); prochain_tic <= maintenant) {
                    prochain_tic = maintenant + intervalle;
                }
            }
            if (!e_.actif->load()) co_return Suite::arreter;
            if (recu.ferme) co_return Suite::arreter;
            if (!recu.message) continue;
            const Suite suite = co_await traiter(std::move(*recu.message));
            if (suite != Suite::continuer) co_return suite;
        }
    }

    net::awaitable<Suite> traiter(Element element) {
        if (auto* commande = std::get_if<CommandeVocale>(&element)) co_return co_await traiter_commande(std::move(*commande));
        if (std::holds_alternative<MicroFerme>(element)) co_return Suite::arreter;
        if (std::holds_alternative<Ouverture>(element)) co_return Suite::continuer;  // an abandoned opening's
        auto& de_la_connexion = std::get<DeLaConnexion>(element);
        if (de_la_connexion.connexion != numero_connexion_) co_return Suite::continuer;  // an earlier connection's
        co_return co_await traiter_lecture(std::move(de_la_connexion.lecture));
    }

    // ---- The WebSocket ---------------------------------------------------------------------------

    net::awaitable<Suite> traiter_lecture(Lecture lu) {
        if (std::holds_alternative<lecture::FinDeFlux>(lu)) {
            console_.sortie("🔌 [Gemini Live] Flux WebSocket terminé.");
            raison_fin_ = "Flux WebSocket terminé par Google.";
            tentatives_ = limite_;
            co_return Suite::couper;
        }
        if (auto* erreur = std::get_if<lecture::Erreur>(&lu)) {
            console_.erreur("⚠️ [Gemini Live] Erreur lecture WebSocket: " + erreur->texte);
            raison_fin_ = "Erreur lecture WebSocket: " + erreur->texte;
            if (erreur_lecture_quota(erreur->texte)) {
                basculer();
            } else {
                tentatives_ = limite_;
            }
            co_return Suite::couper;
        }
        if (auto* fermeture = std::get_if<lecture::Fermeture>(&lu)) {
            console_.sortie("🔌 [Gemini Live] WebSocket fermé par Google: " + fermeture->rendu);
            std::string texte = texte_fermeture(fermeture->code, fermeture->raison);
            if (fermeture_quota(fermeture->raison)) {
                // The service's quota error: the next key, told to the interface only if none is left.
                raison_fin_ = std::move(texte);
                basculer();
            } else {
                raison_fin_ = std::move(texte);
                tentatives_ = limite_;
            }
            co_return Suite::couper;
        }
        auto& message = std::get<lecture::Message>(lu);
        if (message.binaire && !commun::texte::utf8_valide(message.contenu)) {
            console_.erreur(fmt::format("⚠️ [Gemini Live] Trame binaire non-UTF8 reçue ({} octets): {}",
                                        message.contenu.size(), "séquence UTF-8 invalide"));
            co_return Suite::continuer;
        }
        auto lu_serveur = lire_message_serveur(message.contenu);
        if (!lu_serveur) {
            console_.erreur("⚠️ [Gemini Live] Message JSON non parsé: " + message.contenu + " (Erreur: " +
                            lu_serveur.error() + ")");
            co_return Suite::continuer;
        }
        co_return co_await traiter_message(std::move(*lu_serveur));
    }

    net::awaitable<Suite> traiter_message(MessageServeurBidi message) {
        if (message.error) {
            const ErreurGemini& erreur = *message.error;
            console_.erreur(fmt::format("⚠️ [Gemini Live] Erreur API reçue (code {}): {}", erreur.code, erreur.message));
            raison_fin_ = "Erreur API Google: " + erreur.message;
            if (erreur_service_quota(erreur.code, erreur.message)) {
                basculer();
            } else {
                tentatives_ = limite_;
            }
            // Told now when the session goes on with the next key; else as the session's last event.
            if (tentatives_ < limite_) {
                EvenementVocal fermee = ev::SessionFermee{*raison_fin_};
                co_await signaler(std::move(fermee));
            }
            co_return Suite::couper;
        }
        if (message.setup_complete) {
            setup_acquitte_ = true;
            console_.sortie("🟢 [Gemini Live] Canal opérationnel. Kavor est prête et à votre écoute en direct.");
            EvenementVocal prete = ev::Statut{"Prête à l'écoute"};
            co_await signaler(std::move(prete));
            MessageClientBidi accueil = message_texte_utilisateur("Salut Kavor !");
            auto envoi = co_await envoyer_message(std::move(accueil));
            if (envoi) {
                console_.sortie("👋 [Gemini Live] Amorce d'accueil transmise à Kavor.");
            } else {
                console_.erreur("⚠️ [Gemini Live] Erreur envoi amorce accueil: " + envoi.error());
            }
        }
        if (message.tool_call) {
            for (AppelFonction& appel : message.tool_call->function_calls) co_await executer_outil(appel);
        }
        if (message.server_content) {
            ContenuServeur& contenu = *message.server_content;
            if (contenu.interrupted) {
                console_.sortie("⚠️ [Gemini Live] Interruption détectée (Barge-in)");
                e_.moteur->vider_file_audio();
                EvenementVocal interrompu = ev::Interrompu{};
                co_await signaler(std::move(interrompu));
            }
            if (contenu.model_turn) {
                for (PartieModele& partie : contenu.model_turn->parts) {
                    if (partie.inline_data) {
                        console_.sortie(fmt::format("🔊 [Kavor Audio] Voix reçue ({} octets) -> Haut-parleurs",
                                                    partie.inline_data->data.size()));
                        e_.moteur->ajouter_audio_modele(partie.inline_data->data);
                    }
                    if (partie.text) {
                        if (auto texte = texte_modele_retenu(*partie.text)) {
                            console_.sortie("💬 [Kavor IA]: " + *texte);
                            EvenementVocal intermediaire = ev::TexteIntermediaire{std::move(*texte)};
                            co_await signaler(std::move(intermediaire));
                        }
                    }
                }
            }
            if (contenu.turn_complete) {
                console_.sortie("🎤 [Gemini Live] Tour de parole de Kavor achevé (turn_complete)");
                EvenementVocal termine = ev::TourTermine{};
                co_await signaler(std::move(termine));
            }
        }
        co_return Suite::continuer;
    }

    net::awaitable<void> executer_outil(const AppelFonction& appel) {
        console_.sortie(fmt::format("🛠️ [Gemini Live] Action requise : id='{}', nom='{}', args={}", appel.id, appel.name,
                                    commun::json::ecrire(appel.args)));
        std::string resultat;
        if (appel.name == "controler_ordinateur") {
            auto piloter = [&] {
                return repondre_controler_ordinateur(*ctx_.pilote, appel.args, e_.controle_pc_autorise, console_);
            };
            auto r = co_await bloquant(std::move(piloter));
            resultat = r ? std::move(*r) : "Erreur lors de l'exécution : " + r.error();
        } else if (appel.name == "memoriser_information") {
            auto memoriser = [&] { return repondre_memoriser_information(*ctx_.coffre, appel.args, console_); };
            auto r = co_await bloquant(std::move(memoriser));
            resultat = r ? std::move(*r) : "Échec de la mémorisation dans le coffre chiffré : " + r.error();
        } else {
            resultat = "Action non reconnue : " + appel.name;
        }
        MessageClientBidi reponse = message_reponse_outil(appel.id, appel.name, std::move(resultat));
        (void)co_await envoyer_message(std::move(reponse));
        console_.sortie("📤 [Gemini Live] Confirmation d'exécution transmise à Kavor.");
    }

    // ---- The microphone ---------------------------------------------------------------------------

    net::awaitable<Suite> traiter_commande(CommandeVocale commande) {
        if (!setup_acquitte_) co_return Suite::continuer;  // taken and dropped before the acknowledgement
        if (std::holds_alternative<commande::FinTour>(commande)) {
            console_.sortie("🗣️ [Gemini Live] Silence utilisateur validé (VAD Google actif).");
            co_return Suite::continuer;
        }
        std::string audio = std::move(std::get<commande::Audio>(commande).audio_base64);
        const std::size_t numero = paquets_micro_++;
        if (numero % 25 == 0) {
            console_.sortie(fmt::format("🎙️ [Micro Utilisateur] Audio micro transmis (paquet #{}, ~{} octets)", numero + 1,
                                        audio.size()));
        }
        MessageClientBidi message = message_audio_temps_reel(std::move(audio));
        auto envoi = co_await envoyer_message(std::move(message));
        if (!envoi) {
            console_.erreur("❌ [Gemini Live] Erreur envoi chunk audio: " + envoi.error());
            co_return Suite::couper;  // connects again at once, same key, unless the write was stalled
        }
        co_return Suite::continuer;
    }

    // ---- Helpers -----------------------------------------------------------------------------------

    // The next key after a quota error; the last attempt used when there is none.
    void basculer() {
        if (auto suivante = e_.cles.basculer_cle(console_)) {
            cle_ = std::move(*suivante);
            ++tentatives_;
        } else {
            tentatives_ = limite_;
        }
    }

    // A waiting send; an event the forwarder can no longer take is dropped.
    //
    // Here and throughout these coroutines, values go into a co_await only as named objects moved in:
    // g++ 12 destroys some temporaries of a co_await expression twice.
    net::awaitable<void> signaler(EvenementVocal evenement) {
        if (const auto* fermee = std::get_if<ev::SessionFermee>(&evenement)) {
            derniere_fermeture_ = fermee->raison;
        } else {
            derniere_fermeture_.reset();
        }
        co_await e_.evenements.envoyer(std::move(evenement));
    }

    // A write the service took nothing of for too long ends the session, whatever was being sent: the
    // connection is gone and the wait loop drops it at its next turn.
    net::awaitable<std::expected<void, std::string>> envoyer_message(MessageClientBidi message) {
        std::string texte = ecrire_message_client(message);
        auto envoi = co_await connexion_->envoyer_texte(std::move(texte));
        if (envoi) co_return std::expected<void, std::string>{};
        if (envoi.error().coupure == Coupure::sans_progres) {
            envoi_bloque_ = true;
            raison_fin_ = envoi.error().texte;
            tentatives_ = limite_;
        }
        co_return std::unexpected(std::move(envoi.error().texte));
    }

    // Blocking work (vault, PC pilot) on the pool when there is one; the task waits for it either way.
    template <class F>
    net::awaitable<std::expected<std::string, std::string>> bloquant(F fonction) {
        if (ctx_.pool) co_return co_await commun::execution::sur_pool(*ctx_.pool, std::move(fonction));
        try {
            co_return fonction();
        } catch (const std::exception& erreur) {
            co_return std::unexpected(std::string(erreur.what()));
        }
    }

    // Stops the microphone relay (which closes the microphone channel) and the connection, then takes
    // what the relay and the readers still hand over until they have all ended.
    net::awaitable<void> fermer_entrees() {
        if (connexion_) connexion_->couper();
        connexion_.reset();
        arret_.liberer();
        vers_boite_.liberer();
        while (auto reste = co_await boite_.recevoir()) {
        }
    }

    EntreesSessionLive e_;
    ContexteSessionVocale ctx_;
    console::Console& console_;

    std::string cle_;
    std::size_t tentatives_ = 0;
    const std::size_t limite_;
    std::optional<std::string> raison_fin_;  // told to the interface when the session ends by itself
    std::optional<std::string> derniere_fermeture_;  // the reason, when the last event was a closure

    Emetteur<std::monostate> arret_;  // released: the microphone relay ends
    Recepteur<Element> boite_;
    Emetteur<Element> vers_boite_;

    std::shared_ptr<ConnexionWebSocket> connexion_;
    std::size_t numero_connexion_ = 0;
    std::size_t numero_ouverture_ = 0;
    bool setup_acquitte_ = false;
    bool envoi_bloque_ = false;  // a write on the current connection made no progress: the session ends
    std::size_t paquets_micro_ = 0;
};

}  // namespace

net::awaitable<void> executer_session_live(EntreesSessionLive entrees, ContexteSessionVocale contexte) {
    SessionLive session(std::move(entrees), std::move(contexte));
    co_await session.executer();
}

}  // namespace cerveau_vocal
