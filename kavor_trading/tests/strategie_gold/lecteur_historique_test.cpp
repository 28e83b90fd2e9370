// The gold sniper's start-up history loader on real files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "strategies/gold_sniper/bridge/lecteur_de_sniper/lecteur.hpp"

namespace {

namespace fs = std::filesystem;
using strategies::gold_sniper::bridge::lecteur_de_sniper::charger_historique_sniper;
using strategies::gold_sniper::core::SniperBuffers;
using strategies::gold_sniper::core::SniperCandle;

// Feeds the history loader JSON files in several encodings and checks what reaches the candle
// buffers and what becomes of the file. A successful load replaces the three candle lists, leaves
// the ticks alone and deletes the file. A failed one returns an error and changes neither the
// lists nor the file. The two sample histories differ in length per timeframe, so list sizes alone
// tell which one is loaded.
const std::string historique_a = R"({"symbol":"XAUUSD",
 "m15_history":[{"time":900,"open":1.0,"high":2.0,"low":0.5,"close":1.5,"tick_volume":7}],
 "m5_history":[{"time":300,"open":10,"high":12,"low":9,"close":11,"tick_volume":3},
               {"time":600,"open":11,"high":13,"low":10,"close":12.5,"tick_volume":4}],
 "m1_history":[{"time":60,"open":20,"high":21,"low":19,"close":20.5,"tick_volume":18446744073709551615}]})";

// Two lists are empty on purpose: loaded after the first history, they show whether old candles
// are cleared or merely kept when nothing replaces them.
const std::string historique_b = R"({"symbol":"XAUUSD","m15_history":[],
 "m5_history":[{"time":1200,"open":5,"high":6,"low":4,"close":5.5,"tick_volume":1}],
 "m1_history":[]})";

// Writes the little-endian byte order mark FF FE, then each character followed by a zero byte: `{`
// becomes 7B 00. This is valid UTF-16 only for ASCII input, which the sample histories are.
std::string utf16le(std::string_view ascii) {
    std::string octets = "\xFF\xFE";
    for (char c : ascii) {
        octets.push_back(c);
        octets.push_back('\0');
    }
    return octets;
}

class LecteurHistorique : public testing::Test {
protected:
    // Each call reuses the same name and truncates the previous content. Binary mode keeps the
    // bytes as given, and the stream is closed before the path is returned, so the loader sees a
    // complete file.
    fs::path ecrire(std::string_view octets) {
        const fs::path chemin = temp.racine() / "Kavorsniper_startup.json";
        std::ofstream(chemin, std::ios::binary) << octets;
        return chemin;
    }
    banc_essai::DossierTemporaire temp;
    SniperBuffers buffers;
};

TEST_F(LecteurHistorique, Utf8EtUtf16ChargentLesMemesBougiesPuisLeFichierEstEfface) {
    for (const std::string& octets : {historique_a, utf16le(historique_a), "\xEF\xBB\xBF" + historique_a}) {
        // Fresh buffers for each encoding, so candles left by the previous pass cannot satisfy the
        // checks. The one tick is there to show that loading leaves ticks in place.
        buffers = SniperBuffers::nouveau();
        buffers.ajouter_tick({1.0, 1.2, 0.2, 5});
        const fs::path chemin = ecrire(octets);
        // The deletion message goes to standard output, so the capture surrounds the call and ends
        // before the first assertion that could leave the test.
        testing::internal::CaptureStdout();
        const auto r = charger_historique_sniper(chemin, buffers);
        const std::string sortie = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(sortie, "🗑️  Consume & Destroy : Historique JSON effacé du disque avec succès.\n");
        EXPECT_FALSE(fs::exists(chemin));
        ASSERT_EQ(buffers.m5.size(), 2u);
        // The candle's fields are open, high, low, close, volume, time, whereas the JSON puts the
        // time first: 600 moves from first to last.
        EXPECT_EQ(buffers.m5[1], (SniperCandle{11, 13, 10, 12.5, 4, 600}));
        ASSERT_EQ(buffers.m15.size(), 1u);
        EXPECT_EQ(buffers.m15[0], (SniperCandle{1, 2, 0.5, 1.5, 7, 900}));
        ASSERT_EQ(buffers.m1.size(), 1u);
        // The largest unsigned 64-bit value. Reading it through a double would round it to 2^64,
        // and a signed integer could not hold it.
        EXPECT_EQ(buffers.m1[0].tick_volume, 18446744073709551615u);
        EXPECT_EQ(buffers.ticks.size(), 1u);  // untouched
    }
}

TEST_F(LecteurHistorique, UnSecondHistoriqueRemplaceLesListes) {
    ASSERT_TRUE(charger_historique_sniper(ecrire(historique_a), buffers));
    ASSERT_TRUE(charger_historique_sniper(ecrire(historique_b), buffers));
    EXPECT_TRUE(buffers.m15.empty());
    EXPECT_TRUE(buffers.m1.empty());
    ASSERT_EQ(buffers.m5.size(), 1u);
    // The only M5 candle is the one at 1200; those at 300 and 600 are gone, so the lists are
    // replaced and not appended to.
    EXPECT_EQ(buffers.m5[0].time, 1200);
}

TEST_F(LecteurHistorique, UnFichierInvalideLaisseLesListesEtLeFichier) {
    ASSERT_TRUE(charger_historique_sniper(ecrire(historique_a), buffers));
    // Well-formed JSON that lacks one list. The loop pairs it with a truncated text, so both a
    // missing field and a syntax error are covered.
    const std::string sans_m1 = R"({"symbol":"XAUUSD","m15_history":[],"m5_history":[]})";
    for (const std::string& octets : {sans_m1, std::string("{\"symbol\":")}) {
        const fs::path chemin = ecrire(octets);
        const auto r = charger_historique_sniper(chemin, buffers);
        ASSERT_FALSE(r);
        EXPECT_TRUE(fs::exists(chemin));
        // Two M5 candles and one M1 candle are still those of the first history. The incomplete
        // file carries an empty `m5_history`, so storing lists before the whole file is validated
        // would show up here as 0.
        EXPECT_EQ(buffers.m5.size(), 2u);
        EXPECT_EQ(buffers.m1.size(), 1u);
    }
    // Written again because the loop's last pass left the truncated text on disk. The error has to
    // name the missing field.
    EXPECT_NE(charger_historique_sniper(ecrire(sans_m1), buffers).error().find("m1_history"), std::string::npos);
    fs::remove(temp.racine() / "Kavorsniper_startup.json");
    const auto absent = charger_historique_sniper(temp.racine() / "Kavorsniper_startup.json", buffers);
    ASSERT_FALSE(absent);
    // Code 2 is the system's number for a missing file on both POSIX and Windows.
    EXPECT_NE(absent.error().find("(os error 2)"), std::string::npos) << absent.error();  // not found
}

}  // namespace
