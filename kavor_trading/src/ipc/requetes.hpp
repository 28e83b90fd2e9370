#pragma once
// The request handlers behind `repondre_ligne`: each builds the reply object of its request (without
// "id"). Internal to the ipc module.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "type_strategie/strategy_kind.hpp"
#include "commun/json/valeur.hpp"
#include "ipc/server.hpp"

namespace ipc {

using commun::json::Valeur;
using type_strategie::StrategyKind;

using Gestionnaire = boost::asio::awaitable<Valeur> (*)(const Valeur& requete, const ContexteIpc& contexte);

struct EntreeRequete {
    std::string_view reponse;  // reply "type"
    Gestionnaire gestionnaire;
};

// The row of a request name (aliases included), or none for an unknown request.
const EntreeRequete* trouver_requete(std::string_view type);

// Engine control.
boost::asio::awaitable<Valeur> requete_start(const Valeur& requete, const ContexteIpc& contexte);
boost::asio::awaitable<Valeur> requete_stop(const Valeur& requete, const ContexteIpc& contexte);
// Status.
boost::asio::awaitable<Valeur> requete_status(const Valeur& requete, const ContexteIpc& contexte);
boost::asio::awaitable<Valeur> requete_mt5_status(const Valeur& requete, const ContexteIpc& contexte);
boost::asio::awaitable<Valeur> requete_bridge_status(const Valeur& requete, const ContexteIpc& contexte);
// Manual orders.
boost::asio::awaitable<Valeur> requete_ordre_manuel(const Valeur& requete, const ContexteIpc& contexte);
// Trade history.
boost::asio::awaitable<Valeur> requete_historique(const Valeur& requete, const ContexteIpc& contexte);
boost::asio::awaitable<Valeur> requete_stats_historique(const Valeur& requete, const ContexteIpc& contexte);
boost::asio::awaitable<Valeur> requete_effacer_historique(const Valeur& requete, const ContexteIpc& contexte);
// Configuration.
boost::asio::awaitable<Valeur> requete_get_config(const Valeur& requete, const ContexteIpc& contexte);
boost::asio::awaitable<Valeur> requete_update_config(const Valeur& requete, const ContexteIpc& contexte);
boost::asio::awaitable<Valeur> requete_select_strategy(const Valeur& requete, const ContexteIpc& contexte);
// Pre-flight and installation.
boost::asio::awaitable<Valeur> requete_preflight(const Valeur& requete, const ContexteIpc& contexte);
boost::asio::awaitable<Valeur> requete_install_mt5(const Valeur& requete, const ContexteIpc& contexte);

// Shared helpers.

// The request's member `cle` when the request is an object holding it.
const Valeur* membre(const Valeur& requete, std::string_view cle);
// The member as text when it is a JSON string.
std::optional<std::string> texte_membre(const Valeur& requete, std::string_view cle);

std::optional<StrategyKind> kind_depuis_selection(const std::optional<std::string>& selection);

// The engine's selection, read under the read lock.
boost::asio::awaitable<std::optional<std::string>> selection_courante(const ContexteIpc& contexte);
// The current strategy kind: the one of the engine's selection, else the saved one (a file read: for
// pool jobs).
std::optional<StrategyKind> completer_kind(std::optional<StrategyKind> depuis_etat, const plateforme::Environnement& env);

// `depart` first (when any), then every live EA folder not already listed.
std::vector<std::filesystem::path> dossiers_close_all(const std::optional<std::filesystem::path>& depart);

// `pont` beside the current folder (under its parent); `repli` when the current folder is unknown.
std::filesystem::path dossier_pont(const std::filesystem::path& repli);

}  // namespace ipc
