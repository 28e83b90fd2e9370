/*
 * Saves, reloads and deletes a session through real files in a temporary folder, and checks both
 * what the vault returns and the bytes it leaves on disk. The fixture hands out vaults that share
 * one path and one recording console, so a test can write with one key and read with another. Its
 * helpers bypass the vault to decrypt the current form or to forge the older one. The last tests
 * cover where the file lives and which key material is chosen.
 */
#include "coffre_session/coffre.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/crypto/coffre.hpp"
#include "commun/crypto/sha256.hpp"
#include "commun/crypto/xor_repete.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/doubles/environnement_fictif.hpp"

namespace coffre_session {
namespace {

namespace fs = std::filesystem;
namespace crypto = commun::crypto;

// The machine hash must be the same in coffre(), clair() and ecrire_ancienne_forme(), because all
// three derive or check keys from it.
constexpr const char* hash_poste = "HWID-0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

// A missing file reads as an empty string, not as an error. Binary mode keeps Windows from
// translating line endings inside encrypted bytes.
std::string lire_fichier(const fs::path& chemin) {
    std::ifstream flux(chemin, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(flux), {});
}

void ecrire_fichier(const fs::path& chemin, std::string_view octets) {
    std::ofstream(chemin, std::ios::binary) << octets;
}

class Coffre : public ::testing::Test {
protected:
    // Builds a new vault on the same file at each call, so a reload through a second one depends
    // on the disk alone. The lambda holds its own copy of the hash, which outlives the parameter.
    CoffreSession coffre(std::string materiel = "materiel-essai", std::string hash = hash_poste) {
        return CoffreSession(chemin_, std::move(materiel), [hash] { return hash; }, console_);
    }

    // The plaintext of the current form, decrypted as any reader would.
    std::string clair(std::string_view materiel = "materiel-essai") {
        // Any result other than CoffreLu becomes "<illisible>", so a wrong key or a bad file shows
        // up as a text mismatch in the test.
        auto lu = crypto::charger_coffre(chemin_, {crypto::deriver_cle_coffre(materiel, hash_poste), std::nullopt});
        const auto* c = std::get_if<crypto::CoffreLu>(&lu);
        return c ? std::string(c->clair.begin(), c->clair.end()) : std::string("<illisible>");
    }

    // A file in the older form: the plaintext XORed with SHA-256(built-in material || machine hash).
    void ecrire_ancienne_forme(std::string_view texte) {
        // The key uses the built-in material, not the "materiel-essai" that coffre() passes by
        // default, so this form must be readable whatever material the vault was given. The digest
        // has 32 bytes and repeats: byte 32 of the text meets key byte 0 again.
        const auto cle = crypto::sha256(std::string(materiel_cle_session_par_defaut) + hash_poste);
        const crypto::VueOctets octets(reinterpret_cast<const std::uint8_t*>(texte.data()), texte.size());
        const auto chiffre = crypto::xor_repete(octets, cle);
        ecrire_fichier(chemin_, std::string(chiffre.begin(), chiffre.end()));
    }

