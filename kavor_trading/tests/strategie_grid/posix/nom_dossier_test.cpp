// A chart folder whose name is not valid text on POSIX: bytes that are not UTF-8.

#include "../banc_graphique.hpp"

namespace {

using namespace banc_grille;

TEST_F(BancGraphique, AFolderNameThatIsNotUtf8IsInconnu) {
    lancer("\xff\xfe");
    EXPECT_TRUE(capture.contient("🟢 [SMARTGRID DÉMARREUR] En écoute des ticks pour Inconnu..."));
}

}  // namespace
