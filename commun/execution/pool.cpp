/*
 * Turns a job's escaped exception into text and logs such texts.
 */
#include "commun/execution/pool.hpp"

#include <spdlog/spdlog.h>

namespace commun::execution::detail {

std::string texte_exception_courante() {
    try {
        // Needs an exception being handled: a bare throw without one calls std::terminate.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "exception inconnue dans une tâche bloquante";
    }
}

void journaliser_erreur_pool(const std::string& texte) { spdlog::error("❌ Tâche bloquante en échec : {}", texte); }

}  // namespace commun::execution::detail
