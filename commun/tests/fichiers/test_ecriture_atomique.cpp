// Atomic replace-write and the per-path lock (POSIX modes and symbolic links: posix/).

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/fichiers/ecriture_atomique.hpp"
#include "commun/fichiers/verrou_chemin.hpp"
#include "commun/tests/fichiers/erreurs_attendues.hpp"
#include "plateforme/fichier_durable.hpp"

namespace fs = std::filesystem;
namespace fi = commun::fichiers;

namespace {

// Reads in binary, so no line ending is translated. A file that cannot be opened gives an empty
// string, just like an empty file; the reader thread of the concurrent test relies on this.
std::string lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Lists one level only, folders included. A set makes comparisons independent of the order in
// which the directory is walked, and comparing the whole set also reveals a leftover temporary
// file.
std::set<std::string> noms_dans(const fs::path& dossier) {
    std::set<std::string> noms;
    for (const auto& e : fs::directory_iterator(dossier))
        noms.insert(commun::fichiers::texte_chemin(e.path().filename()));
    return noms;
}

// GoogleTest builds a new fixture, and so a new DossierTemporaire, for each test. The members are
// initialised in declaration order and each needs the one before it (tmp, then dossier, then
// chemin), so they must not be reordered.
class EcritureAtomique : public ::testing::Test {
protected:
    banc_essai::DossierTemporaire tmp;
    fs::path dossier = tmp.donnees();
    fs::path chemin = dossier / "kavorcommand.json";
};

}  // namespace

TEST_F(EcritureAtomique, RemplaceLeContenuSansLaisserDeTemporaire) {
    ASSERT_TRUE(fi::ecrire_atomique(chemin, std::string_view("premier contenu, plus long")));
    // The second text is shorter than the first: writing over the old bytes without cutting the
    // file would leave "secondr contenu, plus long".
    ASSERT_TRUE(fi::ecrire_atomique(chemin, std::string_view("second")));
    EXPECT_EQ(lire(chemin), "second");
    EXPECT_EQ(noms_dans(dossier), std::set<std::string>{"kavorcommand.json"});
    // Empty content is an ordinary write: it succeeds and leaves an empty file.
    ASSERT_TRUE(fi::ecrire_atomique(chemin, std::string_view("")));
    EXPECT_EQ(lire(chemin), "");
}

// Checks the mode computation alone, without opening a file. A requested mode comes back bit for
// bit, set_uid included; with no request the result is 0666, which POSIX narrows by the umask at
// opening.
TEST(FichierDurable, TemporaireOuvertDirectementAvecLeModeDemande) {
    // A vault's temporary file must never be readable by others, not even before its mode is fixed.
    const struct {
        std::optional<fs::perms> demande;
        fs::perms ouverture;
    } cas[] = {
        {fs::perms::owner_read | fs::perms::owner_write, fs::perms::owner_read | fs::perms::owner_write},
        {fs::perms::owner_all | fs::perms::set_uid, fs::perms::owner_all | fs::perms::set_uid},
        {std::nullopt, fs::perms(0666)},
    };
    for (const auto& c : cas) EXPECT_EQ(plateforme::mode_creation(c.demande), c.ouverture);
}

TEST_F(EcritureAtomique, NomTemporaireFixeReprisApresUnArretBrutal) {
    // A writer that died left its fixed temporary file behind, half written.
    { std::ofstream(dossier / "kavorcommand.tmp") << "{\"action\":\"BU"; }
    fi::OptionsEcriture options;
    options.nom_temporaire = "kavorcommand.tmp";
    // The leftover has the very name this write uses for its temporary file. It must neither block
    // the write nor mix its 13 characters into the new text, and the name must be gone afterwards.
    ASSERT_TRUE(fi::ecrire_atomique(chemin, std::string_view("{\"action\":\"CLOSE_ALL\"}"), options));
    EXPECT_EQ(lire(chemin), "{\"action\":\"CLOSE_ALL\"}");
    EXPECT_EQ(noms_dans(dossier), std::set<std::string>{"kavorcommand.json"});
}

TEST_F(EcritureAtomique, LaVersionRemplaceeEstGardeeSansJamaisBloquerLEcriture) {
    // The kept version is the one replaced; a write with nothing to replace keeps nothing; a kept
    // version not yet removed is left as it is and the write goes on.
    const struct {
        // In each row, an empty optional means that the file does not exist at that moment, which
        // is different from a file with empty text.
        const char* nom;
        std::optional<std::string> avant;
        std::optional<std::string> garde_avant;
        std::optional<std::string> garde_apres;
    } cas[] = {
        {"remplace", "ancien", std::nullopt, "ancien"},
        {"premier", std::nullopt, std::nullopt, std::nullopt},
        {"nom_pris", "ancien", "plus ancien", "plus ancien"},
    };
    // The option takes a bare file name, and the kept version is expected beside the target, in
    // the same folder.
    const fs::path garde = dossier / ".kavorcommand.json.prec";
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // Each row starts with neither file present, whatever the previous row left; fs::remove
        // merely returns false when there is nothing to remove.
        fs::remove(chemin);
        fs::remove(garde);
        if (c.avant) std::ofstream(chemin) << *c.avant;
        if (c.garde_avant) std::ofstream(garde) << *c.garde_avant;
        fi::OptionsEcriture options;
        options.nom_version_remplacee = ".kavorcommand.json.prec";
        ASSERT_TRUE(fi::ecrire_atomique(chemin, std::string_view("nouveau"), options));
        EXPECT_EQ(lire(chemin), "nouveau");
        // Presence is asserted before the text is read, since lire would give the same empty
        // string for a missing file. In the "nom_pris" row the kept text stays "plus ancien", so
        // "ancien" is not kept anywhere.
        ASSERT_EQ(fs::exists(garde), c.garde_apres.has_value());
        if (c.garde_apres) {
            EXPECT_EQ(lire(garde), *c.garde_apres);
        }
    }
}

