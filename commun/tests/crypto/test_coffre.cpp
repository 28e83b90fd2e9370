// The vault file format: current form round trips, older XOR form read then rewritten, damaged files
// set aside and never overwritten, load-modify-save under the path lock (mode 0600: posix/).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/crypto/aes_gcm.hpp"
#include "commun/crypto/coffre.hpp"
#include "commun/crypto/sha256.hpp"
#include "commun/crypto/xor_repete.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/fichiers/verrou_chemin.hpp"
#include "commun/tests/crypto/erreurs_attendues.hpp"

namespace cr = commun::crypto;
namespace fs = std::filesystem;

namespace {

// Stands in for a machine hash; the derivation takes it as plain text, prefix included, and does
// not decode it.
constexpr std::string_view hash_machine = "HWID-0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
constexpr std::string_view materiel = "MATERIEL_DE_CLE_DE_TEST";
constexpr std::string_view ancien_texte = "ANCIEN_TEXTE_DE_CLE_FIXE";

// Reads raw bytes. Binary mode keeps Windows from translating line ends, which would alter
// ciphertext. A file that cannot be opened gives an empty result, not an error.
cr::Octets lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Replaces the whole content, so a shorter text leaves no tail of an earlier file.
void ecrire(const fs::path& p, const cr::Octets& o) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(o.data()), static_cast<std::streamsize>(o.size()));
}

// Sorted because directory iteration has no specified order; the tests compare the result with
// exact lists.
std::vector<std::string> noms_dans(const fs::path& dossier) {
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(dossier))
        noms.push_back(commun::fichiers::texte_chemin(e.path().filename()));
    std::sort(noms.begin(), noms.end());
    return noms;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary folder,
// path and keys, and may change `cles` freely.
class Coffre : public ::testing::Test {
protected:
    banc_essai::DossierTemporaire tmp;
    // Must stay declared after `tmp`: members are initialised in declaration order and this one
    // calls it.
    fs::path chemin = tmp.roaming() / ".kavor_memoire.vault";
    // First the current key, then the optional older one. Both mix in the same machine hash and
    // differ only by their leading text.
    cr::ClesCoffre cles{cr::deriver_cle_coffre(materiel, hash_machine),
                        cr::deriver_cle_coffre(ancien_texte, hash_machine)};
    const std::string json = R"({"nom_createur":"Teodric","faits_memorises":["aime le café"]})";

    // Loads a vault expected to be readable. Any other outcome is recorded as a failure, with the
    // reason if there is one, and an empty value is returned: ASSERT macros cannot be used in a
    // function that returns a value.
    cr::CoffreLu lu() {
        auto r = cr::charger_coffre(chemin, cles);
        if (auto* i = std::get_if<cr::CoffreIllisible>(&r)) ADD_FAILURE() << i->raison;
        EXPECT_TRUE(std::holds_alternative<cr::CoffreLu>(r));
        return std::holds_alternative<cr::CoffreLu>(r) ? std::get<cr::CoffreLu>(r) : cr::CoffreLu{};
    }
    // Counterpart of `lu` for damaged vaults. Loading moves the bad file away, so a second call on
    // the same file would no longer find it at `chemin`.
    cr::CoffreIllisible illisible() {
        auto r = cr::charger_coffre(chemin, cles);
        EXPECT_TRUE(std::holds_alternative<cr::CoffreIllisible>(r));
        return std::holds_alternative<cr::CoffreIllisible>(r) ? std::get<cr::CoffreIllisible>(r)
                                                              : cr::CoffreIllisible{};
    }
};

}  // namespace

// Absence is an outcome of its own, not an unreadable vault, and loading must leave no file behind
// in the folder.
TEST_F(Coffre, AbsentNeCreeRien) {
    EXPECT_TRUE(std::holds_alternative<cr::CoffreAbsent>(cr::charger_coffre(chemin, cles)));
    EXPECT_TRUE(noms_dans(tmp.roaming()).empty());
}

// Pins the derivation: plain concatenation, material first, no separator. Changing it would make
// vaults already written unreadable.
TEST_F(Coffre, LaCleEstLeSha256DuMaterielSuiviDuHash) {
    EXPECT_EQ(cr::deriver_cle_coffre(materiel, hash_machine), cr::sha256(std::string(materiel) + std::string(hash_machine)));
}

