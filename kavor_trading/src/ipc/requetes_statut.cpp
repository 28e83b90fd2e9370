// STATUS_REQUEST, MT5_STATUS and BRIDGE_STATUS: what the engine and the EAs are doing; nothing changes.

#include "bridge/bridge.hpp"
#include "commun/execution/pool.hpp"
#include "ipc/requetes.hpp"
#include "ipc/textes_strategies.hpp"
#include "plateforme/chemins_processus.hpp"
#include "verificateur_de_ea/verification_ex5.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "commun/fichiers/chemin_utf8.hpp"

namespace ipc {

// The whole reply is built under one read lock, so its values belong to the same moment: "running"
// and "status", for instance, cannot contradict each other. Nothing here touches files, so no pool
// job is needed.
boost::asio::awaitable<Valeur> requete_status(const Valeur&, const ContexteIpc& contexte) {
    Valeur reponse = Valeur::object();
    auto etat = co_await contexte.etat->lire();
    reponse["success"] = true;
    reponse["symbol"] = etat->symbol;
    reponse["running"] = etat->engine_running;
    reponse["status"] = etat->engine_running ? "running" : "stopped";
    // The cast fixes the JSON number as an unsigned 64-bit integer, whatever the width of size_t
    // on the platform.
    reponse["basket_count"] = static_cast<std::uint64_t>(etat->basket.size());
    reponse["basket_profit"] = etat->basket_profit;
    reponse["avg_entry"] = etat->avg_entry;
    // Both indicators are optional; null tells the client that there is no value yet, which a 0
    // would hide.
    reponse["last_rsi"] = etat->last_rsi ? Valeur(*etat->last_rsi) : Valeur(nullptr);
    reponse["last_ema50"] = etat->last_ema50 ? Valeur(*etat->last_ema50) : Valeur(nullptr);
    reponse["candles_loaded"] = etat->candles_loaded;
    reponse["last_signal"] = etat->last_signal;
    reponse["uptime_secs"] = etat->uptime_secs;
    reponse["connection_state"] = etat_moteur::texte_connexion(etat->connection_state);
    reponse["last_outage_secs"] = etat->last_outage_secs;
    Valeur config = Valeur::object();
    config["lot_size"] = etat->config.lot_size;
    // The client gets the same limit under two keys: a target_profit_max of 5 is sent as 5 in
    // both.
    config["target_profit"] = etat->config.target_profit_max;
    config["target_profit_max"] = etat->config.target_profit_max;
    config["rsi_entry_threshold"] = etat->config.rsi_entry_threshold;
    config["spike_drop_pct"] = etat->config.spike_drop_pct;
    reponse["config"] = std::move(config);
    co_return reponse;
}

// The reply is the EA's own status object with the engine's fields added to it, so whatever the EA
// wrote reaches the client unchanged unless a key below replaces it.
boost::asio::awaitable<Valeur> requete_mt5_status(const Valeur&, const ContexteIpc& contexte) {
    std::optional<std::string> selection;
    bool moteur_actif = false;
    {
        // Selection and running flag are read together, then the lock is released before the file
        // reads.
        auto etat = co_await contexte.etat->lire();
        selection = etat->config.active_strategy;
        moteur_actif = etat->engine_running;
    }
    // The saved selection and the EA status are file reads: on the pool.
    struct Lu {
        std::optional<StrategyKind> kind;
        std::optional<bridge::StatusEaRecent> trouve;
    };
    auto lire = [&selection, &contexte] {
        // The saved selection steps in when the engine has none. The kind found is kept in the
        // result because the reply needs it as well as the status lookup.
        Lu lu{completer_kind(kind_depuis_selection(selection), *contexte.environnement), std::nullopt};
        lu.trouve = bridge::lire_status_ea_recent(lu.kind);
        return lu;
    };
    auto lu = co_await commun::execution::sur_pool(*contexte.pool, std::move(lire));
    if (!lu) throw std::runtime_error(lu.error());
    const auto kind = lu->kind;
    auto& trouve = lu->trouve;
    // Handles both a missing status and one that is not an object. The second must stop here:
    // adding members by key to a JSON array or number would throw.
    if (!trouve || !trouve->status.is_object()) {
        Valeur reponse = Valeur::object();
        reponse["success"] = false;
        reponse["connected"] = false;
        // A status that parses but is no object carries nothing the reply could show.
        reponse["error"] = trouve ? "Fichier de statut MT5 illisible : ce n'est pas un objet JSON."
                                  : "Aucun fichier de statut détecté. Glissez l'Expert Advisor sur MT5.";
        co_return reponse;
    }
    // The order matters: the EA's object is moved in first and the engine's fields are written
    // over it. A "connected": false from the EA's file would thus become true, as finding the
    // status is what counts as connected.
    Valeur reponse = std::move(trouve->status);
    reponse["success"] = true;
    reponse["connected"] = true;
    reponse["engine_running"] = moteur_actif;
    // Without a known kind the EA's own "active_strategy", if it wrote one, stays in the reply.
    if (kind) reponse["active_strategy"] = verificateur_de_ea::nom_affichage_ea(kind);
    co_return reponse;
}

// From /opt/app/bin the result is /opt/app/pont, and from / it is /pont. A current folder without
// any parent part is used itself. The installation and the bridge status both call this, so they
// look in the same place.
std::filesystem::path dossier_pont(const std::filesystem::path& repli) {
    const auto courant = plateforme::dossier_courant();
    if (!courant) return repli;
    const auto parent = courant->parent_path();
    // The root folder is its own parent: "pont" then lies in it.
    return (parent.empty() ? *courant : parent) / "pont";
}

// Looks for the EA in two places, the terminals' folders and the bridge folder, and tells the
// client which step comes next. The strategy is chosen as in requete_install_mt5, so both requests
// speak of the same EA for the same input.
boost::asio::awaitable<Valeur> requete_bridge_status(const Valeur& requete, const ContexteIpc& contexte) {
    std::optional<StrategyKind> kind;
    const Valeur* nom = membre(requete, "strategy");
    if (!nom) nom = membre(requete, "platform");
    if (nom && nom->is_string()) kind = type_strategie::strategie_depuis_nom(nom->get<std::string>());
    if (!kind) {
        auto etat = co_await contexte.etat->lire();
        kind = kind_depuis_selection(etat->config.active_strategy);
    }
    // Both are folder walks (the terminals' folders, the bridge folder): on the pool.
    struct Trouve {
        std::optional<std::filesystem::path> installe;
        std::vector<std::filesystem::path> compiles;
    };
    auto chercher = [kind] {
        // Both searches run in one job and neither depends on the other: compiled files are listed
        // even when the EA is already installed, because "pont_has_ex5" is reported in either
        // case.
        return Trouve{verificateur_de_ea::trouver_ea_installe(kind),
                      verificateur_de_ea::trouver_fichiers_ex5(dossier_pont(std::filesystem::path(".") / "pont"), kind)};
    };
    auto trouve = co_await commun::execution::sur_pool(*contexte.pool, std::move(chercher));
    if (!trouve) throw std::runtime_error(trouve.error());
    const auto& installe = trouve->installe;
    const auto& compiles = trouve->compiles;
    const auto nom_ea = verificateur_de_ea::nom_affichage_ea(kind);
    // A name is needed for the last message even when no strategy is known.
    const auto source = kind ? textes_strategie(*kind).ea_attendu : std::string_view("KAVOR_Sniper");

    Valeur reponse = Valeur::object();
    reponse["installed"] = installe.has_value();
    reponse["strategy"] = kind ? Valeur(type_strategie::nom_strategie(*kind)) : Valeur(nullptr);
    reponse["path"] = installe ? Valeur(::commun::fichiers::texte_chemin(*installe)) : Valeur(nullptr);
    reponse["pont_has_ex5"] = !compiles.empty();
    // The most advanced state wins: installed, then compiled and ready to copy, then still to be
    // compiled. An EA found in both places is reported as operational.
    if (installe) {
        reponse["message"] = fmt::format("Bridge {} est opérationnel dans MetaTrader 5", nom_ea);
    } else if (!compiles.empty()) {
        reponse["message"] =
            fmt::format("Bridge {} disponible dans /pont/. Cliquez sur Installer pour le copier vers MT5", nom_ea);
    } else {
        reponse["message"] = fmt::format("Fichier .ex5 absent pour {}. Compilez {}.mq5 dans MetaEditor", nom_ea, source);
    }
    co_return reponse;
}

}  // namespace ipc
