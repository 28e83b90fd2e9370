/*
 * Writes status and history files into a temporary folder, reads them back through the two JSON
 * readers and checks the value, the log lines and the pauses between attempts. The pause is passed
 * in as a function, so the tests record the waits, or change the file during one, without
 * sleeping. The fixture owns the folder, the log capture and the list of pauses, and these build
 * up over the calls of one test. The last tests cover starting the folder watcher and the text
 * form of its error.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/capture_journal.hpp"
#include "strategies/commun/garde_status.hpp"
#include "strategies/smc_blitz_scalper/bridge/lecteur_de_blitz/lecteur.hpp"
#include "strategies/smc_blitz_scalper/bridge/logique_de_decodage_des_json/parser.hpp"

namespace strategies::smc_blitz_scalper::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using logique_de_decodage_des_json::lire_historique_blitz;
using logique_de_decodage_des_json::lire_status_blitz;

constexpr std::string_view status_valide =
    R"({"symbol":"Volatility 100 (1s) Index","bid":812.5,"ask":812.7,"spread":20.0,"balance":1000.0,"profit":-0.4,)"
    R"("timestamp":1700000000,"positions_total":1,"tickets":[42],"position_type":"BUY","open_price":812.9})";
// The first candle carries its time under "time" and has no volume, the second uses "timestamp"
// and has one: both shapes must be accepted within one file.
constexpr std::string_view historique_valide =
    R"({"symbol":"V100","m1_history":[{"time":1700000000,"open":1.0,"high":2.0,"low":0.5,"close":1.5},)"
    R"({"timestamp":1700000060,"open":1.5,"high":2.5,"low":1.0,"close":2.0,"tick_volume":7}]})";

// Puts the FF FE mark first, then each character as a low byte followed by a zero byte. This is
// correct UTF-16LE for ASCII input alone.
std::string utf16le(std::string_view ascii) {
    std::string s = "\xFF\xFE";
    for (char c : ascii) {
        s.push_back(c);
        s.push_back('\0');
    }
    return s;
}

class LecteursBlitz : public ::testing::Test {
protected:
    fs::path ecrire(std::string_view nom, std::string_view octets) {
        const fs::path chemin = temp.racine() / nom;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned. Binary mode keeps the bytes unchanged, and trunc
        // lets a test rewrite the same name.
        std::ofstream(chemin, std::ios::binary | std::ios::trunc) << octets;
        return chemin;
    }
    // Counts the pauses instead of sleeping.
    logique_de_decodage_des_json::Pause compter() {
        // The returned function holds a pointer to the fixture and must not outlive it. It appends
        // to the list, so a test that checks exact pauses after earlier reads clears the list
        // first.
        return [this](std::chrono::milliseconds d) { pauses.push_back(d); };
    }
    std::size_t erreurs(std::string_view etiquette) const {
        std::size_t n = 0;
        // Adds 1 for each captured line that contains the text, whatever its level; the same
        // helper therefore counts warnings as well as errors.
        for (const auto& l : capture.lignes()) n += l.find(etiquette) != std::string::npos;
        return n;
    }
    banc_essai::DossierTemporaire temp;
    ::commun::journal::CaptureJournal capture;
    std::vector<std::chrono::milliseconds> pauses;
};

// The content is a std::string because some cases hold zero bytes, which a C string would cut
// short.
struct CasFichierStatus {
    const char* nom;
    std::string octets;
    bool lu;
    std::size_t lignes_erreur;
};

// LecteursBlitz already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
class StatusBlitz : public LecteursBlitz, public ::testing::WithParamInterface<CasFichierStatus> {};

TEST_P(StatusBlitz, TwoAttemptsFiveMillisecondsApart) {
    const auto chemin = ecrire("smc_blitz_status.json", GetParam().octets);
    const auto lu = lire_status_blitz(chemin, compter());
    EXPECT_EQ(lu.has_value(), GetParam().lu);
    // Two failed attempts leave a single error line, and a file that is repaired in time leaves
    // none.
    EXPECT_EQ(erreurs("❌ [DUR IZORU STATUS] JSON invalide : "), GetParam().lignes_erreur);
    EXPECT_EQ(pauses, (GetParam().lu ? std::vector<std::chrono::milliseconds>{}
                                      : std::vector<std::chrono::milliseconds>{5ms}));
    if (lu) {
        EXPECT_EQ(lu->symbol, "Volatility 100 (1s) Index");
        EXPECT_EQ(lu->tickets, (std::vector<std::uint64_t>{42}));
        EXPECT_EQ(lu->position_type, "BUY");
    }
}

// Trailing zero bytes are accepted but a trailing "x" is not. The UTF-16 mark is decoded, while a
// UTF-8 mark makes the JSON invalid. An empty or blank file fails like the others, after one
// pause, yet logs no error.
INSTANTIATE_TEST_SUITE_P(
    Cas, StatusBlitz,
    ::testing::Values(CasFichierStatus{"utf8", std::string(status_valide), true, 0},
                      CasFichierStatus{"utf16le_avec_marque", utf16le(status_valide), true, 0},
                      CasFichierStatus{"zeros_de_fin", std::string(status_valide) + std::string(3, '\0'), true, 0},
                      CasFichierStatus{"vide", "", false, 0},
                      CasFichierStatus{"blancs", " \r\n\t ", false, 0},
                      CasFichierStatus{"syntaxe", "{\"symbol\":", false, 1},
                      CasFichierStatus{"caractere_apres_la_valeur", std::string(status_valide) + "x", false, 1},
                      CasFichierStatus{"marque_utf8", "\xEF\xBB\xBF" + std::string(status_valide), false, 1},
                      CasFichierStatus{"cle_requise_absente", R"({"symbol":"V100"})", false, 1}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST_F(LecteursBlitz, AStatusMissingOrRepairedBetweenTheAttempts) {
    EXPECT_FALSE(lire_status_blitz(temp.racine() / "absent.json", compter()));
    EXPECT_EQ(pauses.size(), 1u);
    EXPECT_TRUE(capture.lignes().empty());

    const auto chemin = ecrire("smc_blitz_status.json", "{\"bid\":");
    // The repair happens inside the pause, so the first attempt sees broken JSON and the second
    // sees the valid file.
    const auto lu = lire_status_blitz(chemin, [&](std::chrono::milliseconds) { ecrire("smc_blitz_status.json", status_valide); });
    ASSERT_TRUE(lu);
    EXPECT_DOUBLE_EQ(lu->bid, 812.5);
    EXPECT_EQ(erreurs("JSON invalide"), 0u);
}

// MT5 reports 0 for a symbol with no quote yet: such a status, or one with a negative quote or an ask
// below the bid, is not read (the engine would buy on it), with one WARN per change of the file.
TEST_F(LecteursBlitz, AStatusWithoutAMarketIsNotReadAndWarnsOncePerChange) {
    const auto avec = [](std::string_view cle, std::string_view valeur) {
        std::string texte(status_valide);
        // Skips the key, its two quotes and the colon to reach the value, which ends at the next
        // comma. A key used here must therefore be followed by another one, as bid and ask are.
        const auto debut = texte.find(std::string("\"") + std::string(cle) + "\":") + cle.size() + 3;
        texte.replace(debut, texte.find(',', debut) - debut, valeur);
        return texte;
    };
    strategies::commun::SuiviFichier suivi;
    std::size_t avertissements = 0;
    for (const auto& [texte, motif] : {std::pair{avec("bid", "0"), "bid impossible (0"},
                                       std::pair{avec("bid", "-2000"), "bid impossible (-2000"},
                                       std::pair{avec("ask", "812.3"), "ask inférieur au bid (812.3"}}) {
        const auto chemin = ecrire("smc_blitz_status.json", texte);
        // The tracker lives across all reads, so three reads of one text add a single warning
        // while the next text adds another. Rejected values take no second attempt: the list of
        // pauses is still empty at the end.
        for (int lecture = 0; lecture < 3; ++lecture) EXPECT_FALSE(lire_status_blitz(chemin, compter(), &suivi)) << texte;
        ++avertissements;
        EXPECT_EQ(erreurs("⚠️ [DUR IZORU STATUS] Status ignoré, valeurs impossibles : "), avertissements) << texte;
        EXPECT_EQ(erreurs(motif), 1u) << texte;
    }
    EXPECT_TRUE(lire_status_blitz(ecrire("smc_blitz_status.json", status_valide), compter(), &suivi));
    EXPECT_TRUE(pauses.empty());
}

TEST_F(LecteursBlitz, HistoryIsReadLeftInPlaceAndCounted) {
    const auto chemin = ecrire("smc_blitz_history.json", historique_valide);
    const auto lu = lire_historique_blitz(chemin, compter());
    ASSERT_TRUE(lu);
    ASSERT_EQ(lu->m1_history.size(), 2u);
    EXPECT_EQ(lu->m1_history[0].timestamp, 1700000000);  // under the key "time"
    EXPECT_EQ(lu->m1_history[1].tick_volume, 7);
    EXPECT_TRUE(capture.contient("📦 [DUR IZORU HISTORY] Reçu : 2 bougies M1"));
    EXPECT_TRUE(fs::exists(chemin));
    // A second read must give an equal value, so reading neither consumes nor alters the file.
    EXPECT_EQ(lire_historique_blitz(chemin, compter()), lu);
    EXPECT_TRUE(pauses.empty());
}

TEST_F(LecteursBlitz, HistoryWithoutCandlesOrInvalid) {
    const auto vide = ecrire("smc_blitz_history.json", R"({"symbol":"V100","m1_history":[]})");
    const auto lu = lire_historique_blitz(vide, compter());
    // An empty list of candles is a successful read with 0 candles, distinct from a failed one.
    ASSERT_TRUE(lu);
    EXPECT_TRUE(capture.contient("📦 [DUR IZORU HISTORY] Reçu : 0 bougies M1"));

    const auto invalide = ecrire("autre.json", R"({"symbol":"V100","m1_history":[{"open":1}]})");
    pauses.clear();
    EXPECT_FALSE(lire_historique_blitz(invalide, compter()));
    // Two pauses of 15 ms mean three attempts, against two attempts 5 ms apart for the status;
    // again one error line covers them all.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{15ms, 15ms}));
    EXPECT_EQ(erreurs("❌ [DUR IZORU HISTORY] JSON invalide : "), 1u);
}

TEST_F(LecteursBlitz, TheWatcherOfAMissingFolderFails) {
    auto radar = lecteur_de_blitz::activer_radar_blitz(::commun::fichiers::texte_chemin(temp.racine() / "absent"));
    // A missing folder comes back as a failed result, and the activation line must not be logged
    // in that case.
    EXPECT_FALSE(radar);
    EXPECT_FALSE(capture.contient("Radar activé"));
    auto actif = lecteur_de_blitz::activer_radar_blitz(::commun::fichiers::texte_chemin(temp.racine()));
    ASSERT_TRUE(actif) << actif.error();
    EXPECT_TRUE(capture.contient("🎧 [BLITZ BRIDGE] Radar activé : Écoute HFT du dossier MT5 → " +
                                 ::commun::fichiers::texte_chemin(temp.racine())));
}

TEST(ErreurDuWatcher, ShowsItsMessageAndPaths) {
    // The message and each path appear in quotes, with the paths in a bracketed list; the accented
    // text is kept as it is.
    EXPECT_EQ(strategies::commun::forme_debug_erreur_surveillance({"événements perdus", {"/a/b"}}),
              R"(ErreurSurveillance { message: "événements perdus", chemins: ["/a/b"] })");
}

}  // namespace
}  // namespace strategies::smc_blitz_scalper::bridge
