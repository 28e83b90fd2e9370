// The watch on one write, on the real runtime and a manual clock: a write stands for the socket's,
// which ends when the test ends it or when the watch cuts it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_future.hpp>

#include "cerveau_vocal/surveillance_envoi.hpp"
#include "commun/execution/canal.hpp"
#include "commun/execution/execution.hpp"

namespace {

using namespace std::chrono_literals;
using boost::system::error_code;
using cerveau_vocal::Coupure;
using cerveau_vocal::IssueEnvoi;

boost::asio::awaitable<error_code> ecriture_en_attente(commun::execution::Recepteur<error_code> fin) {
    auto ec = co_await fin.recevoir();
    co_return ec ? *ec : error_code(boost::asio::error::eof);
}

struct CasSurveillance {
    const char* nom;
    int pas_avec_progres;  // 1 s steps with some progress made before each
    int pas_sans_progres;  // then 1 s steps without progress
    bool abandon;          // the session gives up before the steps without progress
    Coupure coupure;       // what ends the write: aucune, the test completes it after the steps
};

class SurveillanceEnvoi : public ::testing::TestWithParam<CasSurveillance> {
protected:
    void SetUp() override {
        auto rt = commun::execution::Runtime::creer(2, 1);
        ASSERT_TRUE(rt) << rt.error();
        runtime = std::move(*rt);
    }

    // Starts the watched write; `couper` ends it as the socket's close would.
    std::future<IssueEnvoi> lancer() {
        auto [vers_fin, fin] = commun::execution::creer_canal<error_code>(runtime->executeur(), 1);
        vers_fin_ = vers_fin;
        cerveau_vocal::ReglagesSurveillanceEnvoi reglages{.minuterie = &minuterie,
                                                          .sans_progres = 5s,
                                                          .intervalle = 1s,
                                                          .abandonner = [this] { return abandon.load(); }};
        return boost::asio::co_spawn(
            runtime->executeur(),
            cerveau_vocal::surveiller_envoi(
                ecriture_en_attente(std::move(fin)), [this] { return progres.load(); },
                [this, vers_fin = vers_fin_] {
                    ++coupures;
                    vers_fin.essayer_envoyer(boost::asio::error::operation_aborted);
                },
                std::move(reglages)),
            boost::asio::use_future);
    }

    // One step of the clock, once the watch waits for it (what it sees changes only then).
    void pas(bool avec_progres, bool abandonner = false) {
        ASSERT_TRUE(minuterie.attendre_dormeurs(1, 10s));
        if (avec_progres) progres += 1000;
        if (abandonner) abandon = true;
        minuterie.avancer(1s);
    }

    commun::temps::HorlogeManuelle horloge;
    commun::execution::MinuterieManuelle minuterie{horloge};
    std::unique_ptr<commun::execution::Runtime> runtime;
    commun::execution::Emetteur<error_code> vers_fin_;
    std::atomic<std::uint64_t> progres{0};
    std::atomic<bool> abandon{false};
    std::atomic<int> coupures{0};
};

TEST_P(SurveillanceEnvoi, CoupeSeulementSansProgresOuSurAbandon) {
    const CasSurveillance& cas = GetParam();
    auto issue = lancer();
    for (int i = 0; i < cas.pas_avec_progres; ++i) pas(true);
    for (int i = 0; i < cas.pas_sans_progres; ++i) pas(false, cas.abandon);
    if (cas.coupure == Coupure::aucune) {
        // Still running after every step: the test ends it.
        ASSERT_TRUE(minuterie.attendre_dormeurs(1, 10s));
        EXPECT_EQ(coupures.load(), 0);
        vers_fin_.essayer_envoyer(error_code{});
    }
    ASSERT_EQ(issue.wait_for(10s), std::future_status::ready);
    const IssueEnvoi fin = issue.get();
    EXPECT_EQ(fin.coupure, cas.coupure);
    EXPECT_EQ(coupures.load(), cas.coupure == Coupure::aucune ? 0 : 1);
    EXPECT_EQ(fin.erreur, cas.coupure == Coupure::aucune ? error_code{} : error_code(boost::asio::error::operation_aborted));
}

INSTANTIATE_TEST_SUITE_P(
    Cas, SurveillanceEnvoi,
    ::testing::Values(CasSurveillance{"QuatreSecondesSansProgresPassent", 0, 4, false, Coupure::aucune},
                      CasSurveillance{"CinqSecondesSansProgresCoupent", 0, 5, false, Coupure::sans_progres},
                      CasSurveillance{"LeProgresRepousseLeDelai", 12, 4, false, Coupure::aucune},
                      CasSurveillance{"SansProgresApresDuProgres", 3, 5, false, Coupure::sans_progres},
                      CasSurveillance{"AbandonAuTicSuivant", 2, 1, true, Coupure::abandon}),
    [](const auto& info) { return info.param.nom; });

TEST_F(SurveillanceEnvoi, EcritureTermineeRendSonErreurSansCouper) {
    auto issue = lancer();
    vers_fin_.essayer_envoyer(boost::asio::error::broken_pipe);
    ASSERT_EQ(issue.wait_for(10s), std::future_status::ready);
    const IssueEnvoi fin = issue.get();
    EXPECT_EQ(fin.coupure, Coupure::aucune);
    EXPECT_EQ(fin.erreur, error_code(boost::asio::error::broken_pipe));
    EXPECT_EQ(coupures.load(), 0);
}

}  // namespace
