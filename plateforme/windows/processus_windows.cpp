/*
 * Turns a program name into a file on disk and starts that file as a process of its own. A name
 * becomes a path through the search path or through the registry, and both ways accept only .exe
 * and .com files. The start itself applies no such filter, so callers should hand it a path found
 * by one of them. Arguments are checked and widened first, then joined into the single string that
 * CreateProcessW takes. Nothing is kept between calls.
 */
#include "plateforme/windows/processus_windows.hpp"

#include <algorithm>
#include <cwctype>

#include "plateforme/windows/texte_large.hpp"

namespace plateforme::windows {

namespace {

// Text without blanks or quotes goes in as it is, backslashes included. The rest is quoted, an
// empty argument too: it becomes "" and would otherwise vanish from the child's argument list.
// Backslashes are counted and written only once the next character is known: a\"b has one before
// its quote, so 1 * 2 + 1 = 3 are written and the result is "a\\\"b".
void ajouter_argument(std::wstring& ligne, std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        ligne += argument;
        return;
    }
    ligne += L'"';
    std::size_t barres = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++barres;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each is doubled and the quote escaped.
        ligne.append(c == L'"' ? barres * 2 + 1 : barres, L'\\');
        barres = 0;
        ligne += c;
    }
    ligne.append(barres * 2, L'\\');
    ligne += L'"';
}

std::wstring minuscules(std::wstring_view texte) {
    std::wstring s(texte);
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

bool executable_direct(const std::filesystem::path& chemin) {
    const auto extension = minuscules(chemin.extension().wstring());
    return extension == L".exe" || extension == L".com";
}

bool fichier_existe(const std::filesystem::path& chemin) {
    std::error_code e;
    return std::filesystem::is_regular_file(chemin, e);
}

// The first call gives the size in bytes, the second fills the buffer. A missing key, another
// value type and an empty string all give none, so the caller can go on to its next root.
std::optional<std::wstring> valeur_par_defaut(HKEY racine, const std::wstring& cle) {
    DWORD type = 0;
    DWORD taille = 0;
    if (::RegGetValueW(racine, cle.c_str(), nullptr, RRF_RT_REG_SZ, &type, nullptr, &taille) !=
            ERROR_SUCCESS ||
        taille < sizeof(wchar_t)) {
        return std::nullopt;
    }
    std::wstring valeur(taille / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(racine, cle.c_str(), nullptr, RRF_RT_REG_SZ, &type, valeur.data(),
                       &taille) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The size counted the terminating null; left in, it would make the extension ".exe" plus a
    // null and fail executable_direct.
    valeur.resize(std::wcslen(valeur.c_str()));  // RRF_RT_REG_SZ takes REG_EXPAND_SZ too, expanded
    // Registered paths are often written between quotes.
    if (valeur.size() >= 2 && valeur.front() == L'"' && valeur.back() == L'"') valeur = valeur.substr(1, valeur.size() - 2);
    if (valeur.empty()) return std::nullopt;
    return valeur;
}

}  // namespace

std::wstring ligne_de_commande(std::span<const std::wstring> argv) {
    std::wstring ligne;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i == 0) {
            ligne += L'"' + argv[0] + L'"';
        } else {
            ligne += L' ';
            ajouter_argument(ligne, argv[i]);
        }
    }
    return ligne;
}

std::optional<std::vector<std::wstring>> arguments_larges(std::span<const std::string> arguments) {
    std::vector<std::wstring> larges;
    larges.reserve(arguments.size());
    for (const auto& a : arguments) {
        // CreateProcessW reads the line up to its first null: the rest of this argument and those
        // after it would be lost.
        if (a.find('\0') != std::string::npos) return std::nullopt;
        auto large = vers_utf16(a);
        if (!large) return std::nullopt;
        larges.push_back(std::move(*large));
    }
    return larges;
}

// Folder order comes before extension order: for "outil", an outil.com in the first folder wins
// over an outil.exe in the second. A name with a separator or a colon must carry its extension,
// since none is added to it.
std::optional<std::filesystem::path> chercher_programme(std::wstring_view nom, std::wstring_view path) {
    if (nom.empty()) return std::nullopt;
    const std::filesystem::path donne(nom);
    const bool avec_extension = donne.has_extension();
    if (nom.find_first_of(L"\\/:") != std::wstring_view::npos) {
        if (fichier_existe(donne) && executable_direct(donne)) return donne;
        return std::nullopt;
    }
    if (avec_extension && !executable_direct(donne)) return std::nullopt;
    while (!path.empty()) {
        const auto fin = path.find(L';');
        std::wstring dossier(path.substr(0, fin));
        path.remove_prefix(fin == std::wstring_view::npos ? path.size() : fin + 1);
        std::erase(dossier, L'"');
        if (dossier.empty()) continue;
        const std::filesystem::path base(dossier);
        if (!base.is_absolute()) continue;  // a relative entry would be the current folder again
        if (avec_extension) {
            if (fichier_existe(base / donne)) return base / donne;
            continue;
        }
        for (const wchar_t* extension : {L".exe", L".com"}) {
            auto candidat = base / (std::wstring(nom) + extension);
            if (fichier_existe(candidat)) return candidat;
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> application_enregistree(std::wstring_view nom, std::wstring_view sous_cle) {
    // The name becomes part of a registry path, where a backslash would lead to another key.
    if (nom.empty() || nom.find_first_of(L"\\/:") != std::wstring_view::npos) return std::nullopt;
    std::wstring entree(nom);
    if (minuscules(std::filesystem::path(entree).extension().wstring()) != L".exe") entree += L".exe";
    const std::wstring cle = std::wstring(sous_cle) + L"\\" + entree;
    for (const HKEY racine : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const auto valeur = valeur_par_defaut(racine, cle);
        if (!valeur) continue;
        const std::filesystem::path chemin(*valeur);
        // A registration that fails one of these checks does not end the search: the machine's
        // entry is still tried after the user's.
        if (chemin.is_absolute() && executable_direct(chemin) && fichier_existe(chemin)) return chemin;
    }
    return std::nullopt;
}

std::expected<void, DWORD> demarrer_detache(const std::filesystem::path& programme,
                                            std::span<const std::wstring> arguments) {
    std::vector<std::wstring> argv{programme.wstring()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Not const, because CreateProcessW may write into the command line it is given.
    std::wstring ligne = ligne_de_commande(argv);
    STARTUPINFOW demarrage{};
    demarrage.cb = sizeof demarrage;
    PROCESS_INFORMATION processus{};
    if (!::CreateProcessW(programme.c_str(), ligne.data(), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                          &demarrage, &processus)) {
        return std::unexpected(::GetLastError());
    }
    // Nothing follows it: Windows keeps no zombie once both handles are closed.
    ::CloseHandle(processus.hThread);
    ::CloseHandle(processus.hProcess);
    return {};
}

}  // namespace plateforme::windows
