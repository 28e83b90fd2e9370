// Non-ASCII names survive the trip from UTF-8 to the disk and back, whatever the OS's path encoding.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/fichiers/ecriture_atomique.hpp"

namespace fs = std::filesystem;
namespace fi = commun::fichiers;

TEST(CheminUtf8, UnNomNonAsciiEstLeMemeSurLeDisqueEtEnRetour) {
    banc_essai::DossierTemporaire tmp;
    const std::vector<std::string> noms{"capture_é.png", "Léa", "日本語.json", "emoji_😀.txt"};
    for (const auto& nom : noms) {
        const fs::path chemin = tmp.racine() / fi::chemin_utf8(nom);
        ASSERT_TRUE(fi::ecrire_atomique(chemin, std::string_view{"x"}).has_value()) << nom;
        bool trouve = false;
        // Listing the folder gives the name as the disk holds it; checking the path built above
        // would only show that the conversion agrees with itself.
        for (const auto& e : fs::directory_iterator(tmp.racine())) {
            if (fi::texte_chemin(e.path().filename()) == nom) trouve = true;
        }
        EXPECT_TRUE(trouve) << nom;
        EXPECT_EQ(fi::texte_chemin(chemin.filename()), nom);
        std::ifstream f(chemin, std::ios::binary);
        EXPECT_TRUE(f.good()) << nom;
    }
}

TEST(CheminUtf8, LaFormeGeneriqueSepareParDesBarresObliques) {
    const fs::path chemin = fi::chemin_utf8("dossier_é") / fi::chemin_utf8("fichier_ü.txt");
    // The generic form uses '/' even where the native separator is a backslash.
    EXPECT_EQ(fi::texte_chemin_generique(chemin), "dossier_é/fichier_ü.txt");
}

TEST(CheminUtf8, UnNomMalFormeNeRevientJamaisCommeUnTexteValideDeLuiMeme) {
    // POSIX keeps the bytes (the name is then not valid Unicode); a UTF-16 OS keeps U+FFFD in their place.
    struct Cas {
        std::string texte;
        std::string remplace;
    };
    // The literals are split because a hex escape takes every hex digit that follows: "\xFFb"
    // would be read as one oversized escape. Each malformed sequence becomes a single U+FFFD, so
    // "L\xE9" "a" gives L, U+FFFD, a.
    const std::vector<Cas> cas{
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC3", "\xEF\xBF\xBD"},
        {"L\xE9" "a", "L\xEF\xBF\xBD" "a"},
    };
    for (const auto& c : cas) {
        const fs::path chemin = fi::chemin_utf8(c.texte);
        const std::string texte = fi::texte_chemin(chemin);
        EXPECT_TRUE(texte == c.texte || texte == c.remplace) << texte;
        // A value means the path holds valid Unicode, so the bad byte was already replaced; no
        // value means the original bytes were kept, and texte_chemin must return them unchanged.
        const auto unicode = fi::texte_chemin_unicode(chemin);
        if (unicode) EXPECT_EQ(*unicode, c.remplace);
        else EXPECT_EQ(texte, c.texte);
    }
    EXPECT_EQ(fi::texte_chemin_unicode(fi::chemin_utf8("Léa_😀")), "Léa_😀");
}