    // Must stay above chemin_, whose initialiser uses it.
    banc_essai::DossierTemporaire dossier_;
    fs::path chemin_ = dossier_.racine() / ".kavor_session.vault";
    console::ConsoleMemoire console_;
};

// Its 0600 mode is checked in posix/ (Windows has no such modes).
TEST_F(Coffre, AllerRetourChiffre) {
    auto c = coffre();
    // With no file yet, loading gives no session, creates nothing and, as the last check of this
    // test shows, prints nothing.
    EXPECT_FALSE(c.charger_session());
    EXPECT_FALSE(fs::exists(chemin_));

    const SessionUtilisateur session{"u-1", "moi@exemple.fr", "jeton-acces", "jeton-renouv"};
    ASSERT_TRUE(c.sauvegarder_session(session));
    EXPECT_EQ(c.charger_session(), session);
    const std::string octets = lire_fichier(chemin_);
    EXPECT_TRUE(octets.starts_with(crypto::magie_coffre));
    EXPECT_EQ(octets.find("jeton-acces"), std::string::npos);
    // Compared as exact text, so the order of the keys and the lack of spaces are part of what is
    // checked.
    EXPECT_EQ(clair(), R"({"user_id":"u-1","email":"moi@exemple.fr","access_token":"jeton-acces","refresh_token":"jeton-renouv"})");

    // An empty user_id is kept as "", while an absent refresh token is written as null and comes
    // back as nullopt.
    ASSERT_TRUE(c.sauvegarder_session({"", "moi@exemple.fr", "a", std::nullopt}));
    EXPECT_EQ(clair(), R"({"user_id":"","email":"moi@exemple.fr","access_token":"a","refresh_token":null})");
    EXPECT_EQ(c.charger_session(), (SessionUtilisateur{"", "moi@exemple.fr", "a", std::nullopt}));
    EXPECT_TRUE(console_.lignes().empty());
}

TEST_F(Coffre, AncienneFormeLuePuisReecriteDansLaFormeActuelle) {
    // No user_id and one unknown key: the first loads as an empty string, the second is ignored.
    ecrire_ancienne_forme(R"({"email":"ancien@exemple.fr","access_token":"a","refresh_token":null,"autre":1})");
    auto c = coffre();
    const auto session = c.charger_session();
    ASSERT_TRUE(session);
    EXPECT_EQ(*session, (SessionUtilisateur{"", "ancien@exemple.fr", "a", std::nullopt}));
    ASSERT_TRUE(c.sauvegarder_session(*session));
    EXPECT_TRUE(lire_fichier(chemin_).starts_with(crypto::magie_coffre));
    EXPECT_EQ(c.charger_session(), session);
}

TEST_F(Coffre, FichierIllisibleMisDeCoteJamaisEcrase) {
    struct Cas {
        const char* nom;
        std::function<void()> preparer;
        std::function<CoffreSession()> coffre;
    };
    // The preparers run in the loop, not while this table is built, and all of them write to the
    // same path. A duplicated key makes the file unreadable even though access_token is there; the
    // truncated header is the magic followed by a single byte.
    const Cas cas[] = {
        {"autre poste", [&] { ASSERT_TRUE(coffre("materiel-essai", "HWID-AUTRE").sauvegarder_session({"u", "e", "a", {}})); },
         [&] { return coffre(); }},
        {"autre matériel de clé", [&] { ASSERT_TRUE(coffre("autre").sauvegarder_session({"u", "e", "a", {}})); },
         [&] { return coffre(); }},
        {"ancienne forme sans access_token", [&] { ecrire_ancienne_forme(R"({"email":"e"})"); }, [&] { return coffre(); }},
        {"ancienne forme avec une clé en double",
         [&] { ecrire_ancienne_forme(R"({"email":"e","access_token":"a","email":"f"})"); }, [&] { return coffre(); }},
        {"en-tête tronqué", [&] { ecrire_fichier(chemin_, std::string(crypto::magie_coffre) + "\x01"); },
         [&] { return coffre(); }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        c.preparer();
        // Taken before loading, because loading moves the file away.
        const std::string avant = lire_fichier(chemin_);
        // The console accumulates lines, so without this the count of one error below would fail
        // from the second case on.
        console_.effacer();
        EXPECT_FALSE(c.coffre().charger_session());
        EXPECT_FALSE(fs::exists(chemin_));
        const fs::path mis_de_cote =
            commun::fichiers::chemin_utf8(commun::fichiers::texte_chemin(chemin_) + ".illisible");
        ASSERT_TRUE(fs::exists(mis_de_cote));
        EXPECT_EQ(lire_fichier(mis_de_cote), avant);
        ASSERT_EQ(console_.lignes_erreur().size(), 1u);
        EXPECT_TRUE(console_.lignes_erreur()[0].starts_with("⚠️ [Session] Coffre de session illisible"));
        EXPECT_NE(console_.lignes_erreur()[0].find(commun::fichiers::texte_chemin(mis_de_cote)), std::string::npos);
        // Left in place, this file could satisfy the existence check of the next case even if
        // nothing had been set aside.
        fs::remove(mis_de_cote);
    }
}

TEST_F(Coffre, Suppression) {
    auto c = coffre();
    // Deleting a vault that does not exist counts as success.
    EXPECT_TRUE(c.supprimer_session());
    ASSERT_TRUE(c.sauvegarder_session({"u", "e", "a", {}}));
    EXPECT_TRUE(c.supprimer_session());
    EXPECT_FALSE(fs::exists(chemin_));
    EXPECT_FALSE(c.charger_session());

    // A path that cannot be removed (a folder with something in it) is a failure, not a success.
    fs::create_directories(chemin_ / "dedans");
    const auto echec = c.supprimer_session();
    ASSERT_FALSE(echec);
    // Checks the start of the message alone; the reason after the colon is left open.
    EXPECT_TRUE(echec.error().starts_with("Impossible de supprimer " + commun::fichiers::texte_chemin(chemin_) + " : "))
        << echec.error();
    EXPECT_TRUE(fs::exists(chemin_));
}

TEST(CheminCoffreSession, DansLeDossierKavor) {
    banc_essai::DossierTemporaire dossier;
    const plateforme::EnvironnementFictif env{{"APPDATA", commun::fichiers::texte_chemin(dossier.roaming())}};
    EXPECT_EQ(chemin_coffre_session(env), dossier.roaming() / "KAVOR" / ".kavor_session.vault");
    // Asking for the path also creates its folder, so a first save has somewhere to write.
    EXPECT_TRUE(fs::is_directory(dossier.roaming() / "KAVOR"));
}

TEST(MaterielCleSession, ReglageSinonValeurIntegree) {
    EXPECT_EQ(materiel_cle_session(plateforme::EnvironnementFictif{{"KAVOR_CLE_SESSION", "ma-cle"}}), "ma-cle");
    // A variable set to nothing counts as unset and falls back to the built-in value, so the key
    // is never derived from empty material here.
    EXPECT_EQ(materiel_cle_session(plateforme::EnvironnementFictif{{"KAVOR_CLE_SESSION", ""}}),
              materiel_cle_session_par_defaut);
    EXPECT_EQ(materiel_cle_session(plateforme::EnvironnementFictif{}), materiel_cle_session_par_defaut);
}

}  // namespace
}  // namespace coffre_session
