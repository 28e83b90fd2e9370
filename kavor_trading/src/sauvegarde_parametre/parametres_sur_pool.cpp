/*
 * Hands the blocking settings read to a thread pool and resumes the awaiting task with the record,
 * so that callers have no error to handle.
 */
#include "sauvegarde_parametre/parametres_sur_pool.hpp"

#include <utility>

#include "commun/execution/pool.hpp"
#include "commun/journal/journal.hpp"
#include "sauvegarde_parametre/secure.hpp"

namespace sauvegarde_parametre {

boost::asio::awaitable<AppConfig> charger_parametres_sur_pool(boost::asio::thread_pool& pool,
                                                              const plateforme::Environnement& env) {
    // A named function moved in: g++ 12 corrupts a lambda handed straight to a coroutine.
    auto charger = [&env] { return charger_parametres(env); };
    auto lu = co_await commun::execution::sur_pool(pool, std::move(charger));
    // A missing or unusable file already came back as defaults inside this value; the warning
    // below is for a job that failed outright.
    if (lu) co_return std::move(*lu);
    commun::journal::journal("kavor_trading::sauvegarde_parametre::secure")
        ->warn("Lecture des réglages impossible ({}) : réglages par défaut utilisés", lu.error());
    co_return AppConfig::defaut();
}

}  // namespace sauvegarde_parametre
