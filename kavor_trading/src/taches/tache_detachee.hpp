#pragma once
// Starts a long-lived task that nobody waits for. An exception escaping it ends that task alone and
// is logged at ERROR under `cible` (the module target), never the process.

#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace taches {

void lancer_tache(boost::asio::any_io_executor executeur, boost::asio::awaitable<void> corps, std::string_view cible,
                  std::string_view nom);

}  // namespace taches
