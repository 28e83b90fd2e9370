/*
 * Runs session journals on a manual clock in a temporary folder and compares folder names and file
 * contents exactly. A session opens a folder ending in _EN_COURS, writes its lines both there and
 * to derniere_session.log, and on closing appends a summary and renames the folder after the
 * reason and the result. Lines pass through a writer, so a test flushes with vider_journal before
 * it reads them back. The rest covers the rules around that path: symbol cleaning, end labels,
 * linking a picture to a closed trade, keeping 30 folders per strategy, failed renames and name
 * clashes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/bridge.hpp"
#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/temps/horloge.hpp"
#include "commun/texte/forme_debug.hpp"
#include "gestionnaire_captures/archiveur.hpp"
#include "gestionnaire_logs/gestionnaire_logs.hpp"
#include "plateforme/date_fichier.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace gestionnaire_logs;

// Binary mode keeps line ends as they are on disk, which the byte-for-byte comparisons need. A
// file that cannot be opened gives an empty string.
std::string lire(const fs::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Creates the parent folders and replaces any previous content. The stream is a temporary, closed
// at the end of the statement, so dater can set the date right afterwards.
void ecrire(const fs::path& chemin, std::string_view texte) {
    fs::create_directories(chemin.parent_path());
    std::ofstream(chemin, std::ios::binary) << texte;
}

// Throws when the date cannot be set: a test on ages would otherwise go on with the real file time
// and fail somewhere misleading.
void dater(const fs::path& chemin, system_clock::time_point instant) {
    std::error_code erreur;
    plateforme::fixer_date_modification(chemin, file_clock::from_sys(instant), erreur);
    if (erreur) throw fs::filesystem_error("date impossible à fixer", chemin, erreur);
}

// 2025-03-07 14:05:09.042 UTC
const auto t0 = sys_days{2025y / 3 / 7} + 14h + 5min + 9s + 42ms;

class JournalSessionTest : public ::testing::Test {
protected:
    void SetUp() override { temp.appliquer_environnement(); }
    // Some tests end with a session still open, and its folder would remain the current one for
    // the next test.
    void TearDown() override { effacer_dossier_session(); }

    banc_essai::DossierTemporaire temp;
    // Stamps and folder names come from this clock, which moves only when a test advances it.
    commun::temps::HorlogeManuelle horloge{t0};
};

const std::string regle(80, '=');

// The header expected at opening. The initial balance is fixed at 0.00, so it fits sessions opened
// with 0.0. The folder passed must be the one the session had when it opened, since the three
// paths are written in their debug form at that moment.
std::string entete(const fs::path& dossier, std::string_view strategie, std::string_view symbole, std::string_view debut) {
    using commun::texte::forme_debug_chemin;
    return regle + "\n" + "KAVOR TRADING ROBOT — JOURNAL OFFICIEL DE SESSION\n" + regle + "\n" +
           "Stratégie        : " + std::string(strategie) + "\n" + "Symbole          : " + std::string(symbole) + "\n" +
           "Démarrage (UTC)  : " + std::string(debut) + "\n" + "Solde Initial    : 0.00 $\n" +
           "Dossier Session  : " + forme_debug_chemin(dossier) + "\n" +
           "Dossier Captures : " + forme_debug_chemin(dossier / "captures") + "\n" +
           "Journal Principal: " + forme_debug_chemin(dossier / "journal_session.log") + "\n" + regle + "\n\n";
}

// A whole session as the step starter drives it: open, lines, a closed trade linked to the picture the
// EA dropped (archived by the archiver), close; both journal files byte for byte.
TEST_F(JournalSessionTest, ScriptedSessionWritesBothFilesByteForByte) {
    // Declared before the session opens, so that the opening message is captured too.
    commun::journal::CaptureJournal capture;
    auto j = ouvrir_session_journal("KAVOR_STEP", "Step Index", 0.0, horloge);
    const auto sessions = temp.donnees() / "kavor_logs" / "sessions";
    const auto en_cours = sessions / "KAVOR_STEP_Step_Index_2025-03-07_14h05_09_EN_COURS";
    EXPECT_EQ(j.dossier_session, en_cours);
    EXPECT_TRUE(fs::is_directory(en_cours / "captures"));
    EXPECT_EQ(dossier_session_courante(), en_cours / "captures");
    EXPECT_TRUE(capture.contient("📝 [SESSION LOGGER] Nouvelle session ouverte dans le dossier : " +
                                 commun::texte::forme_debug_chemin(en_cours)));

    ecrire_ligne_journal(j, "INFO", "x");
    // 09.042 s + 0.958 s = 10.000 s, so the next stamp also shows that milliseconds are padded to
    // three digits.
    horloge.avancer(958ms);  // exactly 14:05:10
    // The session opened with a balance of 0.0, which counts as not yet known, so this first value
    // is accepted and logged.
    journal_solde_depart(j, 1250.5);
    journal_solde_depart(j, 99.0);  // a balance already known: nothing

    // The EA drops a picture into its terminal folder; one scan of the archiver moves it.
    const auto terminal = temp.roaming() / "MetaQuotes" / "Terminal" / "D0E8209F77C8CF37AD8BF550E51FF075";
    banc_essai::SimulateurEa ea(banc_essai::fichiers_communs_de(temp.roaming()), banc_essai::TypeEa::Step, "Step_1");
    ea.deposer_capture(terminal / "MQL5" / "Files" / "KavorCaptures", "shot.png");
    // The session's folder is current, so this scan copies the picture there as well as to the
    // global folder.
    EXPECT_EQ(gestionnaire_captures::balayer_captures(bridge::dossier_captures()), 1u);
    EXPECT_TRUE(fs::exists(en_cours / "captures" / "shot.png"));
    EXPECT_TRUE(fs::exists(temp.donnees() / "kavor_captures" / "shot.png"));
    EXPECT_FALSE(fs::exists(terminal / "MQL5" / "Files" / "KavorCaptures" / "shot.png"));

    horloge.avancer(5s);
    // The picture's date comes from the real clock, far from the manual one. Set to 2 s before the
    // session's time, it is recent enough to be linked to the trade.
    dater(en_cours / "captures" / "shot.png", horloge.maintenant_utc() - 2s);
    journal_trade_cloture(j, 12.5, "Clôture Position(s) Step");
    horloge.avancer(45s);  // 14:06:00
    // Closing writes the summary, then swaps _EN_COURS for the end label and the signed result:
    // _FIN_ARRET_MANUEL_+12.50$.
    fermer_session_journal(j, 12.5, "ARRET_MANUEL");

    const auto ferme = sessions / "KAVOR_STEP_Step_Index_2025-03-07_14h05_09_FIN_ARRET_MANUEL_+12.50$";
    EXPECT_FALSE(fs::exists(en_cours));
    // Closing updates the paths held in j, so code that keeps using it follows the renamed folder.
    EXPECT_EQ(j.dossier_session, ferme);
    EXPECT_EQ(j.chemin_journal, ferme / "journal_session.log");
    EXPECT_FALSE(dossier_session_courante().has_value());
    EXPECT_TRUE(capture.contient(
        "🏁 [SESSION LOGGER] Dossier de session archivé et renommé : Some(\"KAVOR_STEP_Step_Index_2025-03-07_14h05_09_FIN_ARRET_MANUEL_+12.50$\")"));

    // The header still names the _EN_COURS folder: it was written at opening and the rename does
    // not rewrite it.
    const std::string attendu =
        entete(en_cours, "KAVOR_STEP", "Step Index", "2025-03-07 14:05:09") +
        "[2025-03-07 14:05:09.042] [INFO] x\n"
        "[2025-03-07 14:05:10.000] [INFO] 💰 Solde de départ détecté et validé : 1250.50 $\n"
        "[2025-03-07 14:05:15.000] [CAPTURE] 📸 [CAPTURE D'ÉCRAN LIÉE] Fichier: shot.png | PnL Clôturé: +12.50$ | Motif: "
        "Clôture Position(s) Step\n"
        "\n" + regle + "\n"
        "RÉSUMÉ OFFICIEL DE FIN DE SESSION : KAVOR_STEP\n" + regle + "\n"
        "Motif de Clôture       : ARRET_MANUEL\n"
        "PnL Réalisé Session    : +12.50 $\n"
        "Horodatage Fin (UTC)   : 2025-03-07 14:06:00\n"
        "Statut                 : SESSION ARCHIVÉE AVEC SUCCÈS\n" + regle + "\n";
    EXPECT_EQ(lire(ferme / "journal_session.log"), attendu);
    EXPECT_EQ(lire(temp.donnees() / "kavor_logs" / "derniere_session.log"), attendu);

    // After closing, a line reaches only derniere_session.log.
    ecrire_ligne_journal(j, "WARN", "après");
    // The line is handed to a writer; without this flush the file could be read before it arrives.
    vider_journal(j);
    EXPECT_EQ(lire(ferme / "journal_session.log"), attendu);
    EXPECT_EQ(lire(temp.donnees() / "kavor_logs" / "derniere_session.log"), attendu + "[2025-03-07 14:06:00.000] [WARN] après\n");
}

TEST_F(JournalSessionTest, SecondSessionRewritesTheLatestSessionLog) {
    auto premiere = ouvrir_session_journal("KAVOR_SCALPER", "XAUUSD", 0.0, horloge);
    ecrire_ligne_journal(premiere, "INFO", "première");
    // The folder label comes from etiquette_fin: STOP_LOSS_SESSION is filed under
    // FIN_ARRET_MANUEL, and -3.2 is written -3.20.
    fermer_session_journal(premiere, -3.2, "STOP_LOSS_SESSION");
    EXPECT_TRUE(fs::is_directory(temp.donnees() / "kavor_logs" / "sessions" /
                                 "KAVOR_SCALPER_XAUUSD_2025-03-07_14h05_09_FIN_ARRET_MANUEL_-3.20$"));
    horloge.avancer(1min);
    auto seconde = ouvrir_session_journal("KAVOR_SCALPER", "XAUUSD", 0.0, horloge);
    const auto derniere = lire(temp.donnees() / "kavor_logs" / "derniere_session.log");
    // Compares the whole file: just the second header, so opening a session empties
    // derniere_session.log instead of appending to it.
    EXPECT_EQ(derniere, entete(seconde.dossier_session, "KAVOR_SCALPER", "XAUUSD", "2025-03-07 14:06:09"));
    fermer_session_journal(seconde, 0.0, "objectif atteint");
    // Zero is written with a plus sign, and the lower-case French reason maps to the same label as
    // TARGET_ATTEINT.
    EXPECT_EQ(seconde.dossier_session.filename(), "KAVOR_SCALPER_XAUUSD_2025-03-07_14h06_09_FIN_TARGET_ATTEINT_+0.00$");
}

TEST_F(JournalSessionTest, SymbolIsCleanedForTheFolderButShownAsGiven) {
    auto j = ouvrir_session_journal("kavor_step", "EUR/USD: a*b", 0.0, horloge);
    // In "EUR/USD: a*b" the slash, the colon, the space and the star each become one underscore,
    // hence the double one after USD. The strategy is put in upper case for the folder, while the
    // header below keeps it as given.
    EXPECT_EQ(j.dossier_session.filename(), "KAVOR_STEP_EUR_USD__a_b_2025-03-07_14h05_09_EN_COURS");
    ASSERT_TRUE(j.fichiers && j.fichiers->journal);
    EXPECT_NE(lire(j.chemin_journal).find("Stratégie        : kavor_step\nSymbole          : EUR/USD: a*b\n"),
              std::string::npos);
    fermer_session_journal(j, 1.0, "x");
    EXPECT_EQ(j.dossier_session.filename(), "KAVOR_STEP_EUR_USD__a_b_2025-03-07_14h05_09_FIN_SESSION_+1.00$");
}

TEST(NettoyerSymbole, EveryForbiddenCharacterBecomesAnUnderscore) {
    struct Cas {
        std::string symbole, attendu;
    };
    // Control characters count as forbidden too; the two bytes C2 85 are one character, U+0085,
    // and give a single underscore. "." and ".." would name the current and parent folders, so
    // their dots are replaced, while "..." and accented letters pass unchanged.
    for (const auto& c : std::vector<Cas>{{"Step Index", "Step_Index"},
                                          {"a<b>c:d\"e\\f|g?h*i/j", "a_b_c_d_e_f_g_h_i_j"},
                                          {std::string("x\x01y\x7Fz"), "x_y_z"},
                                          {"x\xC2\x85y", "x_y"},
                                          {"Volatility 100 (1s) Index", "Volatility_100_(1s)_Index"},
                                          {".", "_"},
                                          {"..", "__"},
                                          {"...", "..."},
                                          {"Élan", "Élan"}}) {
        EXPECT_EQ(nettoyer_symbole(c.symbole), c.attendu) << c.symbole;
    }
}

TEST(EtiquetteFin, FirstWordFoundDecides) {
    struct Cas {
        const char* raison;
        const char* etiquette;
    };
    // Order matters when a reason holds several words: VETO_DRAWDOWN is a security stop although
    // it contains DRAWDOWN, which alone gives FIN_DRAWDOWN_MAX. A reason with no known word falls
    // back to FIN_SESSION, as the lower-case "sécurité" does.
    for (const auto& c : std::vector<Cas>{{"TARGET_ATTEINT", "FIN_TARGET_ATTEINT"},
                                          {"objectif atteint", "FIN_TARGET_ATTEINT"},
                                          {"ARRET_MANUEL", "FIN_ARRET_MANUEL"},
                                          {"STOP_LOSS_SESSION", "FIN_ARRET_MANUEL"},
                                          {"VETO_DRAWDOWN", "FIN_STOP_SECURITE"},
                                          {"MAX_DRAWDOWN", "FIN_DRAWDOWN_MAX"},
                                          {"ERREUR_MT5_INTROUVABLE", "FIN_SESSION"},
                                          {"sécurité", "FIN_SESSION"}}) {
        EXPECT_EQ(etiquette_fin(c.raison), c.etiquette) << c.raison;
    }
}

// The step's thought line carries one "M1:" label whichever entry point writes it.
TEST_F(JournalSessionTest, StepThoughtLineHasOneM1Label) {
    auto j = ouvrir_session_journal("KAVOR_STEP", "S", 0.0, horloge);
    const auto derniere_ligne = [&] {
        vider_journal(j);
        const auto texte = lire(j.chemin_journal);
        // The search starts at size - 2 to step over the final newline. For "a\nb\n", of size 4,
        // it starts at index 2, finds the newline at 1 and returns "b\n".
        const auto fin = texte.rfind('\n', texte.size() - 2);
        return texte.substr(fin + 1);
    };
    // Prices are rounded to two decimals: 1000.456 gives 1000.46 and -0.049 gives -0.05. The trend
    // text already carries its own "M1:" label and must not get a second one.
    const std::string attendu =
        "[2025-03-07 14:05:09.042] [INFO] 🧠 [PENSÉE STEP] Prix: 1000.46 (Δ ancr: -0.05) | Tendance: ↗ HAUSSIER | "
        "M1: UP | H1: DOWN | 30m: [Calibrage...] | Pause: PRÊT | Duo: HEDGING [AGRESSIF] (Recov: 0.5 pts) | Pos: 0 | "
        "PnL: +0.00$ | Session: -1.25$ / 10.00$\n";
    journal_pensee_step(j, 1000.456, -0.049, "↗ HAUSSIER", "M1: UP | H1: DOWN", "[Calibrage...]", "PRÊT",
                        "HEDGING [AGRESSIF] (Recov: 0.5 pts)", 0, 0.0, -1.25, 10.0);
    EXPECT_EQ(derniere_ligne(), attendu);
    journal_info(j, 1000.456, -0.049, "↗ HAUSSIER", "M1: UP | H1: DOWN", "[Calibrage...]", "PRÊT",
                 "HEDGING [AGRESSIF] (Recov: 0.5 pts)", 0, 0.0, -1.25, 10.0);
    EXPECT_EQ(derniere_ligne(), attendu);
    // Here the trend is a bare "UP", so the label has to be added; with no H1 part given, none
    // appears in the line.
    journal_info(j, 1000.456, -0.049, "↗ HAUSSIER", "UP", "[Calibrage...]", "PRÊT",
                 "HEDGING [AGRESSIF] (Recov: 0.5 pts)", 0, 0.0, -1.25, 10.0);
    EXPECT_EQ(derniere_ligne(), "[2025-03-07 14:05:09.042] [INFO] 🧠 [PENSÉE STEP] Prix: 1000.46 (Δ ancr: -0.05) | "
                                "Tendance: ↗ HAUSSIER | M1: UP | 30m: [Calibrage...] | Pause: PRÊT | "
                                "Duo: HEDGING [AGRESSIF] (Recov: 0.5 pts) | Pos: 0 | PnL: +0.00$ | Session: -1.25$ / 10.00$\n");
}

TEST_F(JournalSessionTest, ClosedTradeLinksTheNewestRecentPicture) {
    auto j = ouvrir_session_journal("KAVOR_STEP", "S", 0.0, horloge);
    const auto captures = j.dossier_captures_session;
    const auto global = temp.donnees() / "kavor_captures";
    // The clock is not advanced in this test, so ages measured from this instant are exact.
    const auto maintenant = horloge.maintenant_utc();
    const auto derniere_ligne = [&] {
        vider_journal(j);
        const auto texte = lire(j.chemin_journal);
        const auto fin = texte.rfind('\n', texte.size() - 2);
        return texte.substr(fin + 1);
    };

    // Only the global folder holds a recent picture: it is linked.
    ecrire(global / "g.png", "p");
    dater(global / "g.png", maintenant - 5s);
    // The session folder is still empty, so the search falls back to the global one, where g.png
    // is 5 s old.
    journal_trade_cloture(j, -3.456, "m");
    EXPECT_EQ(derniere_ligne(), "[2025-03-07 14:05:09.042] [CAPTURE] 📸 [CAPTURE D'ÉCRAN LIÉE] Fichier: g.png | PnL Clôturé: -3.46$ | Motif: m\n");

    // Session pictures first; the newest of them; never a non-picture, a leading-dot name or a folder.
    ecrire(captures / "a.PNG", "p");
    dater(captures / "a.PNG", maintenant - 10s);
    // Ten seconds older than a.PNG, so it must lose to it. The upper-case extension is accepted
    // here, unlike in the archiver's scan.
    ecrire(captures / "b.png", "p");
    dater(captures / "b.png", maintenant - 20s);
    // The decoys are 1 s old, newer than both real pictures: if one of them were accepted, it
    // would be the one linked.
    for (const auto* nom : {".png", "shot.png.bak"}) {
        ecrire(captures / nom, "p");
        dater(captures / nom, maintenant - 1s);
    }
    fs::create_directories(captures / "x.png");
    dater(captures / "x.png", maintenant - 1s);
    // g.png, at 5 s, is newer than a.PNG at 10 s, yet the session's picture is chosen: the folder
    // comes before the age.
    journal_trade_cloture(j, 0.0, "m");
    EXPECT_EQ(derniere_ligne(), "[2025-03-07 14:05:09.042] [CAPTURE] 📸 [CAPTURE D'ÉCRAN LIÉE] Fichier: a.PNG | PnL Clôturé: +0.00$ | Motif: m\n");

    // Pictures 31 s old, or from the future, are not linked.
    for (const auto* nom : {"a.PNG", "b.png"}) dater(captures / nom, maintenant - 31s);
    // With the session's pictures at 31 s and this one 1 s ahead of the clock, no candidate is
    // left, so the trade gets a plain TRADE line without a file name.
    dater(global / "g.png", maintenant + 1s);
    journal_trade_cloture(j, 12.0, "Clôture Panier Scalper");
    EXPECT_EQ(derniere_ligne(), "[2025-03-07 14:05:09.042] [TRADE] Trade clôturé avec PnL: +12.00$ (Motif: Clôture Panier Scalper)\n");
    fermer_session_journal(j, 0.0, "x");
}

TEST_F(JournalSessionTest, RetentionKeepsThirtyFoldersOfTheSameStrategy) {
    commun::journal::CaptureJournal capture;
    const auto sessions = temp.donnees() / "kavor_logs" / "sessions";
    // Taken from the real clock, because the folder the session creates gets a real date. The
    // newest old folder is then still 9 h 30 min old, and the session's own is the most recent.
    const auto il_y_a = system_clock::now() - 10h;
    for (int i = 0; i < 31; ++i) {
        // 10 + i runs from 10 to 40, so the names keep two digits, and the dates rise with them:
        // the folder numbered 10 is the oldest.
        const auto d = sessions / ("KAVOR_SCALPER_X_2025-01-01_00h00_" + std::to_string(10 + i) + "_FIN_SESSION_+0.00$");
        fs::create_directories(d);
        dater(d, il_y_a + minutes(i));
    }
    // Older than any of the scalper folders, so a purge that ignored the strategy would remove
    // these first.
    for (int i = 0; i < 5; ++i) {
        const auto d = sessions / ("KAVOR_STEP_X_" + std::to_string(i));
        fs::create_directories(d);
        dater(d, il_y_a - hours(1));
    }
    // Shares the strategy's prefix but is a file, which the purge must pass over.
    ecrire(sessions / "KAVOR_SCALPER_fichier.txt", "un fichier n'est jamais retiré");
    // Counts folders only, so the text file above does not disturb the totals.
    const auto compter = [&](std::string_view prefixe) {
        int n = 0;
        for (const auto& e : fs::directory_iterator(sessions))
            if (e.is_directory() && ::commun::fichiers::texte_chemin(e.path().filename()).starts_with(prefixe)) ++n;
        return n;
    };

    auto j = ouvrir_session_journal("KAVOR_SCALPER", "X", 0.0, horloge);
    EXPECT_FALSE(fs::exists(sessions / "KAVOR_SCALPER_X_2025-01-01_00h00_10_FIN_SESSION_+0.00$"));
    // Opening brings the 31 old folders down to 30, then the new session's folder makes 31.
    EXPECT_EQ(compter("KAVOR_SCALPER"), 31);
    EXPECT_TRUE(capture.contient(
        "🧹 [SESSION PURGE] Ancienne session archivée/supprimée (> 30 sessions) : Some(\"KAVOR_SCALPER_X_2025-01-01_00h00_10_FIN_SESSION_+0.00$\")"));
    fermer_session_journal(j, 1.0, "TARGET");
    // Closing purges again, from 31 to 30. Number 11, the oldest left, goes, and the session just
    // closed stays because it is the newest.
    EXPECT_EQ(compter("KAVOR_SCALPER"), 30);
    EXPECT_FALSE(fs::exists(sessions / "KAVOR_SCALPER_X_2025-01-01_00h00_11_FIN_SESSION_+0.00$"));
    EXPECT_TRUE(fs::is_directory(j.dossier_session));
    EXPECT_EQ(compter("KAVOR_STEP"), 5);
    EXPECT_TRUE(fs::exists(sessions / "KAVOR_SCALPER_fichier.txt"));
}

TEST_F(JournalSessionTest, FailedRenameKeepsTheRunningFolder) {
    commun::journal::CaptureJournal capture;
    auto j = ouvrir_session_journal("KAVOR_STEP", "S", 0.0, horloge);
    const auto en_cours = j.dossier_session;
    // The running folder was removed under the session: there is nothing to rename (its file closed
    // first, which Windows requires).
    vider_journal(j);
    // Dropping the handle closes the file. The flush before it lets the pending lines go out while
    // the file is still open.
    j.fichiers->journal.reset();
    fs::remove_all(en_cours);
    // The rename finds no folder. Closing must still finish: j keeps its former path, the summary
    // reaches derniere_session.log, and a warning is logged.
    fermer_session_journal(j, 0.0, "fin");
    EXPECT_EQ(j.dossier_session, en_cours);
    EXPECT_TRUE(lire(temp.donnees() / "kavor_logs" / "derniere_session.log")
                    .ends_with("Statut                 : SESSION ARCHIVÉE AVEC SUCCÈS\n" + regle + "\n"));
    EXPECT_TRUE(capture.contient("⚠️ [SESSION LOGGER] Dossier conservé avec nom d'origine (" +
                                 ::commun::fichiers::texte_chemin(en_cours) + ") : "));
}

// Sessions opened in one second, one after the other or with another folder already holding the
// closed name: each gets a folder of its own, closed under its own name, its journal untouched.
TEST_F(JournalSessionTest, SessionsOfTheSameSecondGetFoldersOfTheirOwn) {
    const auto sessions = temp.donnees() / "kavor_logs" / "sessions";
    const std::string base = "KAVOR_SCALPER_XAUUSD_2025-03-07_14h05_09";
    std::vector<fs::path> fermes;
    // The clock stands still, so all three sessions get the same base name. Session 1 has no
    // suffix, then come _2 and _3, although the earlier folders are already closed and no longer
    // end in _EN_COURS: a closed folder reserves its base name too.
    for (int i = 1; i <= 3; ++i) {
        auto j = ouvrir_session_journal("KAVOR_SCALPER", "XAUUSD", 0.0, horloge);
        const std::string suffixe = i == 1 ? "" : "_" + std::to_string(i);
        EXPECT_EQ(j.dossier_session.filename(), base + suffixe + "_EN_COURS");
        ecrire_ligne_journal(j, "INFO", "session " + std::to_string(i));
        fermer_session_journal(j, 0.0, "ARRET_MANUEL");
        EXPECT_EQ(j.dossier_session.filename(), base + suffixe + "_FIN_ARRET_MANUEL_+0.00$");
        fermes.push_back(j.dossier_session);
    }
    // Read after all three have closed, so a later session writing into an earlier folder, or
    // renamed over it, would show up here.
    for (std::size_t i = 0; i < fermes.size(); ++i) {
        const auto texte = lire(fermes[i] / "journal_session.log");
        EXPECT_NE(texte.find("[INFO] session " + std::to_string(i + 1) + "\n"), std::string::npos) << fermes[i];
        EXPECT_TRUE(texte.ends_with("Statut                 : SESSION ARCHIVÉE AVEC SUCCÈS\n" + regle + "\n"));
    }

    // Another writer took the closed name while the session ran: the rename goes beside it.
    horloge.avancer(1min);
    auto j = ouvrir_session_journal("KAVOR_STEP", "S", 0.0, horloge);
    // Creates the folder under the very name the session is about to take, with a file inside to
    // show later that it was left alone.
    ecrire(sessions / "KAVOR_STEP_S_2025-03-07_14h06_09_FIN_SESSION_+0.00$" / "occupe", "x");
    fermer_session_journal(j, 0.0, "fin");
    // The rename picks the next free number, placed before the end label as it is at opening:
    // ..._14h06_09_2_FIN_SESSION_+0.00$.
    EXPECT_EQ(j.dossier_session.filename(), "KAVOR_STEP_S_2025-03-07_14h06_09_2_FIN_SESSION_+0.00$");
    EXPECT_EQ(lire(sessions / "KAVOR_STEP_S_2025-03-07_14h06_09_FIN_SESSION_+0.00$" / "occupe"), "x");
}

}  // namespace
