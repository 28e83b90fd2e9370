#pragma once
// Start-up of kavor_ia: console logging, banner, configuration, start-up report, the state every pipe
// client shares, then the pipe server until it returns.

#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "coffre_session/coffre.hpp"
#include "config/configuration_env.hpp"
#include "console/console.hpp"

namespace hote {

// The start-up report: backend URL (and its refusal when it is neither https nor http to a loopback
// host), whether the backend key is set, the machine fingerprint computed (never shown), whether a
// session is remembered. `hash_machine` is called once (it computes and caches the fingerprint).
void imprimer_rapport_demarrage(const config::ConfigurationEnv& configuration,
                                const std::function<std::string()>& hash_machine,
                                coffre_session::CoffreSession& coffre, console::Console& console);

// The whole start-up, run on the runtime; returns the process's exit status once the pipe server
// has returned (0), or at once when no HTTP client can be built (1). `pool`: the runtime's pool for
// blocking work.
boost::asio::awaitable<int> demarrer_hote(boost::asio::thread_pool& pool);

}  // namespace hote
