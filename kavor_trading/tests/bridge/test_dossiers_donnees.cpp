/*
 * Checks how the data root is chosen and how the logs, sessions and captures folders are made
 * below it. The sources are passed in as a struct, so each rule can be tried alone: the variable
 * first, then a development layout around the current folder or the executable, then the
 * application data, and last the current folder. Choosing a root may create it, so the tests look
 * at the disk as well as at the returned path. Two tests change the process's current folder and
 * must put it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "bridge/dossiers_donnees.hpp"
#include "commun/fichiers/chemin_utf8.hpp"

namespace {

namespace fs = std::filesystem;
using bridge::SourcesRacineDonnees;

class DossiersDonnees : public testing::Test {
protected:
    fs::path creer(const fs::path& relatif) {
        const fs::path p = temp_.racine() / relatif;
        fs::create_directories(p);
        return p;
    }
    // The parent folders come first, because ofstream creates a file but not the folders above it.
    void toucher(const fs::path& relatif) {
        fs::create_directories((temp_.racine() / relatif).parent_path());
        std::ofstream(temp_.racine() / relatif) << "x";
    }
    // Only the application data is set: with no current folder and no executable given, the
    // development search has nowhere to start and cannot hide the rule under test.
    SourcesRacineDonnees sources() const {
        SourcesRacineDonnees s;
        s.appdata = temp_.racine() / "roaming";
        return s;
    }
    banc_essai::DossierTemporaire temp_;
};

TEST_F(DossiersDonnees, VariableQuiNommeUnDossierACreer) {
    auto s = sources();
    s.kavor_data_dir = ::commun::fichiers::texte_chemin(temp_.racine() / "a" / "b" / "donnees");
    EXPECT_EQ(bridge::dossier_racine_donnees(s), temp_.racine() / "a" / "b" / "donnees");
    // Resolving the root is enough to create it, with its missing parents a and b.
    EXPECT_TRUE(fs::is_directory(temp_.racine() / "a" / "b" / "donnees"));
    EXPECT_EQ(bridge::dossier_sessions(s), temp_.racine() / "a" / "b" / "donnees" / "kavor_logs" / "sessions");
    EXPECT_TRUE(fs::is_directory(temp_.racine() / "a" / "b" / "donnees" / "kavor_logs" / "sessions"));
}

TEST_F(DossiersDonnees, VariableQuiNommeUnFichierOuUnCheminImpossible) {
    toucher("fichier");
    auto s = sources();
    s.kavor_data_dir = ::commun::fichiers::texte_chemin(temp_.racine() / "fichier");
    // A path that already exists is returned as it is, even when it is a file.
    EXPECT_EQ(bridge::dossier_racine_donnees(s), temp_.racine() / "fichier");
    // Below a file nothing can be made: the path comes back all the same.
    EXPECT_EQ(bridge::dossier_captures(s), temp_.racine() / "fichier" / "kavor_captures");
    EXPECT_FALSE(fs::exists(temp_.racine() / "fichier" / "kavor_captures"));

    // A path that runs through a file cannot be created: the next rules apply.
    s.kavor_data_dir = ::commun::fichiers::texte_chemin(temp_.racine() / "fichier" / "sous");
    // Unlike the file itself, a path below it is abandoned, and the root falls through to the
    // application data.
    EXPECT_EQ(bridge::dossier_racine_donnees(s), temp_.racine() / "roaming" / "Kavor IA");
    EXPECT_TRUE(fs::is_directory(temp_.racine() / "roaming" / "Kavor IA"));
}

TEST_F(DossiersDonnees, VariableVideDonneLeDossierCourant) {
    auto s = sources();
    s.kavor_data_dir = "";
    // A variable set to nothing is not an unset one: it gives the empty path and leaves the
    // application data unused.
    EXPECT_EQ(bridge::dossier_racine_donnees(s), fs::path());
    const fs::path ancien = fs::current_path();
    // The result is relative, so the folder is created wherever the process stands; moving into
    // the fixture keeps it out of the real working folder.
    fs::current_path(temp_.racine());
    EXPECT_EQ(bridge::dossier_logs(s), fs::path("kavor_logs"));
    EXPECT_TRUE(fs::is_directory(temp_.racine() / "kavor_logs"));
    // The current folder belongs to the whole process, so later tests would inherit it; it is also
    // left before the fixture's tree goes away.
    fs::current_path(ancien);
}

TEST_F(DossiersDonnees, DispositionDeDeveloppement) {
    struct Cas {
        const char* nom;
        std::vector<const char*> dossiers;  // folders to make
        std::vector<const char*> fichiers;  // files to make
        const char* courant;
        const char* executable;             // relative file path, or nullptr
        const char* attendu;                // relative to the temp root; nullptr: application data
    };
    // The climb stops three parents above the start: from X/a/b/c it passes b and a and finds pont
    // in X, while from X/a/b/c/d X is a fourth parent and the application data is used. A plain
    // file named kavor_captures marks the root as well as a folder does.
    const Cas cas[] = {
        {"backend_avec_manifeste", {"X/backend"}, {"X/backend/CMakeLists.txt"}, "X/backend", nullptr, "X"},
        {"backend_sans_manifeste", {"X/backend"}, {}, "X/backend", nullptr, nullptr},
        {"pont_trois_parents_plus_haut", {"X/pont", "X/a/b/c"}, {}, "X/a/b/c", nullptr, "X"},
        {"pont_quatre_parents_plus_haut", {"X/pont", "X/a/b/c/d"}, {}, "X/a/b/c/d", nullptr, nullptr},
        {"captures_en_fichier", {"X/a"}, {"X/kavor_captures"}, "X/a", nullptr, "X"},
        {"le_plus_proche_gagne", {"X/kavor_captures", "X/a/pont"}, {}, "X/a", nullptr, "X/a"},
        {"depuis_executable", {"X/pont", "X/bin/sub", "Y"}, {"X/bin/sub/kavor_trading"}, "Y",
         "X/bin/sub/kavor_trading", "X"},
        // The `backend` rule applies from the current folder only.
        {"executable_sous_backend", {"X/backend/target/release", "Y"},
         {"X/backend/CMakeLists.txt", "X/backend/target/release/kavor_trading"}, "Y",
         "X/backend/target/release/kavor_trading", nullptr},
    };
    for (const Cas& c : cas) {
        // A fresh tree for each case: an application data folder left by an earlier one would
        // upset the existence check at the end.
        banc_essai::DossierTemporaire t;
        // Deep enough that no search climbs out of the fixture.
        const fs::path base = t.racine() / "p" / "q" / "r" / "s";
        for (const char* d : c.dossiers) fs::create_directories(base / d);
        for (const char* f : c.fichiers) std::ofstream(base / f) << "x";
        SourcesRacineDonnees s;
        s.appdata = t.racine() / "roaming";
        s.courant = base / c.courant;
        if (c.executable) s.executable = base / c.executable;
        const fs::path attendu = c.attendu ? base / c.attendu : t.racine() / "roaming" / "Kavor IA";
        EXPECT_EQ(bridge::dossier_racine_donnees(s), attendu) << c.nom;
        // The application data folder is created only when that rule wins; finding a development
        // root must leave no trace there.
        EXPECT_EQ(fs::exists(t.racine() / "roaming" / "Kavor IA"), c.attendu == nullptr) << c.nom;
    }
}

TEST_F(DossiersDonnees, SansRienLeDossierCourant) {
    SourcesRacineDonnees s;
    // With no source at all the root is ".", which is a different path from the empty one given by
    // an empty variable.
    EXPECT_EQ(bridge::dossier_racine_donnees(s), fs::path("."));
    const fs::path ancien = fs::current_path();
    fs::current_path(temp_.racine());
    EXPECT_EQ(bridge::dossier_logs(s), fs::path(".") / "kavor_logs");
    EXPECT_TRUE(fs::is_directory(temp_.racine() / "kavor_logs"));
    fs::current_path(ancien);
}

TEST_F(DossiersDonnees, DepuisLeSysteme) {
    temp_.appliquer_environnement();  // KAVOR_DATA_DIR names the fixture's donnees/ folder
    // Without an argument the sources are read from the process itself, so the environment must be
    // set first.
    EXPECT_EQ(bridge::dossier_racine_donnees(), temp_.donnees());
    EXPECT_EQ(bridge::dossier_captures(), temp_.donnees() / "kavor_captures");
    EXPECT_TRUE(fs::is_directory(temp_.donnees() / "kavor_captures"));
}

}  // namespace
