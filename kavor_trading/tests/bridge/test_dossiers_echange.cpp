/*
 * Checks how the bridge finds EA exchange folders and reads their status files, with simulated EAs
 * writing real files under a temporary roaming folder. An EA gets its time, symbol and encoding
 * first and then writes its status, because the file's date is what the listing and the newest
 * pick compare. The listing keeps folders whose status is under 30 seconds old and not in the
 * future, while the newest pick has no age limit but needs a status that parses. Some tests pass
 * the root and a clock explicitly; the others go through the environment that the fixture sets.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "bridge/dossiers_echange.hpp"
#include "commun/temps/horloge.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using type_strategie::StrategyKind;
using banc_essai::Ecriture;
using banc_essai::Encodage;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;
using horloge = std::chrono::system_clock;

// Gives each test its own temporary folder and points the environment at it before the body runs,
// so that bridge calls made without a root land in the same tree as the simulators built on
// communs().
class DossiersEchange : public testing::Test {
protected:
    void SetUp() override { temp_.appliquer_environnement(); }

    fs::path communs() const { return banc_essai::fichiers_communs_de(temp_.roaming()); }

    banc_essai::DossierTemporaire temp_;
};

// Five EAs, one per kind, with status ages of 2 s, 45 s, -1 h, 1 s and 3 s. The listing keeps the
// ages from 0 up to 30 s, so the 45 s and the future one drop out. The torn file stays in, because
// the listing goes by date and does not parse.
TEST_F(DossiersEchange, CinqTypesDonnentLaListeVivanteEtLeStatusLePlusRecent) {
    const auto maintenant = horloge::now();
    SimulateurEa or_(communs(), TypeEa::GoldSniper, "or_1");
    SimulateurEa grille(communs(), TypeEa::SmartGrid, "EURUSD_M1");
    SimulateurEa scalper(communs(), TypeEa::Scalper, "scalper_1");
    SimulateurEa blitz(communs(), TypeEa::Blitz, "blitz_1");
    SimulateurEa step(communs(), TypeEa::Step, "step_1");

    // The time must be set before the write, since it becomes the date of the file written next.
    or_.definir_heure(maintenant - 2s);
    or_.ecrire_status();
    grille.definir_heure(maintenant - 45s);  // stale
    grille.definir_symbole("EURUSD");
    grille.ecrire_status(Encodage::Utf8AvecMarque);
    scalper.definir_heure(maintenant + 1h);  // clock ahead: never live, yet the newest
    scalper.ecrire_status();
    blitz.definir_heure(maintenant - 1s);
    blitz.ecrire_status(Encodage::Utf8, Ecriture::Dechiree);  // caught mid-write
    step.definir_heure(maintenant - 3s);
    step.definir_symbole("Step Index");
    step.ecrire_status(Encodage::Utf16LeAvecMarque);

    // Listing order: GoldSniper, Indice, KavorScalper, KavorStep, RIZOrodiVudered; times only.
    EXPECT_EQ(bridge::lister_dossiers_ea_actifs(),
              (std::vector<fs::path>{or_.dossier(), step.dossier(), blitz.dossier()}));

    // Without a kind the pick runs over all kinds. The status dated one hour ahead wins, although
    // the listing above leaves its folder out.
    const auto recent = bridge::lire_status_ea_recent(std::nullopt);
    ASSERT_TRUE(recent);
    EXPECT_EQ(recent->dossier, scalper.dossier());
    EXPECT_EQ(recent->status, scalper.status());

    // The torn blitz status does not parse: no blitz folder qualifies.
    EXPECT_FALSE(bridge::lire_status_ea_recent(StrategyKind::RizOrodiVudered));
    // UTF-16LE reads like UTF-8; no age limit for the newest pick.
    EXPECT_EQ(bridge::symbole_status_ea(bridge::lire_status_ea_recent(StrategyKind::KavorStep)), "Step Index");
    // This status is 45 s old and begins with a UTF-8 mark; neither keeps it from being read.
    EXPECT_EQ(bridge::symbole_status_ea(bridge::lire_status_ea_recent(StrategyKind::SmartGrid)), "EURUSD");
    EXPECT_EQ(bridge::lire_status_ea_recent(StrategyKind::GoldSniper)->dossier, or_.dossier());
}

// The live range is half open: age 0 is in, 30 s is out. The nearest cases lie 100 ns inside the
// upper limit (29,999,999,900 ns) and 100 ns into the future, so rounding ages to milliseconds or
// seconds would break the test.
TEST_F(DossiersEchange, LimiteDeTrenteSecondesEnCentainesDeNanosecondes) {
    const horloge::time_point maintenant{std::chrono::seconds(1'741'356'309)};
    // Builds a file date from an age; a negative age gives a date after maintenant.
    auto fichier = [&](std::chrono::nanoseconds age) { return std::chrono::file_clock::from_sys(maintenant - age); };
    EXPECT_TRUE(bridge::status_vivant(fichier(0ns), maintenant));
    EXPECT_TRUE(bridge::status_vivant(fichier(29'900ms), maintenant));
    EXPECT_TRUE(bridge::status_vivant(fichier(29'999'999'900ns), maintenant));
    EXPECT_FALSE(bridge::status_vivant(fichier(30s), maintenant));
    EXPECT_FALSE(bridge::status_vivant(fichier(-100ns), maintenant));
    EXPECT_FALSE(bridge::status_vivant(fichier(-1h), maintenant));

    SimulateurEa ea(communs(), TypeEa::Scalper, "a");
    // At maintenant this status is 29.9 s old and listed. With the clock 100 ms further on it is
    // exactly 30 s old and falls out, though the file has not changed.
    ea.definir_heure(maintenant - 29'900ms);
    ea.ecrire_status();
    const auto base = temp_.roaming();
    EXPECT_EQ(bridge::lister_dossiers_ea_actifs(base, commun::temps::HorlogeManuelle{maintenant}).size(), 1u);
    EXPECT_TRUE(bridge::lister_dossiers_ea_actifs(base, commun::temps::HorlogeManuelle{maintenant + 100ms}).empty());
    // An absent root gives an empty list or an empty result, not an error.
    EXPECT_TRUE(bridge::lister_dossiers_ea_actifs(std::nullopt, commun::temps::HorlogeManuelle{maintenant}).empty());
    EXPECT_FALSE(bridge::lire_status_ea_recent(std::nullopt, std::nullopt));
}

// EAs that rewrite their statuses while the folders are listed: just after the listing's first look
// at the clock, every status is rewritten.
class EasPendantLeBalayage final : public commun::temps::Horloge {
public:
    // The pointers are not owned: the simulators must outlive this clock.
    EasPendantLeBalayage(std::vector<SimulateurEa*> eas, horloge::time_point debut) : eas_(std::move(eas)), debut_(debut) {}
    // Reading n returns debut + 2n ms. The first returns 2 ms and stamps the statuses at 3 ms; the
    // second returns 4 ms, which makes such a status 1 ms old. Judged by the first reading, the
    // same status would be 1 ms in the future and not live.
    commun::temps::InstantUtc maintenant_utc() const override {
        const auto lu = debut_ + ++lectures_ * 2ms;
        // Rewriting once is enough: later readings move past the stamp instead of being overtaken
        // again.
        if (lectures_ == 1) {
            for (SimulateurEa* ea : eas_) {
                ea->definir_heure(lu + 1ms);
                ea->ecrire_status();
            }
        }
        return lu;
    }
    commun::temps::InstantMonotone maintenant_monotone() const override { return {}; }

private:
    std::vector<SimulateurEa*> eas_;
    horloge::time_point debut_;
    // Mutable because the clock's interface is const while the readings have to be counted.
    mutable int lectures_ = 0;
};

TEST_F(DossiersEchange, UnStatusReecritPendantLeBalayageResteVivant) {
    const auto debut = horloge::now();
    // Held through unique_ptr so that the addresses kept in eas stay valid when the vector grows.
    std::vector<std::unique_ptr<SimulateurEa>> graphiques;
    std::vector<SimulateurEa*> eas;
    for (int i = 0; i < 3; ++i) {
        graphiques.push_back(std::make_unique<SimulateurEa>(communs(), TypeEa::SmartGrid, fmt::format("g{}", i)));
        // One second old at the start, so the folders are live before the rewrite too; a missing
        // one can be blamed on the rewrite alone.
        graphiques.back()->definir_heure(debut - 1s);
        graphiques.back()->ecrire_status();
        eas.push_back(graphiques.back().get());
    }
    // A time read once before the listing would put the rewritten statuses in the future.
    EXPECT_EQ(bridge::lister_dossiers_ea_actifs(temp_.roaming(), EasPendantLeBalayage(eas, debut)).size(), 3u);
}

// Both folders are equally live, so the predicate alone decides: returning true for a leaves it
// out of the list.
TEST_F(DossiersEchange, UnDossierAPasserNEstNiRegardeNiListe) {
    const auto maintenant = horloge::now();
    SimulateurEa a(communs(), TypeEa::SmartGrid, "a");
    SimulateurEa b(communs(), TypeEa::SmartGrid, "b");
    for (SimulateurEa* ea : {&a, &b}) {
        ea->definir_heure(maintenant - 1s);
        ea->ecrire_status();
    }
    std::vector<fs::path> vus;
    const auto vivants = bridge::lister_dossiers_ea_actifs(temp_.roaming(), commun::temps::HorlogeManuelle{maintenant},
                                                           [&](const fs::path& dossier) {
                                                               vus.push_back(dossier);
                                                               return dossier == a.dossier();
                                                           });
    EXPECT_EQ(vivants, std::vector<fs::path>{b.dossier()});
    // The predicate was asked once for each of the two folders, including the one it rejects.
    EXPECT_EQ(vus.size(), 2u);
}

TEST_F(DossiersEchange, SansRacineDEchangeRienNEstTrouve) {
    // The fixture's environment is put back before the second folder applies its own, so the two
    // changes do not nest.
    temp_.restaurer_environnement();
    banc_essai::DossierTemporaire vide;
    vide.appliquer_environnement();
    // No exchange root at all under this APPDATA.
    EXPECT_TRUE(bridge::lister_dossiers_ea_actifs().empty());
    EXPECT_FALSE(bridge::lire_status_ea_recent(std::nullopt));
    // An absent status passes through as an absent symbol, which lets callers chain the two calls
    // without a check between them.
    EXPECT_FALSE(bridge::symbole_status_ea(std::nullopt));
}

// A later status replaces the current pick only if it is strictly newer. Step is written first
// here and still loses, so the order of visiting counts, not the order of creation.
TEST_F(DossiersEchange, ATempsEgauxLePremierTrouveReste) {
    // Taken once and shared by all four EAs; separate clock readings would not give exact ties.
    const auto t = horloge::now() - 5s;
    SimulateurEa step(communs(), TypeEa::Step, "s");
    SimulateurEa scalper(communs(), TypeEa::Scalper, "c");
    step.definir_heure(t);
    step.ecrire_status();
    scalper.definir_heure(t);
    scalper.ecrire_status();
    // Without a kind KavorScalper is visited before KavorStep.
    EXPECT_EQ(bridge::lire_status_ea_recent(std::nullopt)->dossier, scalper.dossier());

    SimulateurEa a(communs(), TypeEa::Blitz, "a");
    SimulateurEa b(communs(), TypeEa::Blitz, "b");
    a.definir_heure(t);
    a.ecrire_status();
    b.definir_heure(t);
    b.ecrire_status();
    // The standard leaves directory order unspecified, so the expected winner is read from the
    // directory itself instead of being assumed to be a.
    const fs::path premier = fs::directory_iterator(a.dossier().parent_path())->path();
    EXPECT_EQ(bridge::lire_status_ea_recent(StrategyKind::RizOrodiVudered)->dossier, premier);
}

TEST_F(DossiersEchange, ValeursDeStatusEtFichiersHorsInstance) {
    SimulateurEa cinq(communs(), TypeEa::GoldSniper, "cinq");
    // A bare number is valid JSON, so the status is found; it has no symbol because it is not an
    // object.
    cinq.ecrire_status_texte("5");
    const auto trouve = bridge::lire_status_ea_recent(StrategyKind::GoldSniper);
    ASSERT_TRUE(trouve);
    EXPECT_EQ(trouve->status, 5);
    EXPECT_FALSE(bridge::symbole_status_ea(trouve));

    SimulateurEa ea(communs(), TypeEa::Scalper, "x");
    // A symbol that is not a string counts as absent and is not converted to text.
    ea.ecrire_status_texte(R"({"symbol":12})");
    EXPECT_FALSE(bridge::symbole_status_ea(bridge::lire_status_ea_recent(StrategyKind::KavorScalper)));
    ea.ecrire_status_texte(R"( {"symbol":""} )");
    EXPECT_EQ(bridge::symbole_status_ea(bridge::lire_status_ea_recent(StrategyKind::KavorScalper)), "");

    // A status file lying in the kind folder itself belongs to no instance.
    const fs::path dossier_type = banc_essai::racine_echange_simulee(communs()) / "KavorStep";
    // No Step simulator exists in this test, so the kind folder has to be made by hand.
    fs::create_directories(dossier_type);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // bridge looks for it.
    std::ofstream(dossier_type / "Kavor_step_status.json") << R"({"symbol":"X"})";
    EXPECT_FALSE(bridge::lire_status_ea_recent(StrategyKind::KavorStep));
    for (const fs::path& vivant : bridge::lister_dossiers_ea_actifs()) EXPECT_NE(vivant.filename(), "KavorStep");
}

}  // namespace
