// Durable replace-write on Windows. POSIX modes have no meaning here: files get the access rights that
// their folder passes on (the user's profile folders are the user's own), so `mode` is not applied.

#include "plateforme/fichier_durable.hpp"

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/windows/erreur_win32.hpp"

namespace plateforme {

namespace {

std::unexpected<std::string> erreur(const char* action, const std::filesystem::path& chemin, DWORD code) {
    return std::unexpected(fmt::format("{} {} : {}", action, commun::fichiers::texte_chemin(chemin),
                                       windows::texte_erreur_win32(code)));
}

}  // namespace

std::expected<FichierPrepare, std::string> preparer_fichier(const std::filesystem::path& chemin,
                                                            std::optional<std::filesystem::perms> /*mode*/) {
    return std::unexpected("Préparation de fichier non prise en charge : " + commun::fichiers::texte_chemin(chemin));
}

std::expected<void, std::string> ecrire_fichier_synchronise(const std::filesystem::path& chemin,
                                                            std::span<const std::uint8_t> octets,
                                                            Creation creation,
                                                            std::optional<std::filesystem::perms> /*mode*/,
                                                            bool synchroniser, std::optional<FichierPrepare> /*prepare*/) {
    if (creation == Creation::remplacer) {
        // DeleteFileW removes a file link itself, RemoveDirectoryW a folder link or junction; CREATE_NEW
        // below then refuses whatever is still in the way.
        if (!::DeleteFileW(chemin.c_str())) {
            const DWORD attributs = ::GetFileAttributesW(chemin.c_str());
            if (attributs != INVALID_FILE_ATTRIBUTES && (attributs & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                (attributs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                ::RemoveDirectoryW(chemin.c_str());
            }
        }
    }
    const DWORD disposition = creation == Creation::ecraser ? CREATE_ALWAYS : CREATE_NEW;
    const DWORD drapeaux =
        FILE_ATTRIBUTE_NORMAL | (creation == Creation::ecraser ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE fichier =
        ::CreateFileW(chemin.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, drapeaux, nullptr);
    if (fichier == INVALID_HANDLE_VALUE) return erreur("Impossible de créer le fichier", chemin, ::GetLastError());

    auto echec = [&](const char* action) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(fichier);
        ::DeleteFileW(chemin.c_str());
        return erreur(action, chemin, code);
    };

    std::size_t ecrit = 0;
    while (ecrit < octets.size()) {
        const auto morceau = static_cast<DWORD>(std::min<std::size_t>(octets.size() - ecrit, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(fichier, octets.data() + ecrit, morceau, &n, nullptr)) return echec("Impossible d'écrire le fichier");
        ecrit += n;
    }
    if (synchroniser && !::FlushFileBuffers(fichier)) return echec("Impossible d'enregistrer sur le disque le fichier");
    if (!::CloseHandle(fichier)) {
        const DWORD code = ::GetLastError();
        ::DeleteFileW(chemin.c_str());
        return erreur("Impossible de fermer le fichier", chemin, code);
    }
    return {};
}

std::expected<void, std::string> remplacer_fichier(const std::filesystem::path& source,
                                                   const std::filesystem::path& destination) {
    // A reader that holds the destination open without delete sharing (an EA reading its command
    // file, an antivirus scan, a std::ifstream) makes the rename fail for as long as it holds it. Such
    // reads are short but may follow one another closely, leaving only brief gaps: retry often, for
    // about two seconds in all, before reporting it. A folder or a read-only file in the way is no reader.
    using Horloge = std::chrono::steady_clock;
    const auto limite = Horloge::now() + std::chrono::seconds(2);
    DWORD code = ERROR_SUCCESS;
    for (;;) {
        if (::MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return {};
        }
        code = ::GetLastError();
        if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED && code != ERROR_LOCK_VIOLATION) break;
        const DWORD attributs = ::GetFileAttributesW(destination.c_str());
        if (attributs != INVALID_FILE_ATTRIBUTES &&
            (attributs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
            break;
        }
        if (Horloge::now() >= limite) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return erreur("Impossible de remplacer le fichier", destination, code);
}

std::expected<void, std::string> lier_fichier(const std::filesystem::path& existant, const std::filesystem::path& lien) {
    if (!::CreateHardLinkW(lien.c_str(), existant.c_str(), nullptr)) {
        return erreur("Impossible de lier le fichier", lien, ::GetLastError());
    }
    return {};
}

// FlushFileBuffers needs write access; every sharing is granted, so that readers and a rename in
// progress are not refused meanwhile. The rename that put the file there was written through.
std::expected<void, std::string> synchroniser_fichier(const std::filesystem::path& chemin) {
    const HANDLE fichier = ::CreateFileW(chemin.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (fichier == INVALID_HANDLE_VALUE) return erreur("Impossible d'ouvrir le fichier", chemin, ::GetLastError());
    const bool synchronise = ::FlushFileBuffers(fichier) != 0;
    const DWORD code = ::GetLastError();
    ::CloseHandle(fichier);
    if (!synchronise) return erreur("Impossible d'enregistrer sur le disque le fichier", chemin, code);
    return {};
}

// MOVEFILE_WRITE_THROUGH already returns once the rename is on the disk, and Windows offers no flush of
// a folder's entries.
void synchroniser_dossier(const std::filesystem::path& /*dossier*/) {}

}  // namespace plateforme
