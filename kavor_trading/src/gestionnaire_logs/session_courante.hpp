#pragma once
// The process-wide slot holding the `captures` folder of the open trading session (empty when none is
// open). Written by the session that opens and closes, read by the screenshot archiver once per
// picture. Its lock is held only while the path is copied in or out.

#include <filesystem>
#include <optional>

namespace gestionnaire_logs {

std::optional<std::filesystem::path> dossier_session_courante();

// Creates the folder (a failure is dropped), then stores it in the slot.
void definir_dossier_session(const std::filesystem::path& dossier);

void effacer_dossier_session();

}  // namespace gestionnaire_logs
