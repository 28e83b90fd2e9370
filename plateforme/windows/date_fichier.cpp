/*
 * Reads and sets file modification times through Win32, and takes a fingerprint of a file from its
 * date, size, volume and index. The two conversion helpers carry dates between FILETIME and the
 * standard file clock, passing through the system clock. Failures reach the caller as an error
 * code, or as an empty optional for the fingerprint.
 */
#include "plateforme/date_fichier.hpp"

#include <windows.h>

#include <chrono>
#include <cstdint>

namespace plateforme {

namespace {

using Centaines = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
// FILETIME counts 100 ns steps from 1601-01-01; the system clock counts from 1970-01-01.
constexpr Centaines de_1601_a_1970{116'444'736'000'000'000LL};

std::filesystem::file_time_type depuis_filetime(const FILETIME& ft) {
    // The high half is widened before the shift, which would otherwise overflow 32 bits: high 1
    // and low 5 give 4294967301 steps.
    const auto brut = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    const std::chrono::sys_time<Centaines> sys{Centaines{static_cast<std::int64_t>(brut)} - de_1601_a_1970};
    return std::chrono::file_clock::from_sys(std::chrono::time_point_cast<std::chrono::nanoseconds>(sys));
}

FILETIME vers_filetime(std::filesystem::file_time_type date) {
    const auto sys = std::chrono::file_clock::to_sys(date);
    // The cast drops what is finer than 100 ns, so 250 ns past 1970 becomes 2 steps and a date may
    // not read back exactly as given.
    const auto brut = static_cast<std::uint64_t>(
        (std::chrono::duration_cast<Centaines>(sys.time_since_epoch()) + de_1601_a_1970).count());
    return FILETIME{static_cast<DWORD>(brut & 0xFFFFFFFFu), static_cast<DWORD>(brut >> 32)};
}

// Must run before any other Win32 call, which could overwrite the thread's last error.
std::error_code derniere_erreur() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

}  // namespace

std::filesystem::file_time_type date_modification(const std::filesystem::path& chemin, std::error_code& erreur) {
    WIN32_FILE_ATTRIBUTE_DATA attributs{};
    if (!::GetFileAttributesExW(chemin.c_str(), GetFileExInfoStandard, &attributs)) {
        erreur = derniere_erreur();
        return std::filesystem::file_time_type::min();
    }
    erreur.clear();
    return depuis_filetime(attributs.ftLastWriteTime);
}

std::optional<EmpreinteFichier> empreinte_fichier(const std::filesystem::path& chemin) {
    // Attributes only, shared every way: the EA may be rewriting or renaming the file meanwhile.
    const HANDLE h = ::CreateFileW(chemin.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    // The result is kept so that the handle is closed on both outcomes before it is tested.
    const bool ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    const auto haut_bas = [](DWORD haut, DWORD bas) { return (static_cast<std::uint64_t>(haut) << 32) | bas; };
    // Volume serial and file index tell apart two files that share a path, date and size, as when
    // one has replaced the other.
    return EmpreinteFichier{depuis_filetime(info.ftLastWriteTime), haut_bas(info.nFileSizeHigh, info.nFileSizeLow),
                            info.dwVolumeSerialNumber, haut_bas(info.nFileIndexHigh, info.nFileIndexLow)};
}

void fixer_date_modification(const std::filesystem::path& chemin, std::filesystem::file_time_type date,
                             std::error_code& erreur) {
    // Folders too need FILE_FLAG_BACKUP_SEMANTICS to be opened.
    const HANDLE h = ::CreateFileW(chemin.c_str(), FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        erreur = derniere_erreur();
        return;
    }
    const FILETIME ft = vers_filetime(date);
    // The null pointers leave the creation and last access times as they are.
    const bool ok = ::SetFileTime(h, nullptr, nullptr, &ft);
    // The error is read before CloseHandle, which could change it.
    erreur = ok ? std::error_code{} : derniere_erreur();
    ::CloseHandle(h);
}

}  // namespace plateforme
