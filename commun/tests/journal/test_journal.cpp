/*
 * Checks log lines first through the formatter alone, on messages built by hand, then through
 * named loggers up to a capture. The loggers and the installed program settings are shared by the
 * whole process, so installing another program's journal also affects loggers obtained earlier.
 * The capture is read only after waiting for the last expected line.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <spdlog/details/log_msg.h>
#include <spdlog/spdlog.h>

#include "commun/journal/capture_journal.hpp"
#include "commun/journal/format_ligne.hpp"
#include "commun/journal/journal.hpp"

namespace {

using namespace std::chrono_literals;
using commun::journal::FormatLigne;

// Formats one message at a fixed instant, so the expected text can be written in full. A clock
// coarser than nanoseconds, down to microseconds, gives the same text, because the lost digits are
// not printed.
std::string formater(bool couleurs, spdlog::level::level_enum niveau, std::string_view cible, std::string_view texte) {
    spdlog::details::log_msg msg(spdlog::string_view_t(cible.data(), cible.size()), niveau,
                                 spdlog::string_view_t(texte.data(), texte.size()));
    // 2025-03-07T14:05:09.042123456Z: the fraction is cut to microseconds, never rounded.
    msg.time = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(1741356309042123456)));
    spdlog::memory_buf_t tampon;
    FormatLigne(couleurs).format(msg, tampon);
    // The buffer has no terminating zero, so its size must be passed.
    return std::string(tampon.data(), tampon.size());
}

// Level names are right-aligned on five characters, hence the space before INFO and WARN.
TEST(FormatLigne, LignesSansCouleurParNiveau) {
    const std::string cible = "kavor_trading::ipc::server";
    const std::pair<spdlog::level::level_enum, std::string> cas[] = {
        {spdlog::level::trace, "TRACE"}, {spdlog::level::debug, "DEBUG"}, {spdlog::level::info, " INFO"},
        {spdlog::level::warn, " WARN"},  {spdlog::level::err, "ERROR"},
    };
    for (const auto& [niveau, texte] : cas)
        EXPECT_EQ(formater(false, niveau, cible, "🚀 [IPC] prêt"),
                  "2025-03-07T14:05:09.042123Z " + texte + " kavor_trading::ipc::server: 🚀 [IPC] prêt\n");
}

// Code 2 dims, 33 is yellow and 0 resets. The colon is dimmed with the target; the separating
// spaces stay outside the colours.
TEST(FormatLigne, AvecCouleursHeureEtCibleTernesNiveauColore) {
    EXPECT_EQ(formater(true, spdlog::level::warn, "kavor_trading", "attention"),
              "\x1b[2m2025-03-07T14:05:09.042123Z\x1b[0m \x1b[33m WARN\x1b[0m \x1b[2mkavor_trading:\x1b[0m attention\n");
}

TEST(Journal, NoColorNonVideEteintLesCouleurs) {
    EXPECT_TRUE(commun::journal::couleurs_selon_no_color(std::nullopt));
    EXPECT_TRUE(commun::journal::couleurs_selon_no_color(""));
    EXPECT_FALSE(commun::journal::couleurs_selon_no_color("1"));
    // Only emptiness counts, not the value: "0" turns colours off just as "1" does.
    EXPECT_FALSE(commun::journal::couleurs_selon_no_color("0"));
    // The byte 0xFF is not valid UTF-8, and such a value leaves colours on.
    EXPECT_TRUE(commun::journal::couleurs_selon_no_color("\xff"));
}

TEST(Journal, LaCaptureVoitLesJournauxCreesAvantElleEtLeNiveauDuProgramme) {
    auto ipc = commun::journal::journal("kavor_trading::ipc::server");
    EXPECT_EQ(ipc, commun::journal::journal("kavor_trading::ipc::server"));
    commun::journal::installer_journal_trading(false);
    commun::journal::CaptureJournal capture;
    ipc->trace("trace invisible");
    ipc->debug("débogage visible");
    spdlog::info("par défaut");
    // This line is sent last, so once it has arrived the earlier ones can be counted: the trace
    // was dropped and two lines remain.
    ASSERT_TRUE(capture.attendre("par défaut", 5s));
    auto lignes = capture.lignes();
    ASSERT_EQ(lignes.size(), 2u);
    EXPECT_TRUE(lignes[0].ends_with("DEBUG kavor_trading::ipc::server: débogage visible")) << lignes[0];
    EXPECT_TRUE(lignes[1].ends_with(" INFO kavor_trading: par défaut")) << lignes[1];

    // The switch must also reach ipc, obtained before it: its debug line passed under the first
    // program and is filtered under this one.
    commun::journal::installer_journal_ia(false);
    capture.vider();
    ipc->debug("filtré");
    commun::journal::journal("kavor_ia::cerveau_vocal")->info("événement");
    ASSERT_TRUE(capture.attendre("événement", 5s));
    EXPECT_EQ(capture.lignes().size(), 1u);
}

}  // namespace
