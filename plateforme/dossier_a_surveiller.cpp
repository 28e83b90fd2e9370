/*
 * Makes one status query and turns it into success or a French error text, testing existence first
 * so that a missing path gets its own message.
 */
#include "plateforme/dossier_a_surveiller.hpp"

namespace plateforme {

std::expected<void, std::string> verifier_dossier_a_surveiller(const std::filesystem::path& dossier,
                                                               const std::string& affiche) {
    std::error_code ec;
    // Follows symbolic links, so a link to a folder passes.
    const auto statut = std::filesystem::status(dossier, ec);
    if (!std::filesystem::exists(statut))
        return std::unexpected("Le dossier à surveiller n'existe pas : " + affiche);
    if (!std::filesystem::is_directory(statut))
        return std::unexpected("Le chemin à surveiller n'est pas un dossier : " + affiche);
    return {};
}

}  // namespace plateforme
