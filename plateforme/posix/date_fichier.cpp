#include "plateforme/date_fichier.hpp"

namespace plateforme {

std::filesystem::file_time_type date_modification(const std::filesystem::path& chemin, std::error_code& erreur) {
    return std::filesystem::last_write_time(chemin, erreur);
}

void fixer_date_modification(const std::filesystem::path& chemin, std::filesystem::file_time_type date,
                             std::error_code& erreur) {
    std::filesystem::last_write_time(chemin, date, erreur);
}

}  // namespace plateforme
