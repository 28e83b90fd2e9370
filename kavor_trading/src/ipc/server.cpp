// Transport of the pipe: the listener and the per-client task.

#include "ipc/server.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "commun/execution/places.hpp"
#include "commun/execution/recul.hpp"
#include "commun/journal/journal.hpp"
#include "ipc/decoupeur_lignes.hpp"
#include "taches/tache_detachee.hpp"

namespace ipc {

namespace {

constexpr std::string_view cible = "kavor_trading::ipc::server";

spdlog::logger& journal() {
    static const auto j = commun::journal::journal(cible);
    return *j;
}

// Unfinished lines are held per client: a bound on the clients bounds the memory they can hold.
constexpr std::size_t clients_maximum = plateforme::clients_simultanes_tube;

boost::asio::awaitable<void> client(std::shared_ptr<plateforme::ConnexionTube> connexion, ContexteIpc contexte);

boost::asio::awaitable<void> client_en_place(std::shared_ptr<plateforme::ConnexionTube> connexion, ContexteIpc contexte,
                                             [[maybe_unused]] commun::execution::Places::Place place) {
    co_await client(std::move(connexion), std::move(contexte));
}

boost::asio::awaitable<void> ecoute(ContexteIpc contexte) {
    journal().info("🚀 [IPC] Initialisation du canal de communication ultra-rapide Kavoria Core...");
    const auto executeur = co_await boost::asio::this_coro::executor;
    std::unique_ptr<plateforme::EcouteurTube> ecouteur;
    for (;;) {
        auto cree = plateforme::EcouteurTube::creer(executeur, contexte.nom_tube);
        if (cree) {
            ecouteur = std::move(*cree);
            break;
        }
        journal().error("❌ [IPC] Impossible de créer le Named Pipe Windows: {}", cree.error());
        co_await contexte.minuterie->attendre(std::chrono::seconds(2));
    }
    // An accept error such as too many open files repeats at once: pause a little, longer each time.
    commun::execution::ReculExponentiel recul(std::chrono::milliseconds(10), std::chrono::seconds(2));
    commun::execution::Places places(clients_maximum);
    for (;;) {
        journal().info("📡 [IPC] En attente de connexion de l'Interface Electron sur {}", ecouteur->nom());
        auto connexion = co_await ecouteur->accepter();
        if (!connexion) {
            journal().error("❌ [IPC] Erreur connexion Named Pipe: {}", connexion.error());
            co_await contexte.minuterie->attendre(recul.suivant());
            continue;
        }
        recul.reinitialiser();
        auto place = places.prendre();
        if (!place) {
            journal().warn("⚠️ [IPC] Client refusé : {} clients déjà servis.", clients_maximum);
            (*connexion)->fermer();
            continue;
        }
        journal().info("✅ [IPC] Interface Electron connectée avec succès !");
        taches::lancer_tache(executeur, client_en_place(std::move(*connexion), contexte, std::move(*place)), cible,
                             "client IPC");
    }
}

boost::asio::awaitable<void> client(std::shared_ptr<plateforme::ConnexionTube> connexion, ContexteIpc contexte) {
    std::array<char, 8192> tampon;
    DecoupeurLignes decoupeur;
    std::vector<MorceauLigne> morceaux;
    for (;;) {
        auto lu = co_await connexion->lire(tampon);
        if (!lu) {
            journal().error("❌ [IPC] Erreur de lecture du pipe: {}", lu.error());
            co_return;
        }
        if (*lu == 0) {
            journal().warn("🔌 [IPC] Interface Electron déconnectée (EOF).");
            co_return;
        }
        morceaux.clear();
        decoupeur.ajouter(std::string_view(tampon.data(), *lu), morceaux);
        for (const auto& morceau : morceaux) {
            switch (morceau.genre) {
                case MorceauLigne::Genre::ligne:
                    try {
                        auto ecrit = co_await traiter_commande_ipc(morceau.texte, *connexion, contexte);
                        if (!ecrit) {
                            // A client that no longer takes its replies is gone: later writes would only
                            // wait on it, so its connection ends here.
                            journal().warn("🔌 [IPC] Interface Electron injoignable ({}) : connexion fermée.",
                                           ecrit.error());
                            connexion->fermer();
                            co_return;
                        }
                    } catch (const std::exception& e) {
                        // One request that fails unexpectedly must not end the client.
                        journal().error("❌ [IPC] Échec du traitement d'une requête : {}", e.what());
                    }
                    break;
                case MorceauLigne::Genre::utf8_invalide:
                    journal().warn("⚠️ [IPC] Ligne ignorée : texte UTF-8 invalide ({} octets)", morceau.octets);
                    break;
                case MorceauLigne::Genre::trop_longue:
                    journal().warn("⚠️ [IPC] Ligne ignorée : plus de {} octets sans fin de ligne", taille_max_ligne);
                    break;
            }
        }
    }
}

}  // namespace

// A plain function in front of the coroutine: g++ 12 corrupts a braced or lambda argument handed
// straight to a coroutine, so the coroutine only ever receives moved values.
boost::asio::awaitable<void> ecouter_pipe_ipc(ContexteIpc contexte) { return ecoute(std::move(contexte)); }

boost::asio::awaitable<void> gerer_client_ipc(std::shared_ptr<plateforme::ConnexionTube> connexion,
                                              ContexteIpc contexte) {
    return client(std::move(connexion), std::move(contexte));
}

}  // namespace ipc