TEST_F(EcritureAtomique, TemporairesLaissesParUnArretBrutalRetiresALaSauvegardeSuivante) {
    // Writes killed midway left their unique temporary files; beside them, names that are not this
    // file's temporaries must stay (the upper-case one has other digits: Windows names ignore case).
    const std::set<std::string> laisses{".kavorcommand.json.3f9c0d1e2b4a5968.tmp", ".kavorcommand.json.0000000000000000.tmp"};
    // Each name misses the pattern in one way: another target, upper-case digits, 15 digits
    // instead of 16, no leading dot, a suffix after ".tmp", or a fixed temporary name.
    const std::set<std::string> autres{".autre.json.3f9c0d1e2b4a5968.tmp", ".kavorcommand.json.3F9C0D1E2B4A5969.tmp",
                                       ".kavorcommand.json.3f9c0d1e2b4a596.tmp", "kavorcommand.json.3f9c0d1e2b4a5968.tmp",
                                       ".kavorcommand.json.3f9c0d1e2b4a5968.tmp.bak", "kavorcommand.tmp"};
    for (const auto& n : laisses) std::ofstream(dossier / n) << "moitié";
    for (const auto& n : autres) std::ofstream(dossier / n) << "autre";
    // A write with the fixed temporary name does not touch them.
    fi::OptionsEcriture fixe;
    fixe.nom_temporaire = "fixe.tmp";
    ASSERT_TRUE(fi::ecrire_atomique(chemin, std::string_view("a"), fixe));
    // 2 leftovers, 6 other names and the target make 9; "fixe.tmp" itself must not remain.
    EXPECT_EQ(noms_dans(dossier).size(), laisses.size() + autres.size() + 1);

    // Without a fixed name the write uses a unique temporary, and this is the kind of write that
    // clears the leftovers. Only the two names in laisses go; the rest stays, plus the target.
    ASSERT_TRUE(fi::ecrire_atomique(chemin, std::string_view("b")));
    auto attendus = autres;
    attendus.insert("kavorcommand.json");
    EXPECT_EQ(noms_dans(dossier), attendus);
    EXPECT_EQ(lire(chemin), "b");
}

// Each row makes the write fail for a different reason: the folder is missing, a plain file stands
// where a folder is needed, or the target is itself a folder. The expected system text comes from
// erreurs_attendues, because it differs between platforms.
TEST_F(EcritureAtomique, EchecsNommentLeCheminEtLErreurDuSysteme) {
    std::ofstream(dossier / "fichier") << "pas un dossier";
    // "occupe" holds a subfolder, so it is a non-empty folder and a file cannot replace it.
    fs::create_directories(dossier / "occupe" / "plein");
    struct Cas {
        fs::path chemin;
        std::string_view attendu;
    };
    const Cas cas[] = {
        {dossier / "absent" / "a.json", erreurs_attendues.dossier_absent},
        {dossier / "fichier" / "a.json", erreurs_attendues.chemin_par_un_fichier},
        {dossier / "occupe", erreurs_attendues.remplacement_d_un_dossier},
    };
    for (const auto& c : cas) {
        auto r = fi::ecrire_atomique(c.chemin, std::string_view("x"));
        ASSERT_FALSE(r) << c.chemin;
        // The message must contain the parent folder's path, which is what this search requires;
        // it does not insist on the full target path.
        EXPECT_NE(r.error().find(commun::fichiers::texte_chemin(c.chemin.parent_path())), std::string::npos)
            << r.error();
        EXPECT_NE(r.error().find(c.attendu), std::string::npos) << r.error();
        EXPECT_TRUE(r.error().starts_with("Impossible ")) << r.error();
    }
    // Nothing left behind by the failed writes.
    EXPECT_EQ(noms_dans(dossier), (std::set<std::string>{"fichier", "occupe"}));
    // The folder used as a target must also keep its content after the refused replacement.
    EXPECT_EQ(noms_dans(dossier / "occupe"), std::set<std::string>{"plein"});
}

