/*
 * Chooses the folder of the history database by tests in a fixed order: the marker beside the
 * executable, then a missing roaming data folder, then the `KAVOR` folder, which it creates. The
 * overload without arguments asks the platform for both folders and hands them to the other, which
 * makes the whole choice.
 */
#include "db/db_path.hpp"

#include <system_error>

#include "commun/texte/forme_debug.hpp"
#include "db/journal_sqlite.hpp"
#include "plateforme/chemins_processus.hpp"
#include "plateforme/dossiers_connus.hpp"

namespace kavor_trading::db {

namespace {

constexpr const char* nom_fichier = "kavor_history.db";

}  // namespace

std::filesystem::path resolve_db_path(const std::optional<std::filesystem::path>& dossier_executable,
                                      const std::optional<std::filesystem::path>& donnees_itinerantes) {
  const std::filesystem::path exe = dossier_executable.value_or(".");
  std::error_code erreur;
  // With an `error_code`, a test that fails counts as no marker instead of throwing.
  if (std::filesystem::exists(exe / ".portable", erreur)) {
    journal_sqlite().info("📦 Mode Portable détecté → DB dans le dossier de l'exe");
    return exe / nom_fichier;
  }
  if (!donnees_itinerantes) {
    journal_sqlite().warn("⚠️ AppData introuvable, fallback → DB dans le dossier de l'exe");
    return exe / nom_fichier;
  }
  const std::filesystem::path dossier = *donnees_itinerantes / "KAVOR";
  // A folder that cannot be made shows up later as the database's open error.
  std::filesystem::create_directories(dossier, erreur);
  journal_sqlite().info("🏠 Mode Normal → DB dans AppData : {}", commun::texte::forme_debug_chemin(dossier));
  return dossier / nom_fichier;
}

std::filesystem::path resolve_db_path() {
  std::optional<std::filesystem::path> dossier_executable;
  // Without a known parent folder the option stays empty and the other overload uses ".".
  if (auto exe = plateforme::chemin_executable(); exe && exe->has_parent_path()) {
    dossier_executable = exe->parent_path();
  }
  return resolve_db_path(dossier_executable, plateforme::dossier_donnees_itinerantes());
}

}  // namespace kavor_trading::db
