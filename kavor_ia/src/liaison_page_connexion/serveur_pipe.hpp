#pragma once
// The UI pipe `\\.\pipe\kavoria_ia`: the server loop that accepts clients, and the task that serves
// one client (one request line at a time, one reply line per request except ENVOYER_AUDIO_VOCAL and
// FIN_TOUR_VOCAL). Public header of the module.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "commun/execution/minuterie.hpp"
#include "console/console.hpp"
#include "liaison_page_connexion/action_interface.hpp"
#include "liaison_page_connexion/ecrivain_tube.hpp"
#include "liaison_page_connexion/etat_partage.hpp"
#include "liaison_page_connexion/reponse_interface.hpp"
#include "liaison_page_connexion/service_vocal.hpp"
#include "liaison_page_connexion/traiter_requete.hpp"
#include "plateforme/tube_local.hpp"

namespace liaison_page_connexion {

inline constexpr std::string_view nom_tube_ia = R"(\\.\pipe\kavoria_ia)";

// A request line longer than this ends the client's connection.
inline constexpr std::size_t longueur_maximale_ligne = 8u << 20;

// Serves one connected client until it goes (end of stream, read error, a reply that cannot be
// written, a line that is not UTF-8 or is too long), then stops and releases the client's voice session. Prints nothing.
boost::asio::awaitable<void> gerer_client_pipe(std::shared_ptr<plateforme::ConnexionTube> connexion,
                                               std::shared_ptr<const EtatPartage> etat);

struct OptionsServeurPipe {
    std::string nom_tube = std::string(nom_tube_ia);
    // Pause after a failed accept: from `recul_initial`, doubled at each further failure up to
    // `recul_maximal`, back to the start after a success.
    std::chrono::milliseconds recul_initial{50};
    std::chrono::milliseconds recul_maximal{2'000};
    commun::execution::Minuterie* minuterie = &commun::execution::minuterie_systeme();
    // Clients served at once (their unfinished lines are held in memory); one more is closed at once
    // with a warning line on standard error.
    std::size_t clients_maximum = plateforme::clients_simultanes_tube;
};

// Creates the pipe and serves clients, one task each. Returns only when the pipe cannot be created
// (another instance serves it): the error line on standard error.
boost::asio::awaitable<void> demarrer_serveur_pipe(std::shared_ptr<const EtatPartage> etat, OptionsServeurPipe options);
// The same with the default options.
boost::asio::awaitable<void> demarrer_serveur_pipe(std::shared_ptr<const EtatPartage> etat);

// The accept loop itself: waits for clients with `accepter` and hands each to `servir` without
// waiting for it. A failed accept prints "⚠️ Erreur de connexion au pipe : {}" on standard error and
// pauses (back-off) before the next try. Never returns.
using Accepteur = std::function<boost::asio::awaitable<std::expected<std::shared_ptr<plateforme::ConnexionTube>, std::string>>()>;
using Servir = std::function<void(std::shared_ptr<plateforme::ConnexionTube>)>;
boost::asio::awaitable<void> boucle_acceptation(Accepteur accepter, Servir servir, const OptionsServeurPipe& options,
                                                console::Console& console);

}  // namespace liaison_page_connexion
