#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "banc_essai/support/sous_wine.hpp"
#include "plateforme/surveillance_dossier.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plateforme::EvenementDossier;
using plateforme::SurveillanceDossier;
using plateforme::TypeEvenementDossier;

// Collects what the watcher's thread reports and lets the test wait for a given event.
class Collecte {
public:
    plateforme::RappelSurveillance rappel() {
        return [this](std::expected<EvenementDossier, plateforme::ErreurSurveillance> e) {
            std::lock_guard l(m_);
            if (e) evenements_.push_back(*e);
            else erreurs_.push_back(e.error().message);
            cv_.notify_all();
        };
    }
    bool attendre(TypeEvenementDossier type, const fs::path& chemin) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, 5s, [&] { return contient_(type, chemin); });
    }
    bool contient(TypeEvenementDossier type, const fs::path& chemin) {
        std::lock_guard l(m_);
        return contient_(type, chemin);
    }
    bool attendre_erreur() {
        std::unique_lock l(m_);
        return cv_.wait_for(l, 5s, [&] { return !erreurs_.empty(); });
    }
    std::size_t nombre() {
        std::lock_guard l(m_);
        return evenements_.size();
    }

private:
    bool contient_(TypeEvenementDossier type, const fs::path& chemin) const {
        for (const auto& e : evenements_)
            if (e.type == type && e.chemins == std::vector<fs::path>{chemin}) return true;
        return false;
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<EvenementDossier> evenements_;
    std::vector<std::string> erreurs_;
};

class Surveillance : public testing::Test {
protected:
    void SetUp() override {
        dossier_ = fs::temp_directory_path() / ("kavor-surveillance-" + std::to_string(::getpid()) + "-" +
                                                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dossier_);
        fs::create_directories(dossier_ / "sous_dossier");
        fs::create_directories(dossier_.string() + "_voisin");
    }
    void TearDown() override {
        fs::remove_all(dossier_);
        fs::remove_all(dossier_.string() + "_voisin");
    }
    fs::path dossier_;
};

TEST_F(Surveillance, CreationModificationRenommageEtSuppression) {
    Collecte c;
    auto s = SurveillanceDossier::demarrer(dossier_, c.rappel());
    ASSERT_TRUE(s.has_value()) << s.error();
    const auto statut = dossier_ / "Kavor_scalper_status.json";

    std::ofstream(statut) << "{}";
    EXPECT_TRUE(c.attendre(TypeEvenementDossier::creation, statut));
    EXPECT_TRUE(c.attendre(TypeEvenementDossier::modification, statut));

    // The EA's atomic rewrite: a temporary file renamed over the status, and a file moved in from outside.
    const auto temporaire = dossier_ / "Kavor_scalper_status.tmp";
    std::ofstream(temporaire) << "{\"a\":1}";
    fs::rename(temporaire, statut);
    EXPECT_TRUE(c.attendre(TypeEvenementDossier::suppression, temporaire));
    const auto dehors = fs::path(dossier_.string() + "_voisin") / "Kavorscalper_startup.json";
    std::ofstream(dehors) << "[]";
    fs::rename(dehors, dossier_ / "Kavorscalper_startup.json");
    EXPECT_TRUE(c.attendre(TypeEvenementDossier::modification, dossier_ / "Kavorscalper_startup.json"));

    fs::remove(statut);
    EXPECT_TRUE(c.attendre(TypeEvenementDossier::suppression, statut));
}

TEST_F(Surveillance, RienDesSousDossiersEtPlusRienApresLArret) {
    Collecte c;
    auto s = SurveillanceDossier::demarrer(dossier_, c.rappel());
    ASSERT_TRUE(s.has_value()) << s.error();
    std::ofstream(dossier_ / "sous_dossier" / "interne.json") << "{}";
    // A marker written after: once it is seen, the earlier change would have been reported before it.
    std::ofstream(dossier_ / "repere") << "x";
    ASSERT_TRUE(c.attendre(TypeEvenementDossier::creation, dossier_ / "repere"));
    EXPECT_FALSE(c.contient(TypeEvenementDossier::creation, dossier_ / "sous_dossier" / "interne.json"));
    EXPECT_FALSE(c.contient(TypeEvenementDossier::modification, dossier_ / "sous_dossier" / "interne.json"));

    s->reset();  // returns once the thread has stopped
    const auto avant = c.nombre();
    std::ofstream(dossier_ / "apres_arret") << "x";
    EXPECT_EQ(c.nombre(), avant);
}

