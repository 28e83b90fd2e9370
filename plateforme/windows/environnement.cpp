// The process environment through the wide Win32 calls. Values are UTF-16 converted to UTF-8; a lone
// surrogate comes out in generalized UTF-8, which callers that check for Unicode text refuse, as they
// refuse invalid bytes on POSIX.

#include "plateforme/environnement.hpp"

#include <windows.h>

#include <cstdlib>

#include "plateforme/windows/texte_large.hpp"

namespace plateforme {

namespace {

using windows::Surrogats;
using windows::vers_utf16;
using windows::vers_utf8;

std::optional<std::wstring> nom_large(std::string_view nom) {
    if (nom.empty() || nom.find('=') != std::string_view::npos || nom.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return vers_utf16(nom, Surrogats::acceptes);
}

class EnvironnementWindows final : public Environnement {
public:
    std::optional<std::string> lire(std::string_view nom) const override {
        const auto cle = nom_large(nom);
        if (!cle) return std::nullopt;
        std::wstring tampon(256, L'\0');
        for (;;) {
            ::SetLastError(ERROR_SUCCESS);
            const DWORD n = ::GetEnvironmentVariableW(cle->c_str(), tampon.data(), static_cast<DWORD>(tampon.size()));
            if (n == 0) {
                if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
                return std::string();
            }
            if (n < tampon.size()) {
                tampon.resize(n);
                return vers_utf8(tampon);
            }
            tampon.resize(n);  // n counts the terminating zero here
        }
    }
};

// The C runtime keeps its own copy of the environment for getenv (read by libraries such as OpenSSL
// and libcurl): it is changed too, then the system's copy is set exactly (the runtime's copy cannot
// hold an empty value, which it takes as a removal).
void changer_copie_runtime(const std::wstring& nom, const std::wstring& valeur) {
    const std::wstring entree = nom + L"=" + valeur;
    ::_wputenv(entree.c_str());
}

}  // namespace

Environnement& environnement_systeme() {
    static EnvironnementWindows env;
    return env;
}

std::optional<std::string> variable_environnement(std::string_view nom) { return environnement_systeme().lire(nom); }

bool definir_variable_environnement(std::string_view nom, std::string_view valeur) {
    const auto cle = nom_large(nom);
    if (!cle || valeur.find('\0') != std::string_view::npos) return false;
    const auto contenu = vers_utf16(valeur, Surrogats::acceptes);
    if (!contenu) return false;
    changer_copie_runtime(*cle, *contenu);
    return ::SetEnvironmentVariableW(cle->c_str(), contenu->c_str()) != 0;
}

bool retirer_variable_environnement(std::string_view nom) {
    const auto cle = nom_large(nom);
    if (!cle) return false;
    changer_copie_runtime(*cle, L"");
    return ::SetEnvironmentVariableW(cle->c_str(), nullptr) != 0 || ::GetLastError() == ERROR_ENVVAR_NOT_FOUND;
}

std::vector<std::string> lister_environnement() {
    std::vector<std::string> liste;
    wchar_t* bloc = ::GetEnvironmentStringsW();
    if (bloc == nullptr) return liste;
    for (const wchar_t* entree = bloc; *entree != L'\0';) {
        const std::wstring_view texte(entree);
        // Entries such as "=C:=C:\dossier" are the per-drive current folders, not variables.
        if (!texte.starts_with(L'=')) liste.push_back(vers_utf8(texte));
        entree += texte.size() + 1;
    }
    ::FreeEnvironmentStringsW(bloc);
    return liste;
}

}  // namespace plateforme