TEST_F(EcritureAtomique, UnDossierManquantEstCreeSeulementSurDemande) {
    fi::OptionsEcriture options;
    options.nom_temporaire = "kavorcommand.tmp";
    // Both missing levels, "ea" and "graphique", are created by the one write. With the option
    // left at its default, the "absent" row of the previous test shows that a missing folder is an
    // error.
    options.creer_dossier = true;
    ASSERT_TRUE(fi::ecrire_atomique(dossier / "ea" / "graphique" / "kavorcommand.json", std::string_view("{}"), options));
    EXPECT_EQ(lire(dossier / "ea" / "graphique" / "kavorcommand.json"), "{}");
    EXPECT_EQ(noms_dans(dossier / "ea" / "graphique"), std::set<std::string>{"kavorcommand.json"});

    // A folder that cannot be made still fails with the system's text, and makes nothing.
    std::ofstream(dossier / "fichier") << "pas un dossier";
    // "fichier" is a plain file, so no folder can be created below it, even with creer_dossier
    // set.
    auto r = fi::ecrire_atomique(dossier / "fichier" / "ea" / "kavorcommand.json", std::string_view("{}"), options);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Impossible ")) << r.error();
}

TEST_F(EcritureAtomique, EcrivainsConcurrentsNeDechirentJamaisLeFichier) {
    // Each writer writes its own letter over 64 kB; a reader must only ever see one whole letter block.
    constexpr int ecrivains = 8, tours = 12;
    constexpr std::size_t taille = 64 * 1024;
    // With the fixed name, the eight writers share one temporary file, so their writes must take
    // turns to keep it whole. With unique names, each write has its own temporary and only the
    // replacement is contended.
    for (const bool nom_fixe : {true, false}) {
        SCOPED_TRACE(nom_fixe ? "nom temporaire fixe" : "nom temporaire unique");
        // Removes the previous round's result, so that the reader cannot count an old block as a
        // reading of this round.
        fs::remove(chemin);
        fi::OptionsEcriture options;
        if (nom_fixe) options.nom_temporaire = "kavorcommand.tmp";
        std::atomic<int> restants{ecrivains};
        std::atomic<int> dechirures{0}, echecs{0}, lectures{0};
        std::vector<std::thread> fils;
        for (int e = 0; e < ecrivains; ++e) {
            // The writer's number is copied because the loop variable changes; the rest is
            // captured by reference and outlives the threads, which are joined before the end of
            // the round.
            fils.emplace_back([&, e] {
                const std::string contenu(taille, static_cast<char>('A' + e));
                for (int t = 0; t < tours; ++t) {
                    if (!fi::ecrire_atomique(chemin, std::string_view(contenu), options)) ++echecs;
                }
                // Each writer counts down once, after its last turn and even if some writes
                // failed. The reader loops until this reaches 0, so a missed decrement would make
                // the join below wait forever.
                --restants;
            });
        }
        fils.emplace_back([&] {
            while (restants > 0) {
                const auto vu = lire(chemin);
                if (vu.empty()) continue;  // not written yet
                ++lectures;
                // A whole block has 65536 characters, all equal to the first. A mix of two writers
                // fails the second test, and a partial file fails the first.
                if (vu.size() != taille || vu.find_first_not_of(vu[0]) != std::string::npos) ++dechirures;
            }
        });
        for (auto& f : fils) f.join();
        // Read after the join, so the counts are final: none of the 8 × 12 = 96 writes of the
        // round may have failed.
        EXPECT_EQ(echecs, 0);
        EXPECT_EQ(dechirures, 0) << "sur " << lectures << " lectures";
        EXPECT_EQ(noms_dans(dossier), std::set<std::string>{"kavorcommand.json"});
    }
}

// Compares addresses: two spellings of a path must lead to the same lock object, otherwise two
// writers of one file would not exclude each other. The test creates no "x" folder, so "x/.." has
// to be resolved without it.
TEST(VerrouChemin, UnSeulVerrouParCheminNormalise) {
    banc_essai::DossierTemporaire tmp;
    const auto a = tmp.donnees() / "a.json";
    EXPECT_EQ(&fi::verrou_chemin(a), &fi::verrou_chemin(tmp.donnees() / "x" / ".." / "a.json"));
    EXPECT_EQ(&fi::verrou_chemin(a), &fi::verrou_chemin(tmp.donnees() / "." / "a.json"));
    EXPECT_NE(&fi::verrou_chemin(a), &fi::verrou_chemin(tmp.donnees() / "b.json"));
}

TEST(VerrouChemin, TenuParLAppelantPendantUneEcriture) {
    // The caller holds the lock around load-modify-save; the write inside takes it again.
    banc_essai::DossierTemporaire tmp;
    const auto p = tmp.donnees() / "a.json";
    // The guard must stay alive until the end of the test: both the nested write and the other
    // thread's attempt are made while it is held.
    auto garde = fi::verrouiller_chemin(p);
    EXPECT_TRUE(fi::ecrire_atomique(p, std::string_view("x")));
    // Another thread cannot take it meanwhile.
    bool pris = true;
    // The attempt needs another thread, because the holder may take the lock again and would
    // succeed. Starting pris at true means that only a real refusal passes, and join makes the
    // result visible before it is read.
    std::thread([&] { pris = fi::verrou_chemin(p).try_lock(); }).join();
    EXPECT_FALSE(pris);
}
