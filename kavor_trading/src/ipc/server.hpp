#pragma once
// The engine's pipe `\\.\pipe\kavoria_core`: one JSON request per line from the desktop interface, one
// JSON reply line per handled request (keys sorted, compact).
//
// - `ecouter_pipe_ipc` serves the pipe for ever: one task per connected client.
// - `gerer_client_ipc` cuts a client's bytes into lines (see decoupeur_lignes.hpp) and handles them
//   one at a time, in order.
// - `repondre_ligne` is the whole request handling of one line: blank line → nothing; not JSON →
//   logged at ERROR, nothing; otherwise the reply object (unknown types get "ERROR"), "id" echoed.
//   `traiter_commande_ipc` writes that reply on the client's connection and gives the write's error;
//   the client task ends that client's connection at the first failed write.
// - At most 255 clients are served at once (each holds at most one unfinished line of
//   `taille_max_ligne`); one more is closed at once with a WARN line.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "commun/execution/minuterie.hpp"
#include "commun/json/valeur.hpp"
#include "commun/temps/horloge.hpp"
#include "etat_moteur/engine_state.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/tube_local.hpp"

namespace ipc {

inline constexpr std::string_view nom_tube_moteur = R"(\\.\pipe\kavoria_core)";

struct ContexteIpc {
    etat_moteur::EtatPartage etat;
    // Pool for blocking work: the settings file, the trade history, the EA folders' scans and the command
    // writes go there.
    boost::asio::thread_pool* pool = nullptr;
    const commun::temps::Horloge* horloge = &commun::temps::horloge_systeme();
    commun::execution::Minuterie* minuterie = &commun::execution::minuterie_systeme();
    // Where the settings file is found and its key read; every read of it runs on `pool`.
    const plateforme::Environnement* environnement = &plateforme::environnement_systeme();
    std::string nom_tube{nom_tube_moteur};
};

boost::asio::awaitable<void> ecouter_pipe_ipc(ContexteIpc contexte);

boost::asio::awaitable<void> gerer_client_ipc(std::shared_ptr<plateforme::ConnexionTube> connexion,
                                              ContexteIpc contexte);

boost::asio::awaitable<std::optional<commun::json::Valeur>> repondre_ligne(std::string_view ligne,
                                                                         const ContexteIpc& contexte);

boost::asio::awaitable<std::expected<void, std::string>> traiter_commande_ipc(std::string_view ligne,
                                                                             plateforme::ConnexionTube& connexion,
                                                                             const ContexteIpc& contexte);

// The optional text, or "--" when absent.
std::string texte_ou_tirets(const std::optional<std::string>& texte);

}  // namespace ipc
