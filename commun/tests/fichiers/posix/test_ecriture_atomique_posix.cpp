// Atomic replace-write and the per-path lock: POSIX modes and symbolic links.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/fichiers/ecriture_atomique.hpp"
#include "commun/fichiers/verrou_chemin.hpp"

namespace fs = std::filesystem;
namespace fi = commun::fichiers;

// Writes the same path twice, so the second pass also shows that the mode of the replaced file is
// not inherited.
TEST(EcritureAtomiquePosix, ModeExactDemande) {
    banc_essai::DossierTemporaire tmp;
    const auto chemin = tmp.donnees() / "kavorcommand.json";
    // The second mode is 0642. A common umask of 022 would cut it to 0640, so equality shows that
    // the umask does not decide the result.
    for (auto mode : {fs::perms::owner_read | fs::perms::owner_write,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_write}) {
        fi::OptionsEcriture options;
        options.mode = mode;
        ASSERT_TRUE(fi::ecrire_atomique(chemin, std::string_view("x"), options));
        EXPECT_EQ(fs::status(chemin).permissions() & fs::perms::all, mode);
    }
}

TEST(VerrouCheminPosix, UnSeulVerrouAuTraversDUnLienSymbolique) {
    banc_essai::DossierTemporaire tmp;
    fs::create_directory_symlink(tmp.donnees(), tmp.racine() / "lien");
    // Comparing addresses proves that both spellings lead to one lock object, not just to equal
    // ones. a.json is never created, so the lookup must also work for a file that does not exist
    // yet.
    EXPECT_EQ(&fi::verrou_chemin(tmp.donnees() / "a.json"), &fi::verrou_chemin(tmp.racine() / "lien" / "a.json"));
}

namespace {

// Follows links and gives an empty string when the file cannot be opened, so an empty result alone
// does not prove that the file exists.
std::string contenu(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(EcritureAtomiquePosix, UnLienAuNomTemporaireFixeNeRedirigeJamaisLEcriture) {
    banc_essai::DossierTemporaire tmp;
    const auto ailleurs = tmp.racine() / "ailleurs.txt";
    { std::ofstream(ailleurs) << "à garder"; }
    // A link to a file elsewhere, and a link that points nowhere (its target would be created).
    const struct {
        fs::path cible;
    } cas[] = {{ailleurs}, {tmp.racine() / "absent.txt"}};
    for (const auto& c : cas) {
        const auto dossier = tmp.donnees();
        const auto chemin = dossier / "kavorcommand.json";
        // Clears the name first, because create_symlink fails if it is already taken.
        fs::remove(dossier / "kavorcommand.tmp");
        fs::create_symlink(c.cible, dossier / "kavorcommand.tmp");
        fi::OptionsEcriture options;
        options.nom_temporaire = "kavorcommand.tmp";
        ASSERT_TRUE(fi::ecrire_atomique(chemin, std::string_view("{\"action\":\"CLOSE_ALL\"}"), options)) << c.cible;
        EXPECT_EQ(contenu(chemin), "{\"action\":\"CLOSE_ALL\"}");
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(chemin))) << c.cible;
        // symlink_status looks at the link itself; a plain exists(path) would report false for a
        // dangling link that was still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dossier / "kavorcommand.tmp"))) << c.cible;
        EXPECT_EQ(contenu(ailleurs), "à garder");
        EXPECT_FALSE(fs::exists(tmp.racine() / "absent.txt"));
    }
}

// The temporary made ahead is the file the next write fills, but only while it is still that empty
// file of ours: whatever took its place (a link, a second name, a FIFO, content) is never written
// through, and the write goes on as if nothing had been prepared.
TEST(EcritureAtomiquePosix, LeTemporairePrepareNEstRempliQueSIlEstResteLeMeme) {
    banc_essai::DossierTemporaire tmp;
    const auto dossier = tmp.donnees();
    const auto chemin = dossier / "kavorcommand.json";
    const auto temporaire = dossier / "kavorcommand.tmp";
    const auto victime = tmp.racine() / "victime.txt";
    fi::OptionsEcriture options;
    options.nom_temporaire = "kavorcommand.tmp";
    options.preparer_temporaire = true;

    // Nothing is prepared for this first write; it must leave an empty temporary behind for the
    // second one.
    ASSERT_TRUE(fi::ecrire_atomique(chemin, std::string_view("un"), options));
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(temporaire)));
    EXPECT_EQ(fs::file_size(temporaire), 0u);
    // Uses lstat so that a link would be identified by its own inode, not by its target's.
    const auto inode = [](const fs::path& p) {
        struct stat info {};
        ::lstat(p.c_str(), &info);
        return info.st_ino;
    };
    const auto prepare = inode(temporaire);
    ASSERT_TRUE(fi::ecrire_atomique(chemin, std::string_view("deux"), options));
    // A rename keeps the inode, so finding the prepared one under the final name shows that this
    // very file was filled and moved into place.
    EXPECT_EQ(inode(chemin), prepare) << "le fichier préparé n'a pas servi";
    EXPECT_EQ(contenu(chemin), "deux");

    const struct {
        const char* nom;
        // Each case swaps or alters the temporary left by the previous write, and gets the
        // victim's path for those that tie the two together.
        void (*poser)(const fs::path& temporaire, const fs::path& victime);
    } cas[] = {
        {"lien symbolique", [](const fs::path& t, const fs::path& v) { fs::remove(t); fs::create_symlink(v, t); }},
        {"second nom", [](const fs::path& t, const fs::path& v) { fs::remove(v); fs::create_hard_link(t, v); }},
        {"file nommée", [](const fs::path& t, const fs::path&) { fs::remove(t); ::mkfifo(t.c_str(), 0600); }},
        {"contenu", [](const fs::path& t, const fs::path&) { std::ofstream(t) << "reste"; }},
    };
    for (const auto& c : cas) {
        { std::ofstream(victime) << "à garder"; }
        // Relies on the temporary being an empty regular file, as the checks at the end of the
        // previous pass ensure.
        c.poser(temporaire, victime);
        // Read after the swap, because "second nom" replaces the victim with a hard link to the
        // empty temporary: the expected content is then "", and "à garder" in the other cases.
        const std::string avant = contenu(victime);
        // In the FIFO case an ordinary blocking open for writing would hang here, since nobody
        // reads the other end.
        ASSERT_TRUE(fi::ecrire_atomique(chemin, std::string_view("{\"action\":\"CLOSE_ALL\"}"), options)) << c.nom;
        EXPECT_EQ(contenu(chemin), "{\"action\":\"CLOSE_ALL\"}") << c.nom;
        EXPECT_EQ(contenu(victime), avant) << c.nom;
        // The next write's temporary is a fresh empty file again.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temporaire))) << c.nom;
        EXPECT_EQ(fs::file_size(temporaire), 0u) << c.nom;
    }
}
