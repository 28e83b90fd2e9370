// HISTORY_REQUEST, HISTORY_STATS_REQUEST and CLEAR_HISTORY: the SQLite work runs as a job on the pool
// for blocking work while the client's task waits.

#include <fmt/format.h>

#include "commun/execution/pool.hpp"
#include "db/history.hpp"
#include "ipc/requetes.hpp"

// The jobs are named before they are handed to sur_pool: g++ 12 corrupts a lambda prvalue passed
// straight to a coroutine.

namespace ipc {

namespace db = kavor_trading::db;

namespace {

constexpr std::int64_t limite_historique = 10'000;

Valeur echec(std::string erreur) {
    Valeur reponse = Valeur::object();
    reponse["success"] = false;
    reponse["error"] = std::move(erreur);
    return reponse;
}

}  // namespace

boost::asio::awaitable<Valeur> requete_historique(const Valeur&, const ContexteIpc& contexte) {
    auto travail = [chemin = db::resolve_db_path()] { return db::get_recent_trades(chemin, limite_historique); };
    auto lignes = co_await commun::execution::sur_pool(*contexte.pool, std::move(travail));
    if (!lignes) co_return echec(std::move(lignes.error()));
    Valeur trades = Valeur::array();
    for (const auto& ligne : *lignes) trades.push_back(ligne.to_json());
    Valeur reponse = Valeur::object();
    reponse["success"] = true;
    reponse["trades"] = std::move(trades);
    co_return reponse;
}

boost::asio::awaitable<Valeur> requete_stats_historique(const Valeur&, const ContexteIpc& contexte) {
    auto travail = [chemin = db::resolve_db_path()] { return db::get_history_stats(chemin); };
    auto stats = co_await commun::execution::sur_pool(*contexte.pool, std::move(travail));
    if (!stats) co_return echec(std::move(stats.error()));
    Valeur reponse = Valeur::object();
    reponse["success"] = true;
    reponse["stats"] = stats->to_json();
    co_return reponse;
}

boost::asio::awaitable<Valeur> requete_effacer_historique(const Valeur& requete, const ContexteIpc& contexte) {
    // Only an absent filter (or the scope "all") clears everything; a filter that does not decode
    // deletes nothing.
    auto filtre = db::ClearHistoryFilter::from_request(membre(requete, "filter"));
    if (!filtre) co_return echec(std::move(filtre.error()));
    auto travail = [chemin = db::resolve_db_path(), f = std::move(*filtre)] { return db::clear_history(chemin, f); };
    auto supprimes = co_await commun::execution::sur_pool(*contexte.pool, std::move(travail));
    if (!supprimes) co_return echec(std::move(supprimes.error()));
    Valeur reponse = Valeur::object();
    reponse["success"] = true;
    reponse["deleted_count"] = *supprimes;
    reponse["message"] = fmt::format("{} trade(s) supprimé(s)", *supprimes);
    co_return reponse;
}

}  // namespace ipc
