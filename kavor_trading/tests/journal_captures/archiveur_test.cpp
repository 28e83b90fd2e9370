/*
 * Drops pictures into a temporary tree laid out like MetaTrader's folders and checks where a scan
 * puts them, what it leaves in place and what it logs. Most tests call the one-shot scan; the one
 * on unremovable pictures keeps a single archiver object across scans, and the last runs the
 * periodic task on a manual clock. The current session folder is state shared through free
 * functions: it decides whether a picture gets a second copy, so it is cleared after each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/journal/journal.hpp"
#include "gestionnaire_captures/archiveur.hpp"
#include "gestionnaire_logs/session_courante.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gestionnaire_captures::balayer_captures;

class ArchiveurTest : public ::testing::Test {
protected:
    // The global folder is created here, while terminaux is just a path: a source folder exists
    // once one of the helpers below makes it, so a test can start with none.
    void SetUp() override {
        temp.appliquer_environnement();
        global = temp.donnees() / "kavor_captures";
        fs::create_directories(global);
        terminaux = temp.roaming() / "MetaQuotes" / "Terminal";
    }
    // The session folder is not part of the fixture object, so one left set would send the next
    // test's pictures to a folder that is gone.
    void TearDown() override { gestionnaire_logs::effacer_dossier_session(); }

    // Creates the capture folder of one terminal. Calling it again with the same id is harmless,
    // because create_directories accepts an existing folder.
    fs::path source_terminal(std::string_view id) {
        auto d = terminaux / std::string(id) / "MQL5" / "Files" / "KavorCaptures";
        fs::create_directories(d);
        return d;
    }
    fs::path source_commune() {
        auto d = terminaux / "Common" / "Files" / "KavorCaptures";
        fs::create_directories(d);
        return d;
    }

    // Declared before ea, whose initialiser reads temp.roaming(), and destroyed after it.
    banc_essai::DossierTemporaire temp;
    banc_essai::SimulateurEa ea{banc_essai::fichiers_communs_de(temp.roaming()), banc_essai::TypeEa::Scalper, "S1"};
    fs::path global;
    fs::path terminaux;
};

TEST_F(ArchiveurTest, WithoutSessionPictureGoesToTheGlobalFolderOnly) {
    commun::journal::CaptureJournal capture;
    const auto source = source_terminal("A1");
    ea.deposer_capture(source, "a.png");
    EXPECT_EQ(balayer_captures(global), 1u);
    EXPECT_TRUE(fs::exists(global / "a.png"));
    EXPECT_FALSE(fs::exists(source / "a.png"));
    EXPECT_TRUE(capture.contient("📸 [KAVOR CAPTURE] Nouvelle capture archivée dans \"kavor_captures\" : \"a.png\""));
}

TEST_F(ArchiveurTest, WithSessionPictureGoesToBothFolders) {
    commun::journal::CaptureJournal capture;
    const auto captures_session = temp.donnees() / "kavor_logs" / "sessions" / "S_EN_COURS" / "captures";
    gestionnaire_logs::definir_dossier_session(captures_session);
    ea.deposer_capture("b.png");  // the shared Common/Files/KavorCaptures
    // The result counts pictures, not copies: one picture written to two folders gives 1.
    EXPECT_EQ(balayer_captures(global), 1u);
    EXPECT_TRUE(fs::exists(captures_session / "b.png"));
    EXPECT_TRUE(fs::exists(global / "b.png"));
    EXPECT_TRUE(capture.contient("Nouvelle capture archivée dans \"captures\" : \"b.png\""));
}

// Near misses: another case, another last extension, a bare ".png", which std::filesystem treats
// as a name without extension, and a folder with a matching name. All must stay where they are.
TEST_F(ArchiveurTest, OnlyLowerCasePngFilesAreMoved) {
    const auto source = source_terminal("A1");
    for (const auto* nom : {"a.PNG", "a.png.tmp", ".png"}) std::ofstream(source / nom) << "x";
    fs::create_directories(source / "x.png");
    EXPECT_EQ(balayer_captures(global), 0u);
    for (const auto* nom : {"a.PNG", "a.png.tmp", ".png", "x.png"}) EXPECT_TRUE(fs::exists(source / nom)) << nom;
    EXPECT_TRUE(fs::is_empty(global));
}

// Three sources offer the same name, so the later ones take _1 and _2 instead of overwriting.
// autre.png was there beforehand and is not counted.
TEST_F(ArchiveurTest, SameNameFromTwoTerminalsKeepsBothPictures) {
    const auto a = source_terminal("A1");
    const auto b = source_terminal("B2");
    std::ofstream(a / "shot.png") << "premier";
    std::ofstream(b / "shot.png") << "second";
    std::ofstream(source_commune() / "shot.png") << "troisieme";
    std::ofstream(global / "autre.png") << "deja";
    EXPECT_EQ(balayer_captures(global), 3u);
    std::set<std::string> contenus;
    for (const auto* nom : {"shot.png", "shot_1.png", "shot_2.png"}) {
        std::ifstream f(global / nom);
        std::string c;
        // Reads one word, which is the whole content here because the texts hold no space.
        f >> c;
        contenus.insert(c);
    }
    // Compared as a set: the test requires that no picture is lost, not which source gets which
    // suffix.
    EXPECT_EQ(contenus, (std::set<std::string>{"premier", "second", "troisieme"}));
    EXPECT_FALSE(fs::exists(a / "shot.png"));
    EXPECT_FALSE(fs::exists(b / "shot.png"));
}

TEST_F(ArchiveurTest, SourceFoldersInTheirOrderAndNothingWithoutMetaTrader) {
    EXPECT_TRUE(gestionnaire_captures::dossiers_captures_mt5().empty());
    const auto commune = source_commune();
    const auto a = source_terminal("A1");
    // A terminal without a capture folder must not be listed, hence 2 entries below and not 3.
    fs::create_directories(terminaux / "SansCaptures" / "MQL5");
    const auto dossiers = gestionnaire_captures::dossiers_captures_mt5();
    ASSERT_EQ(dossiers.size(), 2u);
    // The shared folder comes last, after the terminals.
    EXPECT_EQ(dossiers.back(), commune);
    EXPECT_EQ(dossiers.front(), a);
}

TEST_F(ArchiveurTest, CopyFailureIsLoggedAtDebugAndRetried) {
    commun::journal::installer_journal_trading(false);
    commun::journal::CaptureJournal capture;
    const auto source = source_terminal("A1");
    std::ofstream(source / "c.png") << "x";
    // A session folder that no longer exists (closed and renamed meanwhile).
    gestionnaire_logs::definir_dossier_session(temp.racine() / "disparu" / "captures");
    fs::remove_all(temp.racine() / "disparu");
    // A failed copy counts for nothing and must leave the source alone; removing it would lose the
    // picture, and the next scan would have nothing to retry.
    EXPECT_EQ(balayer_captures(global), 0u);
    EXPECT_TRUE(fs::exists(source / "c.png"));
    EXPECT_TRUE(capture.contient("DEBUG kavor_trading::gestionnaire_captures: Lecture capture en cours d'écriture : "));
    // With no session the missing folder is no longer a target, so the same picture goes through
    // on the next scan.
    gestionnaire_logs::effacer_dossier_session();
    EXPECT_EQ(balayer_captures(global), 1u);
    EXPECT_TRUE(fs::exists(global / "c.png"));
}

TEST_F(ArchiveurTest, PictureThatCannotBeRemovedIsArchivedOnceAndReportedOnce) {
    commun::journal::installer_journal_trading(false);
    commun::journal::CaptureJournal capture;
    const auto source = source_terminal("A1");
    std::ofstream(global / "a.png") << "une autre image sous ce nom";
    ea.deposer_capture(source, "a.png");
    // The injected remover refuses each time, so the source stays and later scans meet it again.
    // The scans share this one object, which has to recognise a picture it already archived.
    gestionnaire_captures::ArchiveurCaptures archiveur(
        global, [](const fs::path&) { return std::make_error_code(std::errc::permission_denied); });
    const std::string avertissement = "WARN kavor_trading::gestionnaire_captures: ⚠️ [KAVOR CAPTURE] Capture impossible à retirer";
    auto avertissements = [&] {
        std::size_t n = 0;
        // Adds 1 for a line that contains the warning, 0 otherwise.
        for (const auto& l : capture.lignes()) n += l.find(avertissement) != std::string::npos;
        return n;
    };

    EXPECT_EQ(archiveur.balayer(), 1u);
    EXPECT_TRUE(fs::exists(global / "a_1.png"));  // the taken name keeps its own picture
    // The copy carries the source's modification time, not the time of the scan.
    EXPECT_EQ(fs::last_write_time(global / "a_1.png"), fs::last_write_time(source / "a.png"));
    for (int scan = 0; scan < 3; ++scan) EXPECT_EQ(archiveur.balayer(), 0u);
    // Two files: the unrelated a.png and the single copy a_1.png. A fresh copy per scan would have
    // made it five.
    EXPECT_EQ(std::distance(fs::directory_iterator(global), fs::directory_iterator()), 2);
    EXPECT_EQ(avertissements(), 1u);

    // A new picture under that name is archived under the next free one.
    std::ofstream(source / "a.png") << "nouvelle image, autre taille";
    // The new content has another length, so it is not taken for the picture already archived,
    // although the name is the same.
    EXPECT_EQ(archiveur.balayer(), 1u);
    EXPECT_TRUE(fs::exists(global / "a_2.png"));
    EXPECT_EQ(archiveur.balayer(), 0u);
    // One warning for each of the two pictures, none for the repeated scans.
    EXPECT_EQ(avertissements(), 2u);
}

// The task itself: it scans one pause after it starts, and after each scan.
TEST_F(ArchiveurTest, TaskScansAfterEachPause) {
    commun::temps::HorlogeManuelle horloge;
    boost::asio::io_context contexte;  // outlives the timer, whose sleepers belong to it
    commun::execution::MinuterieManuelle minuterie(horloge);
    // Keeps run() from returning while the task merely sleeps on the manual timer and the context
    // has no work of its own.
    auto travail = boost::asio::make_work_guard(contexte);
    boost::asio::co_spawn(contexte, gestionnaire_captures::surveiller_captures({&minuterie, 1s}), boost::asio::detached);
    std::thread fil([&] { contexte.run(); });

    const auto source = source_terminal("A1");
    // The clock may move only once the task is asleep; advanced earlier, the step could be over
    // before the task starts its pause, and it would then sleep on.
    ASSERT_TRUE(minuterie.attendre_dormeurs(1, 10s));
    ea.deposer_capture(source, "t.png");
    // The manual clock has not moved, so no scan can have taken the picture yet.
    EXPECT_TRUE(fs::exists(source / "t.png"));
    minuterie.avancer(1s);
    ASSERT_TRUE(minuterie.attendre_dormeurs(1, 10s));  // back asleep after its scan
    EXPECT_TRUE(fs::exists(global / "t.png"));
    EXPECT_FALSE(fs::exists(source / "t.png"));

    travail.reset();
    // Makes run() return although the task is still asleep. The join then has to happen before the
    // locals go, since destroying a joinable std::thread ends the program.
    contexte.stop();
    fil.join();
}

}  // namespace
