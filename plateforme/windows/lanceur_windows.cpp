// The launcher on Windows: addresses go to the shell's own open operation (ShellExecuteExW), programs
// to CreateProcessW with a quoted argument vector; cmd.exe is never involved, so no character of an
// address or an argument has any special meaning.

#include "plateforme/lanceur.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cwctype>
#include <thread>

#include "plateforme/environnement.hpp"
#include "plateforme/windows/erreur_win32.hpp"
#include "plateforme/windows/processus_windows.hpp"
#include "plateforme/windows/texte_large.hpp"

namespace plateforme {

namespace {

using windows::message_win32;

// "scheme:" as URIs have it, at least two characters long so that a drive letter ("C:") is not one.
bool a_un_schema(std::wstring_view adresse) {
    const auto deux_points = adresse.find(L':');
    if (deux_points == std::wstring_view::npos || deux_points < 2) return false;
    for (std::size_t i = 0; i < deux_points; ++i) {
        const wchar_t c = adresse[i];
        const bool lettre = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
        if (!lettre && (i == 0 || !((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.'))) return false;
    }
    return true;
}

bool schema_fichier(std::wstring_view adresse) {
    if (adresse.size() < 5) return false;
    std::wstring debut(adresse.substr(0, 5));
    for (auto& c : debut) c = static_cast<wchar_t>(std::towlower(c));
    return debut == L"file:";
}

// The shell's calls want a single-threaded COM apartment: each opening runs on a short thread of its
// own that has one, whatever the caller's thread is.
std::expected<void, std::string> executer_par_le_shell(const std::wstring& adresse) {
    DWORD code = ERROR_SUCCESS;
    try {
        std::thread([&] {
            const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
            SHELLEXECUTEINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
            info.lpVerb = L"open";
            info.lpFile = adresse.c_str();
            info.nShow = SW_SHOWNORMAL;
            if (!::ShellExecuteExW(&info)) code = ::GetLastError();
            if (code == ERROR_SUCCESS && reinterpret_cast<INT_PTR>(info.hInstApp) <= 32) code = ERROR_NO_ASSOCIATION;
            if (SUCCEEDED(com)) ::CoUninitialize();
        }).join();
    } catch (const std::system_error& e) {
        return std::unexpected(e.what());
    }
    if (code != ERROR_SUCCESS) return std::unexpected(message_win32(code));
    return {};
}

std::expected<void, std::string> demarrer(const std::filesystem::path& programme, std::span<const std::string> arguments) {
    const auto larges = windows::arguments_larges(arguments);
    if (!larges) return std::unexpected("argument qui n'est pas du texte Unicode valide");
    auto demarre = windows::demarrer_detache(programme, *larges);
    if (!demarre) return std::unexpected(message_win32(demarre.error()));
    return {};
}

class LanceurWindows final : public Lanceur {
public:
    std::expected<void, std::string> ouvrir(std::string_view adresse) override {
        const auto large = windows::vers_utf16(adresse);
        if (!large || large->find(L'\0') != std::wstring::npos) {
            return std::unexpected("adresse qui n'est pas du texte Unicode valide");
        }
        // Without a scheme, or with file:, the shell would start whatever program the text names.
        if (!a_un_schema(*large) || schema_fichier(*large)) {
            return std::unexpected("adresse refusée : seule une adresse web ou une URI s'ouvre ainsi");
        }
        return executer_par_le_shell(*large);
    }

    std::expected<void, std::string> lancer(std::string_view programme, std::span<const std::string> arguments) override {
        const auto nom = windows::vers_utf16(programme);
        if (!nom) return std::unexpected("nom de programme qui n'est pas du texte Unicode valide");
        const auto path = windows::vers_utf16(variable_environnement("PATH").value_or(""), windows::Surrogats::acceptes);
        auto chemin = windows::chercher_programme(*nom, path.value_or(L""));
        // As the shell does for a bare name that is not on the search path ("chrome").
        if (!chemin) chemin = windows::application_enregistree(*nom);
        if (!chemin) return std::unexpected(message_win32(ERROR_FILE_NOT_FOUND));
        return demarrer(*chemin, arguments);
    }

    std::expected<void, std::string> lancer_application(std::string_view nom) override {
        const auto large = windows::vers_utf16(nom);
        const auto chemin = large ? windows::application_enregistree(*large) : std::nullopt;
        if (!chemin) return std::unexpected(std::string(application_introuvable));
        return demarrer(*chemin, {});
    }
};

}  // namespace

Lanceur& lanceur_par_defaut() {
    static LanceurWindows lanceur;
    return lanceur;
}

}  // namespace plateforme