TEST_F(Surveillance, DossierAbsentOuFichierRefuses) {
    Collecte c;
    auto absent = SurveillanceDossier::demarrer(dossier_ / "absent", c.rappel());
    ASSERT_FALSE(absent.has_value());
    EXPECT_EQ(absent.error(), "Le dossier à surveiller n'existe pas : " + (dossier_ / "absent").string());
    std::ofstream(dossier_ / "fichier") << "x";
    auto fichier = SurveillanceDossier::demarrer(dossier_ / "fichier", c.rappel());
    ASSERT_FALSE(fichier.has_value());
    EXPECT_EQ(fichier.error(), "Le chemin à surveiller n'est pas un dossier : " + (dossier_ / "fichier").string());
}

TEST_F(Surveillance, LeDossierSupprimeEstSignaleCommeErreur) {
    KAVOR_SAUTER_SOUS_WINE("wine ne retire le dossier qu'une fois sa surveillance fermée et ne la prévient pas");
    Collecte c;
    const auto cible = dossier_ / "sous_dossier";
    auto s = SurveillanceDossier::demarrer(cible, c.rappel());
    ASSERT_TRUE(s.has_value()) << s.error();
    fs::remove_all(cible);
    EXPECT_TRUE(c.attendre_erreur());
}

TEST_F(Surveillance, LeDossierDeplaceEstSignaleCommeErreur) {
    Collecte c;
    const auto cible = dossier_ / "sous_dossier";
    auto s = SurveillanceDossier::demarrer(cible, c.rappel());
    ASSERT_TRUE(s.has_value()) << s.error();
    fs::rename(cible, dossier_ / "sous_dossier_deplace");
    EXPECT_TRUE(c.attendre_erreur());
}

// A process may watch far more folders than a user may have watcher instances (128 on Linux): each
// watcher gets the events of its own folder only, and one that stops leaves the others running.
TEST_F(Surveillance, TroisCentsDossiersChacunSesEvenements) {
    constexpr int nombre = 300;
    std::vector<std::unique_ptr<Collecte>> collectes;
    std::vector<std::unique_ptr<SurveillanceDossier>> surveillances;
    for (int i = 0; i < nombre; ++i) {
        const auto d = dossier_ / ("graphique_" + std::to_string(i));
        fs::create_directories(d);
        collectes.push_back(std::make_unique<Collecte>());
        auto s = SurveillanceDossier::demarrer(d, collectes.back()->rappel());
        ASSERT_TRUE(s.has_value()) << i << " : " << s.error();
        surveillances.push_back(std::move(*s));
    }
    // Two watchers of one folder both hear it.
    Collecte double_c;
    auto double_s = SurveillanceDossier::demarrer(dossier_ / "graphique_7", double_c.rappel());
    ASSERT_TRUE(double_s.has_value()) << double_s.error();

    for (int i = 0; i < nombre; ++i) std::ofstream(dossier_ / ("graphique_" + std::to_string(i)) / "kavorstatus.json") << i;
    for (int i = 0; i < nombre; ++i) {
        const auto d = dossier_ / ("graphique_" + std::to_string(i));
        EXPECT_TRUE(collectes[i]->attendre(TypeEvenementDossier::creation, d / "kavorstatus.json")) << i;
    }
    EXPECT_TRUE(double_c.attendre(TypeEvenementDossier::creation, dossier_ / "graphique_7" / "kavorstatus.json"));
    // Nothing of a neighbour's folder.
    EXPECT_FALSE(collectes[0]->contient(TypeEvenementDossier::creation, dossier_ / "graphique_1" / "kavorstatus.json"));

    // The first watcher of folder 7 stops; the second still hears it, and so do the other folders.
    surveillances[7].reset();
    const auto avant = collectes[7]->nombre();
    std::ofstream(dossier_ / "graphique_7" / "apres") << "x";
    std::ofstream(dossier_ / "graphique_8" / "apres") << "x";
    EXPECT_TRUE(double_c.attendre(TypeEvenementDossier::creation, dossier_ / "graphique_7" / "apres"));
    EXPECT_TRUE(collectes[8]->attendre(TypeEvenementDossier::creation, dossier_ / "graphique_8" / "apres"));
    EXPECT_EQ(collectes[7]->nombre(), avant);
}

}  // namespace
