/*
 * Hands the coroutine to co_spawn with a completion handler that rethrows whatever escaped it, so
 * that the error's text can be read and logged.
 */
#include "taches/tache_detachee.hpp"

#include <exception>
#include <string>

#include <boost/asio/co_spawn.hpp>

#include "commun/journal/journal.hpp"

namespace taches {

void lancer_tache(boost::asio::any_io_executor executeur, boost::asio::awaitable<void> corps, std::string_view cible,
                  std::string_view nom) {
    // The handler can run long after this function has returned, so it owns string copies of both
    // views.
    boost::asio::co_spawn(std::move(executeur), std::move(corps),
                          [cible = std::string(cible), nom = std::string(nom)](std::exception_ptr erreur) {
                              // A null pointer means the coroutine ended normally, which logs
                              // nothing.
                              if (!erreur) return;
                              try {
                                  std::rethrow_exception(erreur);
                              } catch (const std::exception& e) {
                                  commun::journal::journal(cible)->error("❌ Tâche {} arrêtée : {}", nom, e.what());
                              } catch (...) {
                                  commun::journal::journal(cible)->error("❌ Tâche {} arrêtée : erreur inconnue", nom);
                              }
                          });
}

}  // namespace taches
