#pragma once
// The settings file read from a task: the read and its deciphering run on the blocking pool, so that
// no runtime thread waits for the disk (nor for the key setting) and no lock the task holds is held
// across the read by a thread that others need.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "config/config.hpp"
#include "plateforme/environnement.hpp"

namespace sauvegarde_parametre {

// What `charger_parametres(env)` gives, read on `pool`. Never fails: a job that throws gives
// AppConfig::defaut() and one WARN line. `env` must outlive the call.
boost::asio::awaitable<AppConfig> charger_parametres_sur_pool(
    boost::asio::thread_pool& pool, const plateforme::Environnement& env = plateforme::environnement_systeme());

}  // namespace sauvegarde_parametre
