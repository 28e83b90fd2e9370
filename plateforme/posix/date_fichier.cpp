/*
 * Reads and sets modification times, and builds a fingerprint of a file from its time, size,
 * device and inode, so that a file replaced under the same name can be told apart.
 */
#include "plateforme/date_fichier.hpp"

#include <sys/stat.h>

#include <chrono>

namespace plateforme {

std::filesystem::file_time_type date_modification(const std::filesystem::path& chemin, std::error_code& erreur) {
    return std::filesystem::last_write_time(chemin, erreur);
}

std::optional<EmpreinteFichier> empreinte_fichier(const std::filesystem::path& chemin) {
    struct stat etat {};
    // stat follows symbolic links, so the fingerprint is that of the target.
    if (::stat(chemin.c_str(), &etat) != 0) return std::nullopt;
    // st_mtim counts from the Unix epoch, while file_clock may have another one, hence from_sys.
    const std::chrono::sys_time<std::chrono::nanoseconds> ecrit{std::chrono::seconds(etat.st_mtim.tv_sec) +
                                                                std::chrono::nanoseconds(etat.st_mtim.tv_nsec)};
    return EmpreinteFichier{std::chrono::file_clock::from_sys(ecrit), static_cast<std::uint64_t>(etat.st_size),
                            static_cast<std::uint64_t>(etat.st_dev), static_cast<std::uint64_t>(etat.st_ino)};
}

void fixer_date_modification(const std::filesystem::path& chemin, std::filesystem::file_time_type date,
                             std::error_code& erreur) {
    std::filesystem::last_write_time(chemin, date, erreur);
}

}  // namespace plateforme