// Decrypts the file by hand rather than through `charger_coffre`, so a format change made alike in
// saving and loading still fails here.
TEST_F(Coffre, FormeActuelleDechiffrableAvecUneCleDeriveeParLeTest) {
    ASSERT_TRUE(cr::sauvegarder_coffre(chemin, cles.actuelle, cr::vue_octets(json)));
    EXPECT_EQ(noms_dans(tmp.roaming()), std::vector<std::string>{".kavor_memoire.vault"});

    // Layout: "KAVORCOF", version 1, 12-byte nonce, ciphertext, 16-byte tag; header authenticated.
    const auto contenu = lire(chemin);
    // GCM ciphertext is as long as its plaintext, so the overhead is a fixed 37 bytes. An ASSERT,
    // since the offsets below rely on this size.
    ASSERT_EQ(contenu.size(), 9 + 12 + json.size() + 16);
    EXPECT_EQ(std::string(contenu.begin(), contenu.begin() + 8), "KAVORCOF");
    EXPECT_EQ(contenu[8], 1);
    cr::NonceGcm nonce{};
    cr::EtiquetteGcm etiquette{};
    std::copy_n(contenu.begin() + 9, 12, nonce.begin());
    std::copy_n(contenu.end() - 16, 16, etiquette.begin());
    // The ciphertext starts at 21, after the 9-byte header and the 12-byte nonce, and stops before
    // the tag.
    const cr::Octets chiffre(contenu.begin() + 21, contenu.end() - 16);
    const auto cle = cr::sha256(std::string(materiel) + std::string(hash_machine));
    // The 9 header bytes go in as associated data: they stay readable, but changing one
    // invalidates the tag.
    auto clair = cr::dechiffrer_aes256_gcm(cle, nonce, chiffre, etiquette, cr::VueOctets(contenu).first(9));
    ASSERT_TRUE(clair) << clair.error();
    EXPECT_EQ(cr::vue_texte(*clair), json);

    const auto relu = lu();
    EXPECT_EQ(cr::vue_texte(relu.clair), json);
    EXPECT_FALSE(relu.ancienne_forme);
}

// Key and plaintext are the same both times, so only the nonce (bytes 9 to 20) can make the files
// differ. GCM loses its guarantees when a nonce is reused under one key.
TEST_F(Coffre, ChaqueSauvegardePrendUnNouveauNonce) {
    ASSERT_TRUE(cr::sauvegarder_coffre(chemin, cles.actuelle, cr::vue_octets(json)));
    const auto premier = lire(chemin);
    ASSERT_TRUE(cr::sauvegarder_coffre(chemin, cles.actuelle, cr::vue_octets(json)));
    const auto second = lire(chemin);
    EXPECT_NE(cr::Octets(premier.begin() + 9, premier.begin() + 21), cr::Octets(second.begin() + 9, second.begin() + 21));
    EXPECT_EQ(cr::vue_texte(lu().clair), json);
}

TEST_F(Coffre, AncienneFormeLuePuisReecriteDansLaNouvelle) {
    // The older form is the bare XOR of the text, with no header.
    ecrire(chemin, cr::xor_repete(cr::vue_octets(json), cr::sha256(std::string(ancien_texte) + std::string(hash_machine))));
    auto ancien = lu();
    EXPECT_TRUE(ancien.ancienne_forme);
    EXPECT_EQ(cr::vue_texte(ancien.clair), json);

    // Saving takes only the current key, so it writes the new form whatever form was read.
    ASSERT_TRUE(cr::sauvegarder_coffre(chemin, cles.actuelle, ancien.clair));
    // The vector returned by `lire` lives until the comparison is done, so the view into it stays
    // valid.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(lire(chemin).data()), 8), "KAVORCOF");
    auto nouveau = lu();
    EXPECT_FALSE(nouveau.ancienne_forme);
    EXPECT_EQ(cr::vue_texte(nouveau.clair), json);
}

TEST_F(Coffre, AncienneFormeSansAncienneCleEstMiseDeCote) {
    // Built before `reset()` below: dereferencing the emptied optional would be undefined.
    const auto octets = cr::xor_repete(cr::vue_octets(json), *cles.ancienne);
    ecrire(chemin, octets);
    cles.ancienne.reset();
    const auto i = illisible();
    ASSERT_TRUE(i.mis_de_cote);
    EXPECT_EQ(lire(*i.mis_de_cote), octets);
}

