/*
 * Checks that each sound cue returns the name of its audio file and logs one line with amounts to
 * two decimals, and that a manager built as inactive logs nothing. The log capture is created
 * before the cues are called, since it is what the tests read back.
 */
#include <gtest/gtest.h>

#include "commun/journal/capture_journal.hpp"
#include "gestionnaire_sonore/moteur_gestionnaire/gestionnaire.hpp"

namespace {

using gestionnaire_sonore::GestionnaireSonore;

// The expected level and log target. Lines are compared from here to their end, so whatever
// precedes the level is left unchecked.
constexpr std::string_view cible = " INFO kavor_trading::gestionnaire_sonore::moteur_gestionnaire::gestionnaire: ";

TEST(GestionnaireSonore, EachCueLogsItsLineAndNamesItsFile) {
    commun::journal::CaptureJournal capture;
    const GestionnaireSonore sons;
    EXPECT_EQ(sons.son_trade_gagnant(12.5, "XAUUSD").fichier, "cash_register.mp3");
    EXPECT_EQ(sons.son_panier_duo(-3.0, 2, "Step Index").fichier, "coins_duo.mp3");
    EXPECT_EQ(sons.son_objectif_session(20.0, 15.0).fichier, "jackpot_session.mp3");
    const auto lignes = capture.lignes();
    // Stops here if a line is missing, as the indexes below would run past the end.
    ASSERT_EQ(lignes.size(), 3u);
    EXPECT_TRUE(lignes[0].ends_with(std::string(cible) +
                                    "🪙 [GESTIONNAIRE SONORE] Ka-Ching ! Trade Gagnant (+12.50$) sur XAUUSD -> Fichier: cash_register.mp3"));
    // The "+" is text: a negative amount keeps its own sign after it.
    EXPECT_TRUE(lignes[1].ends_with(
        std::string(cible) +
        "🪙🪙 [GESTIONNAIRE SONORE] Double Tintement ! Panier Duo (2 pos) Sauvé (+-3.00$) sur Step Index -> Fichier: coins_duo.mp3"));
    EXPECT_TRUE(lignes[2].ends_with(std::string(cible) +
                                    "🏆 [GESTIONNAIRE SONORE] Fanfare Royale ! Objectif de Session Atteint (+20.00$ / Target "
                                    "15.00$) -> Fichier: jackpot_session.mp3"));
}

TEST(GestionnaireSonore, InactiveManagerLogsNothing) {
    commun::journal::CaptureJournal capture;
    // The third argument, false, switches the logging off; the default-built manager in the test
    // above logs.
    const GestionnaireSonore muet("shared/sons", 1.0, false);
    muet.son_trade_gagnant(1.0, "X");
    muet.son_panier_duo(1.0, 2, "X");
    muet.son_objectif_session(1.0, 1.0);
    EXPECT_TRUE(capture.lignes().empty());
}

}  // namespace
