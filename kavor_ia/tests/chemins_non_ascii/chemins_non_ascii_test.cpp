// Both vaults under a user folder with a non-ASCII name (C:\Users\Léa\AppData\Roaming\KAVOR): found from
// the environment's text, written and read back there, and shown by that same name when set aside.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "cerveau_vocal/memoire_chiffree.hpp"
#include "coffre_session/coffre.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "console/console.hpp"
#include "plateforme/doubles/environnement_fictif.hpp"

namespace {

namespace fs = std::filesystem;
using commun::fichiers::chemin_utf8;
using commun::fichiers::texte_chemin;

// Names go through texte_chemin so that they compare with the text literals in the tests. A folder
// that cannot be opened gives an empty set instead of an exception, and the comparison then fails
// with a readable message.
std::set<std::string> noms(const fs::path& dossier) {
    std::set<std::string> n;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dossier, ec)) n.insert(texte_chemin(e.path().filename()));
    return n;
}

// Member order matters: lea, roaming, kavor and env are built from members declared above them, so
// temp must stay first.
class VaultsNonAscii : public ::testing::Test {
protected:
    // Stops at Roaming: KAVOR is left for the code under test to create.
    VaultsNonAscii() { fs::create_directories(roaming); }

    banc_essai::DossierTemporaire temp;
    // On Windows a narrow string given straight to fs::path is read in the active code page, which
    // can turn the two UTF-8 bytes of é into other characters.
    const fs::path lea = temp.racine() / chemin_utf8("Léa");
    const fs::path roaming = lea / chemin_utf8("AppData_é") / "Roaming";
    const fs::path kavor = roaming / "KAVOR";
    // Local application data is given too: a corrupted roaming text would fall over to it unseen.
    const plateforme::EnvironnementFictif env{{"APPDATA", texte_chemin(roaming)},
                                              {"LOCALAPPDATA", texte_chemin(temp.local())}};
    console::ConsoleMemoire console;
};

TEST_F(VaultsNonAscii, LesDeuxCoffresSontDansLeDossierKavorDeLUtilisateur) {
    EXPECT_EQ(cerveau_vocal::dossier_kavor(env), kavor);
    const fs::path chemin_session = coffre_session::chemin_coffre_session(env);
    EXPECT_EQ(chemin_session, kavor / ".kavor_session.vault");
    EXPECT_TRUE(noms(lea).contains("AppData_é"));

    coffre_session::CoffreSession session(chemin_session, "materiel", [] { return std::string("HWID"); }, console);
    const coffre_session::SessionUtilisateur utilisateur{"u", "léa@exemple.fr", "jeton", std::nullopt};
    ASSERT_TRUE(session.sauvegarder_session(utilisateur));
    EXPECT_EQ(session.charger_session(), utilisateur);

    cerveau_vocal::CoffreMemoire memoire(cerveau_vocal::dossier_kavor(env) / ".kavor_memoire.vault", "materiel",
                                         "HWID", console);
    cerveau_vocal::MemoireCompagnon m;
    m.interlocuteur = "Léa";
    ASSERT_TRUE(memoire.sauvegarder_memoire(m));
    EXPECT_EQ(memoire.charger_memoire().interlocuteur, "Léa");
    // An exact set, so a leftover working file or a second, misnamed vault would fail here too.
    EXPECT_EQ(noms(kavor), (std::set<std::string>{".kavor_memoire.vault", ".kavor_session.vault"}));
}

TEST_F(VaultsNonAscii, UnCoffreIllisibleEstMisDeCoteEtNommeTelQuel) {
    const fs::path chemin_session = coffre_session::chemin_coffre_session(env);
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the vault reads them. The KAVOR folder must already exist by now, since ofstream creates no
    // folders.
    std::ofstream(chemin_session, std::ios::binary) << "pas un coffre";
    coffre_session::CoffreSession session(chemin_session, "materiel", [] { return std::string("HWID"); }, console);
    EXPECT_FALSE(session.charger_session());
    EXPECT_EQ(noms(kavor), (std::set<std::string>{".kavor_session.vault.illisible"}));
    ASSERT_EQ(console.lignes_erreur().size(), 1u);
    const std::string attendu = texte_chemin(kavor / ".kavor_session.vault.illisible");
    // Guards the expected text itself: if the accent were lost in both texts, the comparison below
    // would still pass.
    EXPECT_NE(attendu.find("Léa"), std::string::npos);
    EXPECT_TRUE(console.lignes_erreur()[0].ends_with(attendu)) << console.lignes_erreur()[0];
}

}  // namespace
