/*
 * Exercises the encrypted memory vault from outside: the tests write or read the raw file, decrypt
 * it with their own AES-256-GCM routine and compare the result with what CoffreMemoire returns.
 * The helpers repeat the vault's key derivation and file layout, so a change to either, or to the
 * JSON text, shows up here. Data goes to the file through memoriser or sauvegarder_memoire and
 * comes back through charger_memoire, which also filters facts and sets unreadable files aside.
 * The later tests cover the tool answers built on the vault, the profile text, the persona, the
 * data folder and the key material setting.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "cerveau_vocal/memoire_chiffree.hpp"
#include "cerveau_vocal/persona_kavor.hpp"
#include "commun/crypto/sha256.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/doubles/environnement_fictif.hpp"

namespace {

using namespace cerveau_vocal;
namespace fs = std::filesystem;

constexpr std::string_view hash_machine = "HWID-0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
constexpr std::string_view materiel = "MATERIEL_DE_TEST";

std::string lire_fichier(const fs::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void ecrire_fichier(const fs::path& chemin, std::string_view octets) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a vault reads it.
    std::ofstream(chemin, std::ios::binary).write(octets.data(), static_cast<std::streamsize>(octets.size()));
}

// The key is the SHA-256 of the key material followed directly by the machine hash, with no
// separator. The order matters: swapping the two parts gives another key, and existing vaults
// would no longer open.
std::array<unsigned char, 32> cle_de(std::string_view materiel_cle) {
    const auto d = commun::crypto::sha256(std::string(materiel_cle) + std::string(hash_machine));
    std::array<unsigned char, 32> cle{};
    std::copy(d.begin(), d.end(), cle.begin());
    return cle;
}

// Opens a vault file on our own: "KAVORCOF" 0x01 | nonce 12 | ciphertext | tag 16, header as AAD.
std::optional<std::string> dechiffrer(const std::string& fichier, std::string_view materiel_cle) {
    // The smallest accepted file has 9 + 12 + 16 = 37 bytes, which leaves an empty ciphertext.
    // Checking the size first keeps longueur from going negative and the pointer offsets below
    // inside the buffer.
    if (fichier.size() < 9 + 12 + 16 || fichier.compare(0, 9, std::string("KAVORCOF\x01", 9)) != 0) return std::nullopt;
    const auto cle = cle_de(materiel_cle);
    const auto* octets = reinterpret_cast<const unsigned char*>(fichier.data());
    const int longueur = static_cast<int>(fichier.size() - 9 - 12 - 16);
    std::string clair(static_cast<std::size_t>(longueur), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // The order is fixed by OpenSSL: choose the cipher, set the nonce length, then give key and
    // nonce, feed the header as authenticated data with a null output, decrypt from offset 9 + 12
    // = 21, and set the tag before the final call. That last call fails when the key, header,
    // nonce, ciphertext or tag does not match, so a wrong key ends as nullopt and not as garbled
    // text.
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx, nullptr, nullptr, cle.data(), octets + 9) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &n, octets, 9) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(clair.data()), &n, octets + 21, longueur) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(octets + 21 + longueur)) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(clair.data()) + n, &n) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return clair;
}

// Builds the older vault form, JSON XORed with a 32-byte key that repeats, so byte 32 meets cle[0]
// again. XOR undoes itself, hence one function would serve both directions. The key comes from the
// default material, not from the one the fixture uses, so a vault opened with other material must
// still try the default for this form.
std::string xor_ancien(std::string texte) {
    const auto cle = cle_de(materiel_cle_memoire_par_defaut);
    for (std::size_t i = 0; i < texte.size(); ++i) texte[i] = static_cast<char>(texte[i] ^ cle[i % 32]);
    return texte;
}

// The profile of an untouched memory, compared byte for byte, including the leading and the final
// newline. There is no personality line, because that line appears when a personality is known.
const std::string profil_neuf =
    "\n"
    "[MÉMOIRE VIVANTE & DYNAMIQUE DE KAVOR] :\n"
    "- Créateur et développeur de KAVOR : Teodric\n"
    "- Prénom de l'interlocuteur : Inconnu pour l'instant (approche naturelle en 2 temps : échange d'abord "
    "chaleureusement, puis au 2ème tour de parole demande son prénom ou s'il s'agit de ton créateur Teodric)\n"
    "- Faits réels, passions et préférences mémorisés : Aucun fait personnel mémorisé pour le moment (mémoire neuve : "
    "apprends à le connaître avec bienveillance et curiosité)\n"
    "- Dernière session : Première rencontre (Sujet : Aucun échange précédent)\n"
    "-> RÈGLE D'OR : Utilise cette mémoire avec naturel et complicité. Dès que l'utilisateur partage son prénom, ses "
    "goûts, ses passions (sport, musique, projets, vie) ou une information personnelle, appelle discrètement ton outil "
    "`memoriser_information` en arrière-plan sans interrompre ta voix !\n";

// The exact text stored for a new memory: fields in this fixed order, null for an absent optional
// and an empty array for no facts. Comparing text and not parsed values also pins the order and
// the absence of spaces.
const std::string json_neuf =
    R"({"nom_createur":"Teodric","interlocuteur":null,"personnalite_detectee":null,"faits_memorises":[],"derniere_session_date":null,"derniere_discussion_resume":null})";

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// folder, no vault file and an empty console.
class CoffreMemoireTest : public ::testing::Test {
protected:
    fs::path chemin() const { return dossier.racine() / ".kavor_memoire.vault"; }
    fs::path illisible() const { return dossier.racine() / ".kavor_memoire.vault.illisible"; }
    // Each call returns a separate vault object on the same path, which lets a test act like
    // several users of one file.
    CoffreMemoire coffre() { return CoffreMemoire(chemin(), std::string(materiel), std::string(hash_machine), console); }

    banc_essai::DossierTemporaire dossier;
    console::ConsoleMemoire console;
};

// Asking for the system instruction is enough to create the file: nothing is saved explicitly, yet
// a vault with the default memory exists afterwards and nothing is printed.
TEST_F(CoffreMemoireTest, PremiereInstructionCreeLeCoffre) {
    auto c = coffre();
    EXPECT_EQ(c.instruction_systeme(), std::string(persona_kavor()) + "\n\n" + profil_neuf);
    const std::string fichier = lire_fichier(chemin());
    EXPECT_EQ(dechiffrer(fichier, materiel), json_neuf);
    EXPECT_EQ(c.charger_memoire(), MemoireCompagnon{});
    EXPECT_TRUE(console.lignes().empty());
}

TEST_F(CoffreMemoireTest, VingtSixFaitsAvecDoublonsEtBlancs) {
    auto c = coffre();
    std::vector<std::string> attendus;
    for (int k = 1; k <= 26; ++k) {
        const std::string fait = "fait " + std::to_string(k);
        // Surrounding blanks, the no-break space included, are trimmed before the fact is stored,
        // which is why the bare text on the next call counts as a duplicate.
        EXPECT_EQ(c.memoriser(CoffreMemoire::Information::fait, " \t" + fait + "\u00a0\n").etat, Memorisation::enregistree);
        EXPECT_EQ(c.memoriser(CoffreMemoire::Information::fait, fait).etat, Memorisation::deja_presente);
        // The list holds at most 25 facts, and the 26th pushes out the oldest, so \"fait 1\" is
        // not expected back.
        if (k > 1) attendus.push_back(fait);
    }
    EXPECT_EQ(c.memoriser(CoffreMemoire::Information::fait, "   ").etat, Memorisation::valeur_vide);
    const MemoireCompagnon relue = c.charger_memoire();
    EXPECT_EQ(relue.faits_memorises, attendus);
    EXPECT_EQ(relue.faits_memorises.size(), 25u);
    const auto clair = dechiffrer(lire_fichier(chemin()), materiel);
    ASSERT_TRUE(clair);
    // Looks at the decrypted file itself, to show that the limit was applied before writing and
    // not merely on reading.
    EXPECT_NE(clair->find(R"("faits_memorises":["fait 2","fait 3",)"), std::string::npos) << *clair;
}

TEST_F(CoffreMemoireTest, AncienneFormeXorLueEtReecrite) {
    // A file in the older form with two optional fields missing and one unknown field. The missing
    // ones read as absent, and the unknown one is ignored and disappears at the next save.
    ecrire_fichier(chemin(), xor_ancien(R"({"nom_createur":"Teodric","interlocuteur":"Léa","faits_memorises":["aime le jazz","utilise CapCut Desktop"],"champ_inconnu":1})"));
    auto c = coffre();
    const MemoireCompagnon lue = c.charger_memoire();
    EXPECT_EQ(lue.interlocuteur, "Léa");
    // The second fact is filtered out while loading, so a fact present in the file may be missing
    // from the result.
    EXPECT_EQ(lue.faits_memorises, std::vector<std::string>{"aime le jazz"});
    // Loading alone does not convert the file: without the current header, dechiffrer gives
    // nullopt. The next successful memoriser writes the current form, already without the filtered
    // fact.
    EXPECT_FALSE(dechiffrer(lire_fichier(chemin()), materiel)) << "réécrit seulement au prochain enregistrement";

    EXPECT_EQ(c.memoriser(CoffreMemoire::Information::personnalite, "Curieuse").etat, Memorisation::enregistree);
    EXPECT_EQ(dechiffrer(lire_fichier(chemin()), materiel),
              R"({"nom_createur":"Teodric","interlocuteur":"Léa","personnalite_detectee":"Curieuse","faits_memorises":["aime le jazz"],"derniere_session_date":null,"derniere_discussion_resume":null})");
    // An older file that can be read is replaced, not treated as unreadable, so no copy is set
    // aside.
    EXPECT_FALSE(fs::exists(illisible()));
}

// One unreadable file content. It is held as a function so that the bytes are made when the test
// runs and not while the cases are listed, since one case has to create a temporary vault.
struct CasIllisible {
    const char* nom;
    std::function<std::string()> contenu;
};

// GoogleTest finds this overload through the namespace of the type and shows the case name in its
// messages.
void PrintTo(const CasIllisible& cas, std::ostream* os) { *os << cas.nom; }

class CoffreIllisible : public CoffreMemoireTest, public ::testing::WithParamInterface<CasIllisible> {};

TEST_P(CoffreIllisible, EstMisDeCoteJamaisEcrase) {
    // Called once, so the bytes written and the bytes compared later are the same even if the
    // function gives a different result on each call.
    const std::string original = GetParam().contenu();
    ecrire_fichier(chemin(), original);
    auto c = coffre();
    EXPECT_EQ(c.charger_memoire(), MemoireCompagnon{});
    // The unreadable file is kept byte for byte under the new name before a default vault takes
    // its place, so its content can still be recovered by hand.
    EXPECT_EQ(lire_fichier(illisible()), original);
    EXPECT_EQ(dechiffrer(lire_fichier(chemin()), materiel), json_neuf) << "un coffre neuf prend sa place";
    const auto erreurs = console.lignes_erreur();
    // One problem gives one error line; the assertion also guards the indexing below.
    ASSERT_EQ(erreurs.size(), 1u);
    EXPECT_TRUE(erreurs[0].starts_with("⚠️ [Mémoire Kavor] Coffre mémoire illisible (")) << erreurs[0];
    EXPECT_NE(erreurs[0].find(commun::fichiers::texte_chemin(illisible())), std::string::npos) << erreurs[0];
}

// A valid vault of the current form, written under another key material.
std::string chiffre_par_un_autre(std::string_view materiel_cle) {
    // A separate folder and console keep this helper's vault away from the fixture under test. The
    // machine hash is the same for both, so the key material alone makes the file unreadable.
    banc_essai::DossierTemporaire ailleurs;
    console::ConsoleMemoire muette;
    CoffreMemoire autre(ailleurs.racine() / "v", std::string(materiel_cle), std::string(hash_machine), muette);
    auto memoire = commun::json::lire_texte<MemoireCompagnon>(R"({"nom_createur":"x"})");
    (void)autre.sauvegarder_memoire(*memoire);
    return lire_fichier(ailleurs.racine() / "v");
}

// Each case stops at a different point. The first string takes 11 bytes, ten characters plus the
// terminating zero. The second has the right header but 9 + 20 = 29 bytes, fewer than the minimum
// of 37. The third has the right layout but another key. The last two decode to JSON that is
// refused, one because nom_createur is missing and one because it is repeated.
INSTANTIATE_TEST_SUITE_P(
    Contenus, CoffreIllisible,
    ::testing::Values(
        CasIllisible{"octets_quelconques", [] { return std::string("\x01\x02garbage\xff", 11); }},
        CasIllisible{"forme_actuelle_tronquee", [] { return std::string("KAVORCOF\x01", 9) + std::string(20, 'x'); }},
        CasIllisible{"autre_cle", [] { return chiffre_par_un_autre("UNE_AUTRE_CLE"); }},
        CasIllisible{"xor_sans_nom_createur", [] { return xor_ancien(R"({"interlocuteur":"Marc"})"); }},
        CasIllisible{"xor_cle_double", [] { return xor_ancien(R"({"nom_createur":"a","nom_createur":"b"})"); }}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST_F(CoffreMemoireTest, NettoyageALaLecture) {
    auto c = coffre();
    MemoireCompagnon m;
    m.interlocuteur = "Teodric";
    // Both facts are of the kind removed on loading. Saving accepts them, so the effect seen below
    // comes from the read.
    m.faits_memorises = {"a suivi la stratégie sniper", "Créateur et unique développeur de tout le projet KAVOR"};
    ASSERT_TRUE(c.sauvegarder_memoire(m));
    const MemoireCompagnon lue = c.charger_memoire();
    EXPECT_TRUE(lue.faits_memorises.empty());
    // Once the filter leaves no fact, this name is cleared as well; the second half of the test
    // shows that one remaining fact is enough to keep it.
    EXPECT_EQ(lue.interlocuteur, std::nullopt);

    // The local object still has its name and both filtered facts, because loading returned a
    // separate value.
    m.faits_memorises.push_back("aime la voile");
    ASSERT_TRUE(c.sauvegarder_memoire(m));
    EXPECT_EQ(c.charger_memoire().interlocuteur, "Teodric") << "avec un fait, le prénom reste";
}

TEST_F(CoffreMemoireTest, FaitsAbsentsDonnentUneListeVide) {
    auto c = coffre();
    // Written after the vault object was made: the file is read when charger_memoire is called,
    // not at construction.
    ecrire_fichier(chemin(), xor_ancien(R"({"nom_createur":"Teodric","derniere_session_date":"2025-03-01"})"));
    const MemoireCompagnon lue = c.charger_memoire();
    EXPECT_TRUE(lue.faits_memorises.empty());
    EXPECT_EQ(lue.derniere_session_date, "2025-03-01");
}

TEST_F(CoffreMemoireTest, MisesAJourConcurrentesToutesGardees) {
    std::vector<std::thread> fils;
    for (int t = 0; t < 2; ++t) {
        fils.emplace_back([this, t] {
            // Each thread has its own vault object, so a lock inside one object would not be
            // enough. Every memoriser call reads, changes and rewrites the whole file, and two
            // overlapping calls would otherwise lose a fact.
            auto c = coffre();
            for (int k = 0; k < 10; ++k) c.memoriser(CoffreMemoire::Information::fait, "f" + std::to_string(t) + "-" + std::to_string(k));
        });
    }
    for (auto& f : fils) f.join();
    // 2 x 10 = 20 distinct facts stay below the limit of 25, so a smaller number means a lost
    // update and not an eviction.
    EXPECT_EQ(coffre().charger_memoire().faits_memorises.size(), 20u);
}

// ---- Tool answers -------------------------------------------------------------------------------

TEST_F(CoffreMemoireTest, ReponsesDeLOutilMemoire) {
    auto c = coffre();
    using commun::json::Valeur;
    // The answer and the console line repeat the value as received, with its spaces, while the
    // vault stores the trimmed name checked at the end.
    EXPECT_EQ(repondre_memoriser_information(c, Valeur{{"type_info", "prenom"}, {"valeur", " Marc "}}, console),
              "Information mémorisée avec succès dans le coffre chiffré :  Marc ");
    EXPECT_EQ(repondre_memoriser_information(c, Valeur{{"type_info", "personnalite"}, {"valeur", "Direct"}}, console),
              "Information mémorisée avec succès dans le coffre chiffré : Direct");
    EXPECT_EQ(repondre_memoriser_information(c, Valeur{{"type_info", "passion_ou_gout"}, {"valeur", "Aime le football"}}, console),
              "Information mémorisée avec succès dans le coffre chiffré : Aime le football");
    // Without type_info the call counts as fait_important. Duplicates are judged by the text and
    // not by the type, so the fact stored as passion_ou_gout is found again.
    EXPECT_EQ(repondre_memoriser_information(c, Valeur{{"valeur", "Aime le football"}}, console),
              "Cette information est déjà mémorisée dans le coffre chiffré : Aime le football");
    // Values that are not strings count as empty, and so do null arguments in the next call, so a
    // malformed call gets an answer and no exception.
    EXPECT_EQ(repondre_memoriser_information(c, Valeur{{"type_info", 3}, {"valeur", 4}}, console),
              "Rien n'a été mémorisé : la valeur à retenir est vide.");
    EXPECT_EQ(repondre_memoriser_information(c, Valeur(nullptr), console),
              "Rien n'a été mémorisé : la valeur à retenir est vide.");
    // Four lines for six calls: the duplicate is still announced on the console, while the two
    // empty values print nothing.
    EXPECT_EQ(console.lignes_sortie(), (std::vector<std::string>{
                                           "🧠 [Mémoire Kavor] Prénom retenu : ' Marc '",
                                           "🧠 [Mémoire Kavor] Personnalité détectée : 'Direct'",
                                           "🧠 [Mémoire Kavor] Information mémorisée : [passion_ou_gout] 'Aime le football'",
                                           "🧠 [Mémoire Kavor] Information mémorisée : [fait_important] 'Aime le football'",
                                       }));
    const MemoireCompagnon m = c.charger_memoire();
    EXPECT_EQ(m.interlocuteur, "Marc");
    EXPECT_EQ(m.personnalite_detectee, "Direct");
    EXPECT_EQ(m.faits_memorises, std::vector<std::string>{"Aime le football"});
}

TEST_F(CoffreMemoireTest, EchecDEnregistrementAnnonceCommeTel) {
    // A regular file stands where the vault needs a folder, so writing fails without relying on
    // permissions.
    ecrire_fichier(dossier.racine() / "fichier", "x");
    CoffreMemoire c(dossier.racine() / "fichier" / ".kavor_memoire.vault", std::string(materiel), std::string(hash_machine),
                    console);
    const std::string reponse =
        repondre_memoriser_information(c, commun::json::Valeur{{"type_info", "fait_important"}, {"valeur", "x"}}, console);
    EXPECT_TRUE(reponse.starts_with("Échec de la mémorisation dans le coffre chiffré : ")) << reponse;
    EXPECT_TRUE(console.lignes_sortie().empty());
    ASSERT_FALSE(console.lignes_erreur().empty());
    // Checks the last line, which leaves room for other errors reported earlier in the same call.
    EXPECT_TRUE(console.lignes_erreur().back().starts_with("❌ [Mémoire Kavor] Échec de l'enregistrement du coffre mémoire : "));
}

// ---- Profile ------------------------------------------------------------------------------------

TEST(ProfilMemoire, ValeursRenseignees) {
    MemoireCompagnon m;
    m.interlocuteur = "Léa";
    m.personnalite_detectee = "Joueuse";
    m.faits_memorises = {"aime le jazz", "vit à Lyon"};
    m.derniere_session_date = "2025-03-01";
    m.derniere_discussion_resume = "les vacances";
    const std::string p = profil_memoire(m);
    EXPECT_NE(p.find("\n- Prénom de l'interlocuteur : Léa (appelle-le naturellement par son prénom)\n"), std::string::npos);
    EXPECT_NE(p.find("\n- Profil & personnalité de l'interlocuteur : Joueuse\n"), std::string::npos);
    EXPECT_NE(p.find("\n- Faits réels, passions et préférences mémorisés : aime le jazz ; vit à Lyon\n"), std::string::npos);
    EXPECT_NE(p.find("\n- Dernière session : 2025-03-01 (Sujet : les vacances)\n"), std::string::npos);
    // Eight newlines, one more than the seven of a new profile, because of the added personality
    // line. It also shows that no value brings in an extra line.
    EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 8);
}

TEST(ProfilMemoire, MemoireNeuve) {
    EXPECT_EQ(profil_memoire(MemoireCompagnon{}), profil_neuf);
}

TEST(PersonaKavor, TexteCompletEnFrancais) {
    const std::string_view p = persona_kavor();
    // The size is in bytes of UTF-8, so accented letters count for more than one.
    EXPECT_GT(p.size(), 6000u);
    for (std::string_view attendu : {"IDENTITÉ & CRÉATEUR EXCLUSIF", "Teodric", "Morquen", "memoriser_information",
                                     "controler_ordinateur", "RESULTATS_YOUTUBE", "LANCEMENT_DIRECT", "jouer_musique"}) {
        EXPECT_NE(p.find(attendu), std::string_view::npos) << attendu;
    }
}

// Without a roaming folder, the local one: in posix/ (Windows always has its known roaming folder).
TEST(DossierKavor, Itinerant) {
    banc_essai::DossierTemporaire dossier;
    plateforme::EnvironnementFictif env{{"APPDATA", commun::fichiers::texte_chemin(dossier.roaming())},
                                        {"LOCALAPPDATA", commun::fichiers::texte_chemin(dossier.local())}};
    // Both folders are set and the roaming one wins. The call also creates the KAVOR folder, as
    // the next check shows.
    EXPECT_EQ(dossier_kavor(env), dossier.roaming() / "KAVOR");
    EXPECT_TRUE(fs::is_directory(dossier.roaming() / "KAVOR"));
}

TEST(MaterielCle, ReglableAvecValeurParDefaut) {
    EXPECT_EQ(materiel_cle_memoire(plateforme::EnvironnementFictif{}), materiel_cle_memoire_par_defaut);
    EXPECT_EQ(materiel_cle_memoire(plateforme::EnvironnementFictif{{"KAVOR_CLE_MEMOIRE", "X"}}), "X");
    // Files in the older form depend on this default, so changing it would make them unreadable.
    // The length check catches an edit that adds or removes characters.
    EXPECT_EQ(materiel_cle_memoire_par_defaut.size(), 39u);
}

}  // namespace
