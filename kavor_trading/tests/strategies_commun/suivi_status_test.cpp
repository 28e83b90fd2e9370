// Which notices and which file changes bring a new EA status: the status file's own name only, and a
// rewrite that keeps the file's time is still a change.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/date_fichier.hpp"
#include "strategies/commun/suivi_status.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plateforme::EvenementDossier;
using plateforme::TypeEvenementDossier;
using strategies::commun::SuiviStatus;

void ecrire(const fs::path& chemin, const std::string& texte) {
    std::ofstream(chemin, std::ios::binary | std::ios::trunc) << texte;
}

void dater(const fs::path& chemin, fs::file_time_type date) {
    std::error_code ec;
    plateforme::fixer_date_modification(chemin, date, ec);
    ASSERT_FALSE(ec) << ec.message();
}

TEST(SuiviStatus, OnlyAWriteOfTheStatusFileItselfCounts) {
    const fs::path d = "/x/KavorStep/Step_1";
    const struct {
        TypeEvenementDossier type;
        std::vector<fs::path> chemins;
        bool nomme;
    } cas[] = {
        {TypeEvenementDossier::modification, {d / "Kavor_step_status.json"}, true},
        {TypeEvenementDossier::creation, {d / "Kavor_step_status.json"}, true},
        // The EA's system does not tell case.
        {TypeEvenementDossier::modification, {d / "KAVOR_STEP_STATUS.JSON"}, true},
        {TypeEvenementDossier::modification, {d / "kavorstepcommand.json", d / "Kavor_step_status.json"}, true},
        // Gone: nothing to read.
        {TypeEvenementDossier::suppression, {d / "Kavor_step_status.json"}, false},
        // The EA's temporaries and the engine's own command files.
        {TypeEvenementDossier::modification, {d / "Kavor_step_status.json.part"}, false},
        {TypeEvenementDossier::modification, {d / "KAVOR_STEP_STATUS.JSON.sim.tmp"}, false},
        {TypeEvenementDossier::creation, {d / "kavorstepcommand.tmp"}, false},
        {TypeEvenementDossier::modification, {d / "kavorstepcommand.json"}, false},
        {TypeEvenementDossier::modification, {d / "Kavor_scalper_status.json"}, false},
        {TypeEvenementDossier::modification, {d / "x_Kavor_step_status.json"}, false},
        {TypeEvenementDossier::modification, {fs::path("/")}, false},
        {TypeEvenementDossier::modification, {}, false},
    };
    for (const auto& c : cas) {
        SuiviStatus suivi(d / "Kavor_step_status.json");
        EXPECT_EQ(suivi.noter(EvenementDossier{c.type, c.chemins}), c.nomme)
            << (c.chemins.empty() ? "" : ::commun::fichiers::texte_chemin(c.chemins.back()));
    }
}

class ChangementStatus : public testing::Test {
protected:
    banc_essai::DossierTemporaire dossier_;
    fs::path status_ = dossier_.racine() / "Kavor_scalper_status.json";
    fs::file_time_type date_ = fs::file_time_type::clock::now() - 10s;
};

TEST_F(ChangementStatus, AMissingFileIsNoChangeAndTheFirstOneSeenIs) {
    SuiviStatus suivi(status_);
    EXPECT_FALSE(suivi.a_change());
    EXPECT_TRUE(suivi.noter(TypeEvenementDossier::modification, status_));
    EXPECT_FALSE(suivi.a_change());  // named, but not there
    ecrire(status_, "{\"bid\":1.0}");
    EXPECT_TRUE(suivi.a_change());
    EXPECT_FALSE(suivi.a_change());
}

TEST_F(ChangementStatus, ARenameWithTheSameTimeIsAChangeWithoutANotice) {
    ecrire(status_, "{\"bid\":1.0}");
    dater(status_, date_);
    SuiviStatus suivi(status_);
    ASSERT_TRUE(suivi.a_change());
    // The EA's next status, same size, same time, renamed over the first.
    const fs::path temporaire = dossier_.racine() / "Kavor_scalper_status.json.part";
    ecrire(temporaire, "{\"bid\":2.0}");
    dater(temporaire, date_);
    fs::rename(temporaire, status_);
    EXPECT_TRUE(suivi.a_change());
    EXPECT_FALSE(suivi.a_change());
}

TEST_F(ChangementStatus, AnInPlaceRewriteWithTheSameTimeAndSizeCountsOnceNamedByANotice) {
    ecrire(status_, "{\"bid\":1.0}");
    dater(status_, date_);
    SuiviStatus suivi(status_);
    ASSERT_TRUE(suivi.a_change());
    ecrire(status_, "{\"bid\":2.0}");
    dater(status_, date_);
    // Nothing on the file tells this rewrite apart: only the watcher's notice does.
    EXPECT_FALSE(suivi.a_change());
    ASSERT_TRUE(suivi.noter(TypeEvenementDossier::modification, status_));
    EXPECT_TRUE(suivi.a_change());
    EXPECT_FALSE(suivi.a_change());
    // A size or a time that moved tells it by itself.
    ecrire(status_, "{\"bid\":22.0}");
    dater(status_, date_);
    EXPECT_TRUE(suivi.a_change());
    dater(status_, date_ + 1ns * 1000);
    EXPECT_TRUE(suivi.a_change());
}

}  // namespace
