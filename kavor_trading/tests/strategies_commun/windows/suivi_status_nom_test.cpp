// Windows names are UTF-16 and may hold an unpaired surrogate: such a name never passes for the status.

#include <gtest/gtest.h>

#include "strategies/commun/suivi_status.hpp"

namespace {

using plateforme::TypeEvenementDossier;
using strategies::commun::SuiviStatus;

TEST(SuiviStatus, ANameThatIsNotUnicodeIsNotTheStatus) {
    const std::filesystem::path d = L"C:\\x\\KavorStep\\Step_1";
    SuiviStatus suivi(d / L"Kavor_step_status.json");
    EXPECT_FALSE(suivi.noter(TypeEvenementDossier::modification, d / L"\xDC00Kavor_step_status.json"));
    EXPECT_FALSE(suivi.noter(TypeEvenementDossier::modification, d / L"Kavor_step_status.json\xDC00"));
    EXPECT_TRUE(suivi.noter(TypeEvenementDossier::modification, d / L"KAVOR_STEP_STATUS.json"));
}

}  // namespace
