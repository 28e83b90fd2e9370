// The watcher's contract, the same on both systems: what is reported, and how it reaches the caller (on
// the executor given, a strand included, one call at a time, in order, and never once stopped).

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "banc_essai/support/sous_wine.hpp"
#include "commun/execution/runtime.hpp"
#include "plateforme/surveillance_dossier.hpp"
#include "plateforme/tests/surveillance/collecte.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plateforme::SurveillanceDossier;
using plateforme::essai::Collecte;
using plateforme::TypeEvenementDossier;

// Each case runs on the real runtime (two threads, as the engine's has several), given either its
// executor or a strand of it.
enum class Mode { runtime, brin };

class Surveillance : public testing::TestWithParam<Mode> {
protected:
    // The executor given to the watchers, and whether a call runs inside it.
    boost::asio::any_io_executor executeur() {
        if (GetParam() == Mode::runtime) return runtime_->executeur();
        return brin_;
    }
    std::function<bool()> sur_executeur() {
        if (GetParam() == Mode::runtime) return [ex = runtime_->contexte().get_executor()] { return ex.running_in_this_thread(); };
        return [brin = brin_] { return brin.running_in_this_thread(); };
    }
    std::expected<std::unique_ptr<SurveillanceDossier>, std::string> demarrer(const fs::path& dossier,
                                                                             plateforme::RappelSurveillance rappel,
                                                                             plateforme::NomsEntrees noms = {}) {
        return SurveillanceDossier::demarrer(dossier, std::move(rappel), executeur(), std::move(noms));
    }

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
    std::unique_ptr<commun::execution::Runtime> runtime_ = commun::execution::Runtime::creer(2, 1).value();
    boost::asio::strand<boost::asio::io_context::executor_type> brin_ = boost::asio::make_strand(runtime_->contexte());
};

INSTANTIATE_TEST_SUITE_P(Modes, Surveillance, testing::Values(Mode::runtime, Mode::brin),
                         [](const testing::TestParamInfo<Mode>& i) {
                             return i.param == Mode::runtime ? "runtime" : "brin";
                         });

// A hundred entries made one after the other are reported in that order, each inside the executor
// given (checked by the collector), from a runtime with more than one thread; and so they are to a
// watcher of the same folder started first on another strand of that runtime.
TEST_P(Surveillance, SurLExecuteurDonneUnAppelALaFoisDansLOrdre) {
    const auto autre_brin = boost::asio::make_strand(runtime_->contexte());
    Collecte premiere([autre_brin] { return autre_brin.running_in_this_thread(); });
    auto s_premiere = SurveillanceDossier::demarrer(dossier_, premiere.rappel(), autre_brin);
    ASSERT_TRUE(s_premiere.has_value()) << s_premiere.error();
    Collecte c(sur_executeur());
    auto s = demarrer(dossier_, c.rappel());
    ASSERT_TRUE(s.has_value()) << s.error();
    std::vector<fs::path> attendus;
    for (int i = 0; i < 100; ++i) {
        attendus.push_back(dossier_ / ("f" + std::to_string(i)));
        std::ofstream(attendus.back()) << i;
    }
    ASSERT_TRUE(c.attendre(TypeEvenementDossier::creation, attendus.back()));
    EXPECT_EQ(c.creations(), attendus);
    ASSERT_TRUE(premiere.attendre(TypeEvenementDossier::creation, attendus.back()));
    EXPECT_EQ(premiere.creations(), attendus);
}

