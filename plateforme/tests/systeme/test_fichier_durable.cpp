// A file replaced without a sync is put on the disk afterwards: the pending closes are written that way so
// that a close command never waits for the disk.

#include <gtest/gtest.h>

#include <fstream>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/support/lecture_fichier.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/fichier_durable.hpp"

namespace fs = std::filesystem;

TEST(FichierDurable, UnFichierEnPlaceEstSynchroniseSansChangerDeContenu) {
    banc_essai::DossierTemporaire tmp;
    const fs::path chemin = tmp.racine() / commun::fichiers::chemin_utf8("clôtures.json");
    std::ofstream(chemin, std::ios::binary) << R"({"paniers":[]})";
    const auto fait = plateforme::synchroniser_fichier(chemin);
    ASSERT_TRUE(fait) << fait.error();
    EXPECT_EQ(banc_essai::lire_fichier(chemin), R"({"paniers":[]})");
}

TEST(FichierDurable, UnFichierAbsentEstUneErreurQuiLeNomme) {
    banc_essai::DossierTemporaire tmp;
    const fs::path chemin = tmp.racine() / "absent.json";
    const auto fait = plateforme::synchroniser_fichier(chemin);
    ASSERT_FALSE(fait);
    EXPECT_NE(fait.error().find("absent.json"), std::string::npos) << fait.error();
    EXPECT_NE(fait.error().find("os error"), std::string::npos) << fait.error();
}
