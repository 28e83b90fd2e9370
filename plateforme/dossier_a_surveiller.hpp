#pragma once
// What both folder watchers check before they start, with the texts their caller gets.

#include <expected>
#include <filesystem>
#include <string>

namespace plateforme {

// Fails when `dossier` does not exist or is not a folder; `affiche` is the path as the texts show it.
std::expected<void, std::string> verifier_dossier_a_surveiller(const std::filesystem::path& dossier,
                                                               const std::string& affiche);

}  // namespace plateforme
