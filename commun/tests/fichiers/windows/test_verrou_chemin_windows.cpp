// The per-path lock on Windows, where '/' and '\' both separate a path's parts.

#include <gtest/gtest.h>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/fichiers/verrou_chemin.hpp"

namespace fi = commun::fichiers;

TEST(VerrouCheminWindows, UnSeulVerrouQuelQueSoitLeSeparateur) {
    banc_essai::DossierTemporaire tmp;
    // The folder's text is joined with '/' by hand, whereas operator/ inserts '\' on Windows. The
    // same file is thus spelled in two ways, directly in the folder and then one level deeper.
    const auto texte = fi::texte_chemin(tmp.donnees());
    EXPECT_EQ(&fi::verrou_chemin(tmp.donnees() / "a.json"), &fi::verrou_chemin(fi::chemin_utf8(texte + "/a.json")));
    EXPECT_EQ(&fi::verrou_chemin(tmp.donnees() / "sous" / "a.json"),
              &fi::verrou_chemin(fi::chemin_utf8(texte + "/sous/a.json")));
}
