// A helper the Windows tests start as a child: the test program itself, run with
// --gtest_also_run_disabled_tests and a filter on one of these tests. They are never run otherwise.

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "plateforme/environnement.hpp"
#include "plateforme/windows/texte_large.hpp"

// Writes the arguments it received (its gtest options left out), one per line, then "fin", to the file
// that KAVOR_JOURNAL_ESSAI names; the file appears whole.
TEST(AideEnfant, DISABLED_NoteSesArguments) {
    const auto journal = plateforme::variable_environnement("KAVOR_JOURNAL_ESSAI");
    ASSERT_TRUE(journal);
    const auto chemin = std::filesystem::path(*plateforme::windows::vers_utf16(*journal));
    int n = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    ASSERT_NE(argv, nullptr);
    std::string texte;
    for (int i = 1; i < n; ++i) {
        const std::wstring_view a(argv[i]);
        if (a.starts_with(L"--gtest_")) continue;
        texte += plateforme::windows::vers_utf8(a) + "\n";
    }
    ::LocalFree(argv);
    texte += "fin\n";
    auto temporaire = chemin;
    temporaire += ".tmp";
    std::ofstream(temporaire, std::ios::binary) << texte;
    std::filesystem::rename(temporaire, chemin);
}

// Never ends by itself: the caller must end it.
TEST(AideEnfant, DISABLED_Bloque) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
