/*
 * Checks how text arriving in arbitrary reads is cut at line feeds into pieces marked as a line,
 * as invalid UTF-8 or as too long. The helper decouper passes the reads in order to one
 * DecoupeurLignes, which keeps an unfinished line between calls, and gathers the pieces for
 * comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipc/decoupeur_lignes.hpp"

namespace {

using ipc::DecoupeurLignes;
using ipc::MorceauLigne;
using Genre = MorceauLigne::Genre;

struct Attendu {
    Genre genre;
    std::string texte;
};

// The cutter is taken by reference so that a test can still query it afterwards, as the cap test
// does with en_attente.
std::vector<Attendu> decouper(DecoupeurLignes& d, const std::vector<std::string>& lectures) {
    std::vector<Attendu> vus;
    for (const auto& lecture : lectures) {
        std::vector<MorceauLigne> morceaux;
        d.ajouter(lecture, morceaux);
        for (auto& m : morceaux) vus.push_back({m.genre, m.texte});
    }
    return vus;
}

struct Cas {
    const char* nom;
    std::vector<std::string> lectures;
    std::vector<Attendu> attendus;
};

TEST(DecoupeurLignes, FramingTable) {
    // One case sends C3 and A9 in separate reads; neither is valid UTF-8 alone, so validity can be
    // judged only once the line is complete.
    const std::string e_aigu = "\xC3\xA9";  // "é"
    const std::vector<Cas> cas{
        {"deux requêtes en une lecture", {"{\"a\":1}\n{\"b\":2}\n"}, {{Genre::ligne, "{\"a\":1}"}, {Genre::ligne, "{\"b\":2}"}}},
        {"une requête en deux lectures", {"{\"type\":", "\"STOP\"}\n"}, {{Genre::ligne, "{\"type\":\"STOP\"}"}}},
        {"caractère coupé entre deux lectures",
         {"{\"s\":\"" + e_aigu.substr(0, 1), e_aigu.substr(1) + "\"}\n"},
         {{Genre::ligne, "{\"s\":\"" + e_aigu + "\"}"}}},
        {"CR gardé avant LF", {"x\r\n"}, {{Genre::ligne, "x\r"}}},
        {"ligne vide transmise", {"\n"}, {{Genre::ligne, ""}}},
        {"ligne invalide seule écartée", {"ok\n\xFF\xFE\nencore\n"},
         {{Genre::ligne, "ok"}, {Genre::utf8_invalide, ""}, {Genre::ligne, "encore"}}},
        {"reste sans LF retenu", {"a\nb"}, {{Genre::ligne, "a"}}},
    };
    for (const auto& c : cas) {
        DecoupeurLignes d;
        const auto vus = decouper(d, c.lectures);
        // Must stop the test on a mismatch, since the loop indexes both vectors with one counter.
        ASSERT_EQ(vus.size(), c.attendus.size()) << c.nom;
        for (std::size_t i = 0; i < vus.size(); ++i) {
            EXPECT_EQ(vus[i].genre, c.attendus[i].genre) << c.nom << " #" << i;
            EXPECT_EQ(vus[i].texte, c.attendus[i].texte) << c.nom << " #" << i;
        }
    }
}

TEST(DecoupeurLignes, LineBeyondTheCapIsDroppedWholeAndReportedOnce) {
    // With a cap of 16, the second read brings the line to 20 bytes. The c's and "fin" still
    // belong to it, so reading resumes at "suite".
    DecoupeurLignes d(16);
    const auto vus = decouper(d, {std::string(10, 'a'), std::string(10, 'b'), std::string(30, 'c'), "fin\nsuite\n"});
    ASSERT_EQ(vus.size(), 2u);
    EXPECT_EQ(vus[0].genre, Genre::trop_longue);
    EXPECT_EQ(vus[1].genre, Genre::ligne);
    EXPECT_EQ(vus[1].texte, "suite");
    // Nothing of the dropped line is kept while its end is awaited.
    EXPECT_EQ(d.en_attente(), 0u);
}

TEST(DecoupeurLignes, LineExactlyAtTheCapPasses) {
    // The line feed does not count towards the cap: five bytes arrive, four of them text.
    DecoupeurLignes d(4);
    const auto vus = decouper(d, {"abcd\n"});
    ASSERT_EQ(vus.size(), 1u);
    EXPECT_EQ(vus[0].texte, "abcd");
}

}  // namespace
