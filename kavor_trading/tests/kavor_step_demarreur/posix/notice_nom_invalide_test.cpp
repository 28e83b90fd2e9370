// A notice whose file name is not valid text on POSIX (bytes that are not UTF-8) asks for no reading.

#include <gtest/gtest.h>

#include "strategies/kavor_step/demarreur_du_moteur_de_kavor_step/tour_de_boucle.hpp"

namespace {

using plateforme::EvenementDossier;
using plateforme::TypeEvenementDossier;
using strategies::kavor_step::demarreur_du_moteur_de_kavor_step::notice_du_status;

TEST(NoticeDuStatus, ANameThatIsNotUtf8IsSkipped) {
    const std::filesystem::path d = "/x/KavorStep/Step_1";
    EXPECT_FALSE(notice_du_status(EvenementDossier{TypeEvenementDossier::modification, {d / "\xFF\xFEkavor_step_status"}}));
}

}  // namespace
