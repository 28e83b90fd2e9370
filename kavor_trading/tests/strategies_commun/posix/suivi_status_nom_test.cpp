// POSIX names are bytes and may not be UTF-8: such a name never passes for the status.

#include <gtest/gtest.h>

#include "strategies/commun/suivi_status.hpp"

namespace {

using plateforme::TypeEvenementDossier;
using strategies::commun::SuiviStatus;

TEST(SuiviStatus, ANameThatIsNotUtf8IsNotTheStatus) {
    const std::filesystem::path d = "/x/KavorStep/Step_1";
    SuiviStatus suivi(d / "Kavor_step_status.json");
    EXPECT_FALSE(suivi.noter(TypeEvenementDossier::modification, d / "\xFF\xFEKavor_step_status.json"));
    EXPECT_FALSE(suivi.noter(TypeEvenementDossier::modification, d / "Kavor_step_status.json\xFF"));
    EXPECT_TRUE(suivi.noter(TypeEvenementDossier::modification, d / "Kavor_step_status.json"));
}

}  // namespace