TEST_F(Coffre, FichiersEndommagesMisDeCoteSansRienPerdre) {
    ASSERT_TRUE(cr::sauvegarder_coffre(chemin, cles.actuelle, cr::vue_octets(json)));
    const auto bon = lire(chemin);
    // Flips one bit in a copy; `bon` stays intact for the other cases.
    auto modifie = [&](std::size_t position) {
        auto o = bon;
        o[position] ^= 0x01;
        return o;
    };
    struct Cas {
        std::string nom;
        cr::Octets contenu;
        cr::ClesCoffre cles;
    };
    // Only the current key changes, as if the vault had been copied to another machine.
    auto autre_machine = cles;
    autre_machine.actuelle = cr::deriver_cle_coffre(materiel, "HWID-AUTRE");
    // Each case keeps the first 8 bytes, so none may fall back to the older XOR form although the
    // older key is supplied. Ciphertext starts at 21, hence 25 is inside it; 10 is the second
    // nonce byte; 30 bytes is below the 37-byte minimum.
    const std::vector<Cas> cas = {
        {"octet du chiffré", modifie(25), cles},
        {"octet de l'étiquette", modifie(bon.size() - 1), cles},
        {"octet du nonce", modifie(10), cles},
        {"version", modifie(8), cles},
        {"tronqué", cr::Octets(bon.begin(), bon.begin() + 30), cles},
        {"en-tête seul", cr::Octets(bon.begin(), bon.begin() + 9), cles},
        {"autre machine", bon, autre_machine},
    };
    // Counts the files set aside so far. They stay in the folder, so the expected name depends on
    // the order of the cases: the first has no number, the second is
    // `.kavor_memoire.vault.2.illisible`.
    int n = 0;
    for (const auto& c : cas) {
        ecrire(chemin, c.contenu);
        auto r = cr::charger_coffre(chemin, c.cles);
        ASSERT_TRUE(std::holds_alternative<cr::CoffreIllisible>(r)) << c.nom;
        const auto& i = std::get<cr::CoffreIllisible>(r);
        EXPECT_FALSE(i.raison.empty()) << c.nom;
        ++n;
        const auto attendu = n == 1 ? ".kavor_memoire.vault.illisible"
                                    : ".kavor_memoire.vault." + std::to_string(n) + ".illisible";
        ASSERT_TRUE(i.mis_de_cote) << c.nom << " : " << i.raison;
        EXPECT_EQ(*i.mis_de_cote, tmp.roaming() / attendu) << c.nom;
        EXPECT_EQ(lire(*i.mis_de_cote), c.contenu) << c.nom;
        EXPECT_FALSE(fs::exists(chemin)) << c.nom;
    }
    // One file per case and nothing else: no earlier copy was overwritten.
    EXPECT_EQ(noms_dans(tmp.roaming()).size(), cas.size());
}

// A folder cannot be read as a vault; it is moved whole, which frees the path.
TEST_F(Coffre, UnDossierALaPlaceDuFichierEstMisDeCote) {
    fs::create_directory(chemin);
    const auto i = illisible();
    EXPECT_EQ(i.mis_de_cote, tmp.roaming() / ".kavor_memoire.vault.illisible");
    EXPECT_FALSE(fs::exists(chemin));
}

TEST_F(Coffre, MiseDeCoteDemandeeParLAppelant) {
    // The older form has no tag, so bytes that are not JSON still load as a valid vault. Only the
    // caller, when parsing, can notice and ask for the file to be set aside.
    ecrire(chemin, cr::xor_repete(cr::vue_octets("pas du JSON"), *cles.ancienne));
    ASSERT_TRUE(lu().ancienne_forme);
    auto cible = cr::mettre_de_cote_coffre(chemin);
    ASSERT_TRUE(cible) << cible.error();
    EXPECT_EQ(*cible, tmp.roaming() / ".kavor_memoire.vault.illisible");
    EXPECT_TRUE(std::holds_alternative<cr::CoffreAbsent>(cr::charger_coffre(chemin, cles)));
}

TEST_F(Coffre, SauvegardeDansUnDossierAbsentEchoueEnNommantLeChemin) {
    // `absent` is never created, and saving must not create it.
    const auto ailleurs = tmp.racine() / "absent" / "coffre.vault";
    auto r = cr::sauvegarder_coffre(ailleurs, cles.actuelle, cr::vue_octets(json));
    ASSERT_FALSE(r);
    // The message must carry both the path and the system's code.
    EXPECT_NE(r.error().find(commun::fichiers::texte_chemin(tmp.racine() / "absent")), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(erreur_dossier_absent), std::string::npos) << r.error();
}

// 8 threads add 1 ten times each, so the vault must end at 80. Without the lock, two threads could
// both read 5 and both write 6, losing one update.
TEST_F(Coffre, ChargerModifierSauvegarderSousLeVerrouNePerdAucuneMiseAJour) {
    ASSERT_TRUE(cr::sauvegarder_coffre(chemin, cles.actuelle, cr::vue_octets("0")));
    constexpr int fils = 8, tours = 10;
    std::vector<std::thread> travailleurs;
    for (int f = 0; f < fils; ++f) {
        travailleurs.emplace_back([&] {
            for (int t = 0; t < tours; ++t) {
                // Held until the end of the iteration, so it covers the load and the save
                // together; locking each alone would not be enough.
                auto garde = commun::fichiers::verrouiller_chemin(chemin);
                auto r = cr::charger_coffre(chemin, cles);
                const auto valeur = std::stoi(std::string(cr::vue_texte(std::get<cr::CoffreLu>(r).clair)));
                // A failed ASSERT leaves only this thread's lambda; the final total then falls
                // short.
                ASSERT_TRUE(cr::sauvegarder_coffre(chemin, cles.actuelle, cr::vue_octets(std::to_string(valeur + 1))));
            }
        });
    }
    for (auto& t : travailleurs) t.join();
    EXPECT_EQ(cr::vue_texte(lu().clair), std::to_string(fils * tours));
    // Neither the lock nor the repeated saves may leave another file beside the vault.
    EXPECT_EQ(noms_dans(tmp.roaming()), std::vector<std::string>{".kavor_memoire.vault"});
}
