/*
 * Keeps one optional folder path for the whole process behind a reader-writer lock. Readers
 * receive a copy, so a later change or reset cannot affect a path already handed out.
 */
#include "gestionnaire_logs/session_courante.hpp"

#include <mutex>
#include <shared_mutex>
#include <system_error>

namespace gestionnaire_logs {

namespace {

struct Emplacement {
    std::shared_mutex verrou;
    std::optional<std::filesystem::path> dossier;
};

Emplacement& emplacement() {
    static Emplacement e;
    return e;
}

}  // namespace

std::optional<std::filesystem::path> dossier_session_courante() {
    auto& e = emplacement();
    std::shared_lock garde(e.verrou);
    return e.dossier;
}

void definir_dossier_session(const std::filesystem::path& dossier) {
    std::error_code ec;
    // Disk work comes before the lock, so readers never wait for it.
    std::filesystem::create_directories(dossier, ec);
    auto& e = emplacement();
    std::unique_lock garde(e.verrou);
    e.dossier = dossier;
}

void effacer_dossier_session() {
    auto& e = emplacement();
    std::unique_lock garde(e.verrou);
    e.dossier.reset();
}

}  // namespace gestionnaire_logs
