// A notice whose file name is not valid text on Windows (UTF-16 with an unpaired surrogate) asks for
// no reading.

#include <gtest/gtest.h>

#include "strategies/kavor_step/demarreur_du_moteur_de_kavor_step/tour_de_boucle.hpp"

namespace {

using plateforme::EvenementDossier;
using plateforme::TypeEvenementDossier;
using strategies::kavor_step::demarreur_du_moteur_de_kavor_step::notice_du_status;

TEST(NoticeDuStatus, ANameThatIsNotUnicodeIsSkipped) {
    const std::filesystem::path d = L"C:\\x\\KavorStep\\Step_1";
    EXPECT_FALSE(notice_du_status(EvenementDossier{TypeEvenementDossier::modification, {d / L"\xDC00kavor_step_status"}}));
    // The same name made valid is read: only the surrogate keeps it out.
    EXPECT_TRUE(notice_du_status(EvenementDossier{TypeEvenementDossier::modification, {d / L"\xFFFDkavor_step_status"}}));
}

}  // namespace
