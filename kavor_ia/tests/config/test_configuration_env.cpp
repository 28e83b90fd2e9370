/*
 * Checks how config::charger_configuration merges the process environment with .env files found
 * around a current folder and an executable, and how separer_cles splits a list of keys. The
 * fixture builds a temporary tree and gives its two paths to the loader; a test writes files into
 * it with ecrire, calls charger, then looks at the returned structure or at the environment
 * itself. The loader also puts what it reads from files into the process environment, so the tests
 * share process-wide state that SetUp clears and TearDown puts back.
 */
#include "config/configuration_env.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "plateforme/environnement.hpp"

namespace {

namespace fs = std::filesystem;
using config::charger_configuration;
using config::separer_cles;

// A variable that a test sets or that a file defines belongs in this list; otherwise its value
// stays in the process and wins over the files of the next test.
const char* const kVariables[] = {"SUPABASE_URL", "SUPABASE_ANON_KEY", "GEMINI_API_KEYS", "GEMINI_API_KEY",
                                  "KAVOR_TEST_A", "KAVOR_TEST_B"};

// The stream is a temporary, closed at the end of its statement, so the file is complete before
// the loader opens it. Binary mode keeps each \n as written on Windows too.
void ecrire(const fs::path& chemin, const std::string& texte) {
    fs::create_directories(chemin.parent_path());
    std::ofstream(chemin, std::ios::binary) << texte;
}

// Each test gets a tree: racine/projet/sous/courant as current folder, racine/app/bin/kavor_ia as
// the executable; the variables it reads are unset before and restored after.
class ConfigurationEnv : public testing::Test {
protected:
    void SetUp() override {
        for (const char* nom : kVariables) {
            // Saved before it is removed, and as an optional: unset and set-but-empty are
            // different states for the loader, and TearDown has to restore the right one.
            sauvees_.emplace_back(nom, plateforme::variable_environnement(nom));
            plateforme::retirer_variable_environnement(nom);
        }
        courant_ = tmp_.racine() / "projet" / "sous" / "courant";
        exe_ = tmp_.racine() / "app" / "bin" / "kavor_ia";
        fs::create_directories(courant_);
        fs::create_directories(exe_.parent_path());
    }
    void TearDown() override {
        for (const auto& [nom, valeur] : sauvees_) {
            if (valeur) plateforme::definir_variable_environnement(nom, *valeur);
            else plateforme::retirer_variable_environnement(nom);
        }
    }
    config::ConfigurationEnv charger() { return charger_configuration({courant_, exe_}); }

    banc_essai::DossierTemporaire tmp_;
    fs::path courant_, exe_;
    std::vector<std::pair<std::string, std::optional<std::string>>> sauvees_;
};

TEST(SeparerCles, GardeLesVraiesClesRogneesDansLOrdre) {
    // The commas cut this text into five pieces; the second and the last are empty and dropped.
    // The no-break space after k2 is trimmed like an ordinary one.
    EXPECT_EQ(separer_cles(" k1 ,, k2\u00A0,k3,"), (std::vector<std::string>{"k1", "k2", "k3"}));
    EXPECT_EQ(separer_cles(""), std::vector<std::string>{});
    EXPECT_EQ(separer_cles("seule"), std::vector<std::string>{"seule"});
}

TEST_F(ConfigurationEnv, LEnvironnementGagneSurLesFichiers) {
    plateforme::definir_variable_environnement("SUPABASE_URL", "");
    ecrire(courant_ / ".env", "SUPABASE_URL=https://fichier.example\nSUPABASE_ANON_KEY=cle-fichier\n");
    const auto c = charger();
    EXPECT_EQ(c.url_supabase, "");  // set but empty: not the file's value
    EXPECT_EQ(c.cle_anon_supabase, "cle-fichier");
}

TEST_F(ConfigurationEnv, LePremierFichierQuiNommeUneVariableGagne) {
    // The merge goes variable by variable, not file by file: the backend_ia file loses its
    // SUPABASE_URL to the one already applied but still contributes KAVOR_TEST_B.
    ecrire(tmp_.racine() / "projet" / ".env", "SUPABASE_URL=https://haut.example\nKAVOR_TEST_A=haut\n");
    ecrire(courant_ / "backend_ia" / ".env", "SUPABASE_URL=https://backend.example\nKAVOR_TEST_B=backend\n");
    const auto c = charger();
    EXPECT_EQ(c.url_supabase, "https://haut.example");  // found two folders up, applied first
    EXPECT_EQ(plateforme::variable_environnement("KAVOR_TEST_A"), "haut");
    EXPECT_EQ(plateforme::variable_environnement("KAVOR_TEST_B"), "backend");
}

TEST_F(ConfigurationEnv, UnDossierNommeEnvEstIgnore) {
    // The folder sits at the nearest place where a .env is looked for, so the search has to pass
    // over it and go on to the parent.
    fs::create_directories(courant_ / ".env");
    ecrire(tmp_.racine() / "projet" / "sous" / ".env", "SUPABASE_ANON_KEY=parent\n");
    EXPECT_EQ(charger().cle_anon_supabase, "parent");
}

TEST_F(ConfigurationEnv, LigneIllisibleArreteLaLectureDuFichier) {
    // The second line has no equals sign. What precedes it is kept, what follows is dropped, and
    // charger still returns normally.
    ecrire(courant_ / ".env", "KAVOR_TEST_A=avant\nn'importe quoi\nKAVOR_TEST_B=apres\n");
    charger();
    EXPECT_EQ(plateforme::variable_environnement("KAVOR_TEST_A"), "avant");
    EXPECT_EQ(plateforme::variable_environnement("KAVOR_TEST_B"), std::nullopt);
}

TEST_F(ConfigurationEnv, ListeDeClesGemini) {
    plateforme::definir_variable_environnement("GEMINI_API_KEY", "k-simple, k-deux");
    EXPECT_EQ(charger().cles_gemini, (std::vector<std::string>{"k-simple", "k-deux"}));
    plateforme::definir_variable_environnement("GEMINI_API_KEYS", "");
    EXPECT_TRUE(charger().cles_gemini.empty());  // an empty list wins over GEMINI_API_KEY
}

TEST_F(ConfigurationEnv, FichiersDeLExecutableEtDefautsDInstallation) {
    // The .env beside the executable comes before the one a folder higher, hence cle-bin;
    // KAVOR_TEST_A, absent from the first, comes from the second. The URL and the Gemini keys are
    // named only in the installation file, which shows that it is read as well.
    ecrire(exe_.parent_path() / ".env", "SUPABASE_ANON_KEY=cle-bin\n");
    ecrire(exe_.parent_path().parent_path() / ".env", "SUPABASE_ANON_KEY=cle-app\nKAVOR_TEST_A=app\n");
    ecrire(exe_.parent_path() / config::kFichierInstallation,
           "SUPABASE_URL=https://installation.example\nGEMINI_API_KEYS=i1,i2\n");
    const auto c = charger();
    EXPECT_EQ(c.cle_anon_supabase, "cle-bin");
    EXPECT_EQ(plateforme::variable_environnement("KAVOR_TEST_A"), "app");
    EXPECT_EQ(c.url_supabase, "https://installation.example");
    EXPECT_EQ(c.cles_gemini, (std::vector<std::string>{"i1", "i2"}));
}

TEST_F(ConfigurationEnv, SansRienToutEstVide) {
    const auto c = charger();
    EXPECT_EQ(c.url_supabase, "");
    EXPECT_EQ(c.cle_anon_supabase, "");
    EXPECT_TRUE(c.cles_gemini.empty());
}

}  // namespace
