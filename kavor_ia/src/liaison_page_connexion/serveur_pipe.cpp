/*
 * Accepts pipe connections and runs one detached coroutine per client. In it, a reader cuts the
 * byte stream into lines, and each request is handled to its end before the next line is read.
 * Replies leave through a writer that the client's event forwarders also hold. A place is taken
 * before the client's task starts and travels with it, which bounds the clients served at once.
 */
#include "liaison_page_connexion/serveur_pipe.hpp"

#include <array>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "commun/execution/places.hpp"
#include "commun/execution/recul.hpp"
#include "commun/texte/unicode.hpp"

namespace liaison_page_connexion {

namespace {

// Cuts the client's byte stream into lines, reading 8,192 bytes at a time.
class LecteurLignes {
public:
    explicit LecteurLignes(plateforme::ConnexionTube& connexion) : connexion_(connexion) {}

    // The next line without its line feed; a last line without one once the stream ends. Nothing
    // at the end of the stream, on a read error, or past the length limit.
    boost::asio::awaitable<std::optional<std::string>> ligne_suivante() {
        for (;;) {
            // Resumes after the bytes already searched, so a long line arriving in many blocks is
            // not scanned again from its start after each read.
            const auto fin_ligne = tampon_.find('\n', debut_ + examine_);
            if (fin_ligne != std::string::npos) {
                std::string ligne = tampon_.substr(debut_, fin_ligne - debut_);
                debut_ = fin_ligne + 1;
                examine_ = 0;
                // The consumed prefix is erased only once it exceeds half the buffer, so a run of
                // short lines does not shift the remainder each time. With 100 bytes buffered, a
                // line ending at 40 leaves them in place; one ending at 60 moves the last 40 to
                // the front.
                if (debut_ > tampon_.size() / 2) {
                    tampon_.erase(0, debut_);
                    debut_ = 0;
                }
                co_return ligne;
            }
            examine_ = tampon_.size() - debut_;
            // Tested before each read on the unfinished line, which can therefore pass the limit
            // by one block at most.
            if (examine_ > longueur_maximale_ligne) co_return std::nullopt;
            if (fin_) {
                if (examine_ == 0) co_return std::nullopt;
                std::string ligne = tampon_.substr(debut_);
                tampon_.clear();
                debut_ = examine_ = 0;
                co_return ligne;
            }
            const auto lu = co_await connexion_.lire(bloc_);
            if (!lu) co_return std::nullopt;
            // Zero bytes means the end of the stream. The loop runs once more so that a last line
            // without a line feed is still returned; the call after that finds nothing left.
            if (*lu == 0) {
                fin_ = true;
                continue;
            }
            tampon_.append(bloc_.data(), *lu);
        }
    }

private:
    plateforme::ConnexionTube& connexion_;
    std::array<char, 8192> bloc_{};
    std::string tampon_;
    std::size_t debut_ = 0;    // first byte of the current line in tampon_
    std::size_t examine_ = 0;  // bytes of the current line already searched for a line feed
    bool fin_ = false;
};

// The place is a by-value parameter, so it lives in the coroutine frame and is destroyed with it,
// after the client has been served.
boost::asio::awaitable<void> servir_en_place(std::shared_ptr<plateforme::ConnexionTube> connexion,
                                             std::shared_ptr<const EtatPartage> etat,
                                             [[maybe_unused]] commun::execution::Places::Place place) {
    co_await gerer_client_pipe(std::move(connexion), std::move(etat));
}

// Looks at the action alone, not at succes, so failures of these two requests are not written
// either. A malformed line is answered under "ERREUR" and does get its reply.
bool reponse_non_ecrite(const ReponseInterface& reponse) {
    return reponse.action == requete::EnvoyerAudioVocal::tag || reponse.action == requete::FinTourVocal::tag;
}

}  // namespace

boost::asio::awaitable<void> gerer_client_pipe(std::shared_ptr<plateforme::ConnexionTube> connexion,
                                               std::shared_ptr<const EtatPartage> etat) {
    // Shared because a detached event forwarder keeps its own reference and may still be writing
    // when this function returns.
    auto ecrivain = std::make_shared<EcrivainTube>(connexion);
    auto emplacement = std::make_shared<EmplacementSession>();
    LecteurLignes lecteur(*connexion);

    while (auto ligne = co_await lecteur.ligne_suivante()) {
        if (!commun::texte::utf8_valide(*ligne)) break;
        const std::string_view texte = commun::texte::rogner(*ligne);
        if (texte.empty()) continue;
        auto action = lire_action_interface(texte);
        ReponseInterface rep;
        if (action) {
            rep = co_await traiter_requete_interface(std::move(*action), *etat, emplacement, ecrivain);
        } else {
            rep = reponse(false, "ERREUR", "Format JSON invalide: " + action.error());
        }
        if (reponse_non_ecrite(rep)) continue;
        const bool ecrite = co_await ecrivain->ecrire_reponse(rep);
        if (!ecrite) break;
    }

    // Reached at the end of input and after the breaks above. The session is moved out of the
    // slot, stopped, then destroyed while the slot is still locked; an empty slot skips this.
    auto acces = co_await emplacement->verrouiller();
    if (auto session = std::move(*acces)) session->arreter_session();
}

boost::asio::awaitable<void> boucle_acceptation(Accepteur accepter, Servir servir, const OptionsServeurPipe& options,
                                                console::Console& console) {
    commun::execution::ReculExponentiel recul(options.recul_initial, options.recul_maximal);
    for (;;) {
        auto connexion = co_await accepter();
        if (!connexion) {
            // An error such as too many open files comes back at once: pause before the next try.
            console.erreur("⚠️ Erreur de connexion au pipe : " + connexion.error());
            // With the default options, successive failures wait 50, 100, 200, 400, 800, 1600,
            // then 2000 ms each time.
            co_await options.minuterie->attendre(recul.suivant());
            continue;
        }
        recul.reinitialiser();
        servir(std::move(*connexion));
    }
}

boost::asio::awaitable<void> demarrer_serveur_pipe(std::shared_ptr<const EtatPartage> etat, OptionsServeurPipe options) {
    console::Console& console = *etat->console;
    console.sortie("📡 Démarrage du canal mémoire IPC Kavor IA sur : " + options.nom_tube);
    auto executeur = co_await boost::asio::this_coro::executor;
    auto ecouteur = plateforme::EcouteurTube::creer(executeur, options.nom_tube);
    if (!ecouteur) {
        console.erreur("❌ Erreur création du Named Pipe " + options.nom_tube + " : " + ecouteur.error());
        co_return;
    }
    console.sortie("🟢 Canal IPC Named Pipe Windows (" + options.nom_tube + ") prêt.");
    // std::function needs a copyable callable, so the listener is held by a shared pointer that
    // the lambda can copy.
    std::shared_ptr<plateforme::EcouteurTube> tube = std::move(*ecouteur);
    Accepteur accepter = [tube] { return tube->accepter(); };
    auto places = std::make_shared<commun::execution::Places>(options.clients_maximum);
    Servir servir = [executeur, etat, places](std::shared_ptr<plateforme::ConnexionTube> connexion) {
        auto place = places->prendre();
        if (!place) {
            etat->console->erreur("⚠️ Client refusé sur le pipe : " + std::to_string(places->nombre()) +
                           " clients déjà servis.");
            connexion->fermer();
            return;
        }
        boost::asio::co_spawn(executeur, servir_en_place(std::move(connexion), etat, std::move(*place)),
                              boost::asio::detached);
    };
    // The loop takes the options by reference; awaiting it here keeps them alive in this frame.
    co_await boucle_acceptation(std::move(accepter), std::move(servir), options, console);
}

boost::asio::awaitable<void> demarrer_serveur_pipe(std::shared_ptr<const EtatPartage> etat) {
    // A plain function: the options are built here, then moved into the coroutine (g++ 12 mishandles
    // an aggregate built inside a coroutine call, a defaulted argument included).
    OptionsServeurPipe options;
    return demarrer_serveur_pipe(std::move(etat), std::move(options));
}

}  // namespace liaison_page_connexion
