// File times keep their fractions of a second: the engines tell two writes within one second apart by them.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/date_fichier.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A tenth of a microsecond is 100 ns, the step of Windows file times, so every fraction tried is a
// multiple of it.
TEST(DateFichier, UneDateFixeeSeRelitAuDixiemeDeMicroseconde) {
    banc_essai::DossierTemporaire tmp;
    const fs::path chemin = tmp.racine() / commun::fichiers::chemin_utf8("état_é.json");
    std::ofstream(chemin) << "{}";
    // Midnight is a whole second, so the added fraction is exactly the part below the second.
    const auto base = std::chrono::file_clock::from_sys(
        std::chrono::sys_time<std::chrono::nanoseconds>{std::chrono::sys_days{std::chrono::year{2026} / 3 / 7}});
    // The last value is one step before the next second: 999'999'900 ns rounded to microseconds
    // would carry over into it.
    for (const auto fraction : {0ns, 100ns, 123'456'700ns, 999'999'900ns}) {
        std::error_code ec;
        plateforme::fixer_date_modification(chemin, base + fraction, ec);
        ASSERT_FALSE(ec) << ec.message();
        const auto lue = plateforme::date_modification(chemin, ec);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(lue, base + fraction) << fraction.count();
    }
}

TEST(DateFichier, UnFichierAbsentEstUneErreur) {
    banc_essai::DossierTemporaire tmp;
    std::error_code ec;
    const auto lue = plateforme::date_modification(tmp.racine() / "absent.json", ec);
    EXPECT_TRUE(ec);
    // The failure value is the one std::filesystem::last_write_time gives, so the error code is
    // what tells it from a real date.
    EXPECT_EQ(lue, fs::file_time_type::min());
    plateforme::fixer_date_modification(tmp.racine() / "absent.json", fs::file_time_type::clock::now(), ec);
    EXPECT_TRUE(ec);
}