// Changes read and not yet handed over when the watcher goes are dropped: its destructor waits for
// no executor (this one does not even run), the handler is released at once, and once the executor
// runs, it finishes what the stop left and has nothing more to do.
TEST_P(Surveillance, ArreteAvecDesChangementsEnAttente) {
    boost::asio::io_context arrete;
    auto brin = boost::asio::make_strand(arrete);
    const boost::asio::any_io_executor ex =
        GetParam() == Mode::runtime ? boost::asio::any_io_executor(arrete.get_executor()) : boost::asio::any_io_executor(brin);
    std::atomic<int> appels{0};
    auto jeton = std::make_shared<int>(0);
    const std::weak_ptr<int> temoin = jeton;
    auto s = SurveillanceDossier::demarrer(dossier_, [&appels, jeton = std::move(jeton)](auto) { ++appels; }, ex);
    ASSERT_TRUE(s.has_value()) << s.error();
    for (int i = 0; i < 20; ++i) std::ofstream(dossier_ / ("f" + std::to_string(i))) << i;

    auto arret = std::async(std::launch::async, [&] { s->reset(); });
    const bool rendu = arret.wait_for(5s) == std::future_status::ready;
    EXPECT_TRUE(rendu) << "le destructeur attend l'exécuteur";
    if (rendu) {
        EXPECT_TRUE(temoin.expired());
    }
    arrete.run_for(5s);
    arret.get();
    EXPECT_TRUE(arrete.stopped()) << "il reste du travail à l'exécuteur après l'arrêt";
    EXPECT_EQ(appels, 0);
}

// The engine's runtime drops the tasks still suspended when it stops: a watcher that one of them owns
// goes with its context's shutdown, which does not wait on it.
TEST_P(Surveillance, PartAvecLArretDeSonContexte) {
    auto contexte = std::make_unique<boost::asio::io_context>();
    auto jeton = std::make_shared<int>(0);
    const std::weak_ptr<int> temoin = jeton;
    {
        // No strand of the context outlives it.
        auto brin = boost::asio::make_strand(*contexte);
        const boost::asio::any_io_executor ex = GetParam() == Mode::runtime
                                                    ? boost::asio::any_io_executor(contexte->get_executor())
                                                    : boost::asio::any_io_executor(brin);
        auto s = SurveillanceDossier::demarrer(dossier_, [jeton = std::move(jeton)](auto) {}, ex);
        ASSERT_TRUE(s.has_value()) << s.error();
        boost::asio::post(*contexte, [tache = std::shared_ptr<SurveillanceDossier>(std::move(*s))] {});
    }
    std::ofstream(dossier_ / "f") << "x";
    auto arret = std::async(std::launch::async, [&] { contexte.reset(); });
    EXPECT_EQ(arret.wait_for(5s), std::future_status::ready) << "l'arrêt du contexte attend la surveillance";
    arret.get();
    EXPECT_TRUE(temoin.expired());
}

// Destroyed inside the executor while changes keep coming: nothing is reported once it is gone.
TEST_P(Surveillance, DetruiteSurLExecuteurPendantUneRafale) {
    Collecte c(sur_executeur());
    Collecte temoin(sur_executeur());
    auto s = demarrer(dossier_, c.rappel());
    ASSERT_TRUE(s.has_value()) << s.error();
    auto s_temoin = demarrer(dossier_, temoin.rappel());
    ASSERT_TRUE(s_temoin.has_value()) << s_temoin.error();
    std::jthread ecrivain([&](std::stop_token fin) {
        for (int i = 0; !fin.stop_requested(); ++i) std::ofstream(dossier_ / ("r" + std::to_string(i % 50))) << i;
    });
    ASSERT_TRUE(c.attendre(TypeEvenementDossier::modification, dossier_ / "r0"));
    std::promise<std::size_t> vus;
    boost::asio::post(executeur(), [&] {
        s->reset();
        vus.set_value(c.nombre());
    });
    auto vus_a_l_arret = vus.get_future();
    EXPECT_EQ(vus_a_l_arret.wait_for(5s), std::future_status::ready);
    const std::size_t a_l_arret = vus_a_l_arret.get();
    ecrivain.request_stop();
    ecrivain.join();
    // Read after the stop: once the other watcher has it, whatever was read before has been handed over.
    std::ofstream(dossier_ / "repere") << "x";
    ASSERT_TRUE(temoin.attendre(TypeEvenementDossier::creation, dossier_ / "repere"));
    EXPECT_EQ(c.nombre(), a_l_arret);
}

