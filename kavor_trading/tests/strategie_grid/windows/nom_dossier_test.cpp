// A chart folder whose name is not valid text on Windows: UTF-16 with an unpaired surrogate.

#include "../banc_graphique.hpp"

#include "banc_essai/support/sous_wine.hpp"

namespace {

using namespace banc_grille;

TEST_F(BancGraphique, AFolderNameThatIsNotUnicodeIsInconnu) {
    // Wine keeps its file names as UTF-8 on the host: it cannot make one with an unpaired surrogate.
    KAVOR_SAUTER_SOUS_WINE("wine ne peut pas créer un dossier dont le nom UTF-16 a un demi-caractère isolé");
    lancer(std::wstring(L"Volatility_\xD800"));
    EXPECT_TRUE(capture.contient("🟢 [SMARTGRID DÉMARREUR] En écoute des ticks pour Inconnu..."));
}

}  // namespace
