// The scalper and step EA file readers against the bytes field EAs write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/journal/capture_journal.hpp"
#include "strategies/kavor_scalper/bridge/logique_de_decodage_des_json/parser.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace parser = strategies::kavor_scalper::bridge::logique_de_decodage_des_json;

// Plain ASCII on purpose: utf16le can then widen it byte by byte.
constexpr std::string_view status_json =
    R"({"symbol":"XAUUSD","bid":2000.1,"ask":2000.3,"spread":20.0,"balance":1000.0,"equity":1001.5,"free_margin":1001.5,)"
    R"("profit":1.5,"timestamp":1741356309,"positions_total":1})";

// Puts a zero byte after each character, so "A" (41) becomes 41 00. This is correct UTF-16 for
// ASCII input only, and no byte order mark is added; callers prepend it.
std::string utf16le(std::string_view ascii) {
    std::string s;
    for (char c : ascii) {
        s.push_back(c);
        s.push_back('\0');
    }
    return s;
}

// Binary mode keeps line ends and zero bytes as given. Opening truncates the old content, and the
// temporary stream closes at the end of the statement, so a reader called next sees the whole
// file.
void ecrire(const fs::path& chemin, std::string_view octets) {
    std::ofstream(chemin, std::ios::binary).write(octets.data(), static_cast<std::streamsize>(octets.size()));
}

// Counts lines, not occurrences: a line holding the text twice adds one.
std::size_t lignes_avec(const commun::journal::CaptureJournal& capture, std::string_view morceau) {
    std::size_t n = 0;
    for (const auto& l : capture.lignes()) n += l.find(morceau) != std::string::npos;
    return n;
}

struct CasStatus {
    std::string nom;
    std::string octets;
    bool lu;
    // Zero together with lu false means a silent failure.
    std::size_t erreurs;  // "[SCALPER STATUS] JSON invalide" lines
};

TEST(LecteurStatus, OctetsDesEa) {
    const std::string bom16 = "\xFF\xFE";
    // Failures fall into two groups. Empty, blank and big-endian content is refused without a
    // line, while content that reaches the JSON parser and breaks there gives one line: UTF-16
    // without its mark, a UTF-8 mark, a second object after the first, a cut text. Trailing blanks
    // and zero bytes are accepted, as is an odd last byte after UTF-16.
    const std::vector<CasStatus> cas{
        {"utf8", std::string(status_json), true, 0},
        {"utf8 suivi de blancs et de nuls", std::string(status_json) + " \r\n" + std::string(5, '\0'), true, 0},
        {"utf16 avec marque, octet impair final", bom16 + utf16le(status_json) + "x", true, 0},
        {"utf16 suivi de nuls", bom16 + utf16le(status_json) + std::string(8, '\0'), true, 0},
        {"utf16 sans marque", utf16le(status_json), false, 1},
        {"utf16 gros-boutiste", "\xFE\xFF" + utf16le(status_json), false, 0},
        {"marque utf8", "\xEF\xBB\xBF" + std::string(status_json), false, 1},
        {"vide", "", false, 0},
        {"blancs seuls", " \r\n\t ", false, 0},
        {"deux objets", std::string(status_json) + "{}", false, 1},
        {"coupé en deux", std::string(status_json.substr(0, status_json.size() / 2)), false, 1},
    };
    banc_essai::DossierTemporaire temp;
    for (const CasStatus& c : cas) {
        SCOPED_TRACE(c.nom);
        const fs::path chemin = temp.racine() / "Kavor_scalper_status.json";
        ecrire(chemin, c.octets);
        // A new capture for each case, so the counts below start from zero.
        commun::journal::CaptureJournal capture;
        int pauses = 0;
        // The wait is passed in as a function, so the test sees each requested pause without
        // sleeping. A good file is read with no pause, a bad one after exactly one pause of 5 ms.
        const auto status = parser::lire_status_scalper(chemin, [&pauses](std::chrono::milliseconds d) {
            EXPECT_EQ(d, 5ms);
            ++pauses;
        });
        // Must stop the test on a mismatch, because the fields are dereferenced below when lu is
        // true.
        ASSERT_EQ(status.has_value(), c.lu);
        EXPECT_EQ(pauses, c.lu ? 0 : 1);
        EXPECT_EQ(lignes_avec(capture, "❌ [SCALPER STATUS] JSON invalide : "), c.erreurs);
        // No other line may appear, which also proves that the silent cases log nothing at all.
        EXPECT_EQ(capture.lignes().size(), c.erreurs);
        if (c.lu) {
            EXPECT_EQ(status->bid, 2000.1);
            EXPECT_EQ(status->positions_total, 1);
            EXPECT_EQ(status->timestamp, 1741356309);
        }
    }
}

