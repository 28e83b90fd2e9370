#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "plateforme/lecture_partagee.hpp"

namespace {

namespace fs = std::filesystem;

TEST(LecturePartagee, LeFichierEntierSansRienDAutre) {
    banc_essai::DossierTemporaire tmp;
    const fs::path fichier = tmp.racine() / "kavorhistory.json";
    std::string contenu(20'000, 'a');
    contenu += "fin";
    std::ofstream(fichier, std::ios::binary) << contenu;

    EXPECT_EQ(plateforme::lire_fichier_partage(fichier), contenu);
    EXPECT_EQ(plateforme::lire_fichier_partage(tmp.racine() / "absent.json"), std::nullopt);
    EXPECT_EQ(plateforme::lire_fichier_partage(tmp.racine()), std::nullopt);
}

// A status read many times a second must not dirty its inode at each new file.
TEST(LecturePartagee, LaDateDAccesResteCelleDAvant) {
    banc_essai::DossierTemporaire tmp;
    const fs::path fichier = tmp.racine() / "kavorstatus.json";
    std::ofstream(fichier) << R"({"bid":1.0})";
    // An access time before the modification: the system's relatime rule would move it at a read.
    const timespec dates[2] = {{1'000, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, fichier.c_str(), dates, 0), 0);

    ASSERT_TRUE(plateforme::lire_fichier_partage(fichier));

    struct stat info {};
    ASSERT_EQ(::stat(fichier.c_str(), &info), 0);
    EXPECT_EQ(info.st_atim.tv_sec, 1'000);
}

}  // namespace
