/*
 * Windows side of the child-process tests' helpers: the program's path and its arguments come from
 * the system's wide-character calls, the arguments then converted to UTF-8.
 */
#include <windows.h>

#include <shellapi.h>

#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/tests/systeme/processus_test.hpp"

namespace test_processus {

std::filesystem::path programme_du_test() {
    std::wstring chemin(32768, L'\0');
    // The returned length leaves out the terminator, so the buffer shrinks to the path alone.
    chemin.resize(::GetModuleFileNameW(nullptr, chemin.data(), static_cast<DWORD>(chemin.size())));
    return chemin;
}

// Read back by the documented parser of command lines.
std::vector<std::string> arguments_recus() {
    int n = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    std::vector<std::string> r;
    for (int i = 1; i < n; ++i) r.push_back(commun::fichiers::texte_chemin(std::filesystem::path(argv[i])));
    ::LocalFree(argv);
    return r;
}

}  // namespace test_processus
