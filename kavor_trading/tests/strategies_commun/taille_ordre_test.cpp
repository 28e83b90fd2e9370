// The size gate every order of a run passes on its way to the EA: an opening order no account can trade
// is refused with the reason; closes and requests carry no size and always pass.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "strategies/commun/run.hpp"

namespace {

using strategies::commun::FaitsOrdre;

TEST(TailleOrdre, AnOpeningOrderGoesOutOnlyWithAVolumeAndAPosition) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infini = std::numeric_limits<double>::infinity();
    const struct {
        const char* nom;
        std::optional<FaitsOrdre::Entree> entree;
        std::optional<std::string> motif;
    } cas[] = {
        {"entry", FaitsOrdre::Entree{true, 2000.0, 0.01, 1}, std::nullopt},
        {"burst", FaitsOrdre::Entree{false, 2000.0, 0.02, 3}, std::nullopt},
        {"zero volume", FaitsOrdre::Entree{true, 2000.0, 0.0, 1}, "volume 0 impossible"},
        {"negative volume", FaitsOrdre::Entree{true, 2000.0, -0.01, 1}, "volume -0.01 impossible"},
        {"volume not a number", FaitsOrdre::Entree{true, 2000.0, nan, 1}, "volume nan impossible"},
        {"infinite volume", FaitsOrdre::Entree{true, 2000.0, infini, 1}, "volume inf impossible"},
        {"no position", FaitsOrdre::Entree{false, 2000.0, 0.01, 0}, "0 position demandée"},
        {"a close", std::nullopt, std::nullopt},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        FaitsOrdre faits;
        faits.entree = c.entree;
        faits.fermeture_totale = !c.entree;
        EXPECT_EQ(strategies::commun::taille_impossible(faits), c.motif);
    }
}

}  // namespace