TEST_P(Surveillance, CreationModificationRenommageEtSuppression) {
    Collecte c(sur_executeur());
    auto s = demarrer(dossier_, c.rappel());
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

// A watcher given names hears only those entries (ASCII case aside), and still hears its folder's loss.
TEST_P(Surveillance, DesNomsDonnesSeulsSontEntendus) {
    Collecte tout(sur_executeur()), filtre(sur_executeur());
    auto s_tout = demarrer(dossier_, tout.rappel());
    ASSERT_TRUE(s_tout.has_value()) << s_tout.error();
    auto s_filtre = demarrer(dossier_, filtre.rappel(), {"kavorstatus.json", "kavorhistory.json"});
    ASSERT_TRUE(s_filtre.has_value()) << s_filtre.error();

    const auto part = dossier_ / "kavorstatus.json.part";
    std::ofstream(part) << "{}";
    fs::rename(part, dossier_ / "KavorStatus.json");
    std::ofstream(dossier_ / "kavorcommand.tmp") << "{}";
    std::ofstream(dossier_ / "kavorhistory.json") << "[]";
    std::ofstream(dossier_ / "repere") << "x";
    ASSERT_TRUE(tout.attendre(TypeEvenementDossier::creation, dossier_ / "repere"));
    EXPECT_TRUE(tout.contient(TypeEvenementDossier::creation, part));

    EXPECT_TRUE(filtre.attendre(TypeEvenementDossier::modification, dossier_ / "KavorStatus.json"));
    EXPECT_TRUE(filtre.attendre(TypeEvenementDossier::modification, dossier_ / "kavorhistory.json"));
    for (const auto& autre : {part, dossier_ / "kavorcommand.tmp", dossier_ / "repere"})
        for (const auto type : {TypeEvenementDossier::creation, TypeEvenementDossier::modification,
                                TypeEvenementDossier::suppression})
            EXPECT_FALSE(filtre.contient(type, autre)) << autre;

    const auto deplace = dossier_.string() + "_voisin/deplace";
    fs::rename(dossier_, deplace);
    const auto erreur = filtre.attendre_premiere_erreur();
    fs::rename(deplace, dossier_);
    ASSERT_TRUE(erreur);
    EXPECT_TRUE(erreur->fin);
}

TEST_P(Surveillance, RienDesSousDossiersEtPlusRienApresLArret) {
    Collecte c(sur_executeur());
    auto s = demarrer(dossier_, c.rappel());
    ASSERT_TRUE(s.has_value()) << s.error();
    std::ofstream(dossier_ / "sous_dossier" / "interne.json") << "{}";
    // A marker written after: once it is seen, the earlier change would have been reported before it.
    std::ofstream(dossier_ / "repere") << "x";
    ASSERT_TRUE(c.attendre(TypeEvenementDossier::creation, dossier_ / "repere"));
    EXPECT_FALSE(c.contient(TypeEvenementDossier::creation, dossier_ / "sous_dossier" / "interne.json"));
    EXPECT_FALSE(c.contient(TypeEvenementDossier::modification, dossier_ / "sous_dossier" / "interne.json"));

    s->reset();  // once it returns, nothing more is reported
    const auto avant = c.nombre();
    std::ofstream(dossier_ / "apres_arret") << "x";
    EXPECT_EQ(c.nombre(), avant);
}

TEST_P(Surveillance, DossierAbsentOuFichierRefuses) {
    Collecte c(sur_executeur());
    auto absent = demarrer(dossier_ / "absent", c.rappel());
    ASSERT_FALSE(absent.has_value());
    EXPECT_EQ(absent.error(), "Le dossier à surveiller n'existe pas : " + (dossier_ / "absent").string());
    std::ofstream(dossier_ / "fichier") << "x";
    auto fichier = demarrer(dossier_ / "fichier", c.rappel());
    ASSERT_FALSE(fichier.has_value());
    EXPECT_EQ(fichier.error(), "Le chemin à surveiller n'est pas un dossier : " + (dossier_ / "fichier").string());
}

TEST_P(Surveillance, LeDossierSupprimeEstSignaleCommeErreur) {
    KAVOR_SAUTER_SOUS_WINE("wine ne retire le dossier qu'une fois sa surveillance fermée et ne la prévient pas");
    Collecte c(sur_executeur());
    const auto cible = dossier_ / "sous_dossier";
    auto s = demarrer(cible, c.rappel());
    ASSERT_TRUE(s.has_value()) << s.error();
    fs::remove_all(cible);
    const auto erreur = c.attendre_premiere_erreur();
    ASSERT_TRUE(erreur);
    EXPECT_TRUE(erreur->fin);
}

// A file still open in the folder holds the system's own notice of the removal back until it is
// closed: the removal is reported all the same, while it is open.
TEST_P(Surveillance, LeDossierSupprimeAvecUnFichierOuvertEstSignaleAussitot) {
    KAVOR_SAUTER_SOUS_WINE("un fichier ouvert ne peut pas y être supprimé");
    Collecte c(sur_executeur());
    const auto cible = dossier_ / "sous_dossier";
    auto s = demarrer(cible, c.rappel());
    ASSERT_TRUE(s.has_value()) << s.error();
    std::ofstream ouvert(cible / "kavorstatus.json");
    ouvert << "{}" << std::flush;
    fs::remove_all(cible);
    const auto erreur = c.attendre_premiere_erreur();
    ASSERT_TRUE(erreur);
    EXPECT_TRUE(erreur->fin);
}

// The EA's command writer makes a chart folder again as soon as it writes: the folder that went away
// is still reported lost, once and for all.
TEST_P(Surveillance, LeDossierRecreeAussitotResteSignalePerdu) {
    KAVOR_SAUTER_SOUS_WINE("wine ne retire le dossier qu'une fois sa surveillance fermée et ne la prévient pas");
    Collecte c(sur_executeur());
    const auto cible = dossier_ / "sous_dossier";
    auto s = demarrer(cible, c.rappel());
    ASSERT_TRUE(s.has_value()) << s.error();
    fs::remove_all(cible);
    fs::create_directories(cible);
    std::ofstream(cible / "kavorcommand.json") << "{}";
    const auto erreur = c.attendre_premiere_erreur();
    ASSERT_TRUE(erreur);
    EXPECT_TRUE(erreur->fin);
}

TEST_P(Surveillance, LeDossierDeplaceEstSignaleCommeErreur) {
    Collecte c(sur_executeur());
    const auto cible = dossier_ / "sous_dossier";
    auto s = demarrer(cible, c.rappel());
    ASSERT_TRUE(s.has_value()) << s.error();
    const auto deplace = dossier_ / "sous_dossier_deplace";
    fs::rename(cible, deplace);
    const auto erreur = c.attendre_premiere_erreur();
    ASSERT_TRUE(erreur);
    EXPECT_TRUE(erreur->fin);
    // Its entries are no longer under the watched path: nothing of them is reported. A watcher of the
    // folder at its new place sees the write; by then the first would have seen it too.
    Collecte nouvelle(sur_executeur());
    auto s2 = demarrer(deplace, nouvelle.rappel());
    ASSERT_TRUE(s2.has_value()) << s2.error();
    const auto avant = c.nombre();
    std::ofstream(deplace / "apres_deplacement") << "x";
    ASSERT_TRUE(nouvelle.attendre(TypeEvenementDossier::creation, deplace / "apres_deplacement"));
    EXPECT_EQ(c.nombre(), avant);
}

// A process may watch far more folders than a user may have watcher instances (128 on Linux): each
// watcher gets the events of its own folder only, and one that stops leaves the others running.
TEST_P(Surveillance, TroisCentsDossiersChacunSesEvenements) {
    constexpr int nombre = 300;
    std::vector<std::unique_ptr<Collecte>> collectes;
    std::vector<std::unique_ptr<SurveillanceDossier>> surveillances;
    for (int i = 0; i < nombre; ++i) {
        const auto d = dossier_ / ("graphique_" + std::to_string(i));
        fs::create_directories(d);
        collectes.push_back(std::make_unique<Collecte>(sur_executeur()));
        auto s = demarrer(d, collectes.back()->rappel());
        ASSERT_TRUE(s.has_value()) << i << " : " << s.error();
        surveillances.push_back(std::move(*s));
    }
    // Two watchers of one folder both hear it.
    Collecte double_c(sur_executeur());
    auto double_s = demarrer(dossier_ / "graphique_7", double_c.rappel());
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