TEST(LecteurStatus, FichierAbsentEtStatusDuStep) {
    banc_essai::DossierTemporaire temp;
    commun::journal::CaptureJournal capture;
    int pauses = 0;
    // A missing file behaves like an empty one: one pause, no value, no log line.
    EXPECT_FALSE(parser::lire_status_scalper(temp.racine() / "absent.json", [&](auto) { ++pauses; }));
    EXPECT_EQ(pauses, 1);
    EXPECT_TRUE(capture.lignes().empty());

    // The step EA's status is the same record; its error line keeps the scalper tag.
    const fs::path step = temp.racine() / "Kavor_step_status.json";
    ecrire(step, R"({"symbol":"Step Index","bid":1.0,"ask":1.1,"spread":1.0,"balance":1.0,"equity":1.0,"free_margin":1.0,)"
                 R"("profit":0.0,"timestamp":1,"positions_total":0,"buy_count":2,"m1_trend":"UP"})");
    const auto status = parser::lire_status_scalper(step, [](auto) {});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->buy_count, 2);
    EXPECT_EQ(status->m1_trend, "UP");
    // Replaces the good status with a cut one; the reader must return nothing instead of the
    // record it read before.
    ecrire(step, "{\"symbol\":");
    EXPECT_FALSE(parser::lire_status_scalper(step, [](auto) {}));
    EXPECT_EQ(lignes_avec(capture, "❌ [SCALPER STATUS] JSON invalide : "), 1u);

    // A caller that names its own tag gets its lines under it, the JSON error and the impossible values alike.
    EXPECT_FALSE(parser::lire_status_scalper(step, [](auto) {}, nullptr, "[AUTRE STATUS]"));
    EXPECT_EQ(lignes_avec(capture, "❌ [AUTRE STATUS] JSON invalide : "), 1u);
    // Valid JSON this time, but the bid is 0.0, so the status is refused with a warning and not as
    // a JSON error.
    ecrire(step, R"({"symbol":"Step Index","bid":0.0,"ask":1.1,"spread":1.0,"balance":1.0,"equity":1.0,"free_margin":1.0,)"
                 R"("profit":0.0,"timestamp":1,"positions_total":0})");
    EXPECT_FALSE(parser::lire_status_scalper(step, [](auto) {}, nullptr, "[AUTRE STATUS]"));
    EXPECT_EQ(lignes_avec(capture, "⚠️ [AUTRE STATUS] Status ignoré, valeurs impossibles : "), 1u);
    // Still the single line from the default call above: the two calls with their own tag added
    // none under the scalper tag.
    EXPECT_EQ(lignes_avec(capture, "[SCALPER STATUS]"), 1u);
}

TEST(LecteurStartup, LuPuisSupprimeOuLaisseEnPlace) {
    banc_essai::DossierTemporaire temp;
    const fs::path chemin = temp.racine() / "Kavorscalper_startup.json";
    const std::string bougie = R"({"time":60,"open":1.0,"high":2.0,"low":0.5,"close":1.5,"tick_volume":3})";
    // The lists have different lengths, 1, 0 and 2, so a mix-up between them would show in the
    // logged counts. The empty M5 list is accepted.
    ecrire(chemin, "\xFF\xFE" + utf16le(R"({"symbol":"XAUUSD","m15_history":[)" + bougie + R"(],"m5_history":[],)"
                                        R"("m1_history":[)" + bougie + "," + bougie + "]}"));
    {
        commun::journal::CaptureJournal capture;
        int pauses = 0;
        const auto lu = parser::lire_startup_scalper(chemin, [&](auto) { ++pauses; });
        ASSERT_TRUE(lu);
        EXPECT_EQ(lu->m1_history.size(), 2u);
        EXPECT_EQ(lu->m1_history[0].close, 1.5);
        EXPECT_EQ(pauses, 0);
        // A successful read consumes the file. The next block relies on this to find it missing.
        EXPECT_FALSE(fs::exists(chemin));
        EXPECT_TRUE(capture.contient("📦 [SCALPER STARTUP] Reçu : M15=1 | M5=0 | M1=2"));
    }
    {
        // Missing: two 15 ms pauses, nothing, no line.
        commun::journal::CaptureJournal capture;
        std::vector<std::chrono::milliseconds> pauses;
        EXPECT_FALSE(parser::lire_startup_scalper(chemin, [&](auto d) { pauses.push_back(d); }));
        EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{15ms, 15ms}));
        EXPECT_TRUE(capture.lignes().empty());
    }
    {
        // A required list missing: three attempts, one ERROR line, the file stays for a later reading.
        commun::journal::CaptureJournal capture;
        // Here m1_history is absent, not empty; empty lists alone are no error, as the M5 list of
        // the first block shows.
        ecrire(chemin, R"({"symbol":"XAUUSD","m15_history":[],"m5_history":[]})");
        EXPECT_FALSE(parser::lire_startup_scalper(chemin, [](auto) {}));
        EXPECT_TRUE(fs::exists(chemin));
        EXPECT_EQ(lignes_avec(capture, "❌ [SCALPER STARTUP] JSON invalide : "), 1u);
        EXPECT_EQ(capture.lignes().size(), 1u);
    }
}

}  // namespace
