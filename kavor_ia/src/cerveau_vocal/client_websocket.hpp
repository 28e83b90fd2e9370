#pragma once
// The live voice session task: one spoken conversation with the live voice service over a WebSocket
// on TLS. It connects with the key pool's keys (next key on a quota refusal), sends the setup,
// greets the model once the service acknowledges it, relays microphone chunks, plays the model's
// audio, turns the model's text, turn ends and interruptions into events, and runs the two tools.
//
// The task ends by itself (nothing waits for it): when the handle stops it, when the service closes
// or fails, when a write to the service makes no progress for `delai_envoi`, or when every key has
// been refused. Every end that the interface did not ask for is
// reported with one `SessionFermee` as the task's last event; when it comes from the end itself, the
// microphone channel is closed before it is sent. At its end the task releases its event sender, its
// microphone receiver and its share of the speaker engine.
//
// Never logged nor put in an error text: the endpoint's target, which holds the key.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "cerveau_vocal/evenement_vocal.hpp"
#include "cerveau_vocal/gestionnaire_cles.hpp"
#include "cerveau_vocal/moteur_audio.hpp"
#include "commun/execution/canal.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/temps/horloge.hpp"
#include "console/console.hpp"

namespace boost::asio {
class thread_pool;
}
namespace plateforme {
class SystemeAudio;
}

namespace cerveau_vocal {

class CoffreMemoire;
class PilotePc;

namespace commande {

struct Audio {  // one microphone chunk, the request's Base64 text exactly as received
    std::string audio_base64;
};
struct FinTour {};  // the interface signals the end of the user's turn

}  // namespace commande

using CommandeVocale = std::variant<commande::Audio, commande::FinTour>;

// Capacities of a session's microphone and level channels.
inline constexpr std::size_t capacite_canal_micro = 100;
inline constexpr std::size_t capacite_canal_niveaux = 100;

// Path of the live endpoint; the key follows "?key=" exactly as it is held.
inline constexpr std::string_view chemin_point_acces_live =
    "/ws/google.ai.generativelanguage.v1beta.GenerativeService.BidiGenerateContent";

// Where the session connects. The peer is always verified (SNI, host name, trusted authority).
struct PointAccesLive {
    std::string hote = "generativelanguage.googleapis.com";
    std::string port = "443";
    // PEM certificates of the authorities to trust; empty: the system's certificate store.
    std::string autorites_pem;
};

struct ReglagesSessionLive {
    PointAccesLive point_acces;
    std::chrono::milliseconds pause_entre_cles{500};     // after a connection refused for quota
    std::chrono::milliseconds intervalle_veille{1000};   // the task tests its running flag this often
    std::chrono::milliseconds attente_fermeture{1000};   // longest wait for the service's close reply
    // Longest opening (resolution, connection, TLS, upgrade); past it the attempt fails like any
    // connection failure.
    std::chrono::milliseconds delai_connexion{10'000};
    // Longest time a write may wait with the service taking nothing of it (a stalled network: the
    // service stops reading and the write blocks without error). Past it the connection is dropped and
    // the session ends. A stopped session drops a pending write at the next tick.
    std::chrono::milliseconds delai_envoi{5'000};
};

// What a session runs on and with. Null members take the process's defaults: the system's audio
// output, the installation's memory vault, the PC pilot, the system timer and clock, the standard
// console.
struct ContexteSessionVocale {
    boost::asio::any_io_executor executeur;    // runs the session task and the level relay (required)
    boost::asio::thread_pool* pool = nullptr;  // blocking work of the task (vault, PC pilot); none: inline
    ReglagesSessionLive reglages;
    std::shared_ptr<CoffreMemoire> coffre;
    PilotePc* pilote = nullptr;
    plateforme::SystemeAudio* audio = nullptr;
    commun::execution::Minuterie* minuterie = nullptr;
    commun::temps::Horloge* horloge = nullptr;
    console::Console* console = nullptr;
};

// The defaults filled in.
ContexteSessionVocale contexte_complet(ContexteSessionVocale contexte);

// Everything the task takes over when it starts.
struct EntreesSessionLive {
    std::string cle;                 // the key of the first connection
    GestionnaireCles cles;           // shares the key list and the current index
    commun::execution::Recepteur<CommandeVocale> micro;
    commun::execution::Emetteur<EvenementVocal> evenements;
    std::shared_ptr<MoteurAudio> moteur;
    std::shared_ptr<std::atomic<bool>> actif;  // cleared by the handle to stop the session
    bool controle_pc_autorise = false;         // decides whether `controler_ordinateur` is offered
};

// The body of one session. `contexte` must be complete (see `contexte_complet`).
boost::asio::awaitable<void> executer_session_live(EntreesSessionLive entrees, ContexteSessionVocale contexte);

}  // namespace cerveau_vocal
