// STOP and MANUAL_ORDER through the real binary under load: 200 smart-grid charts whose EAs rewrite
// their status every 20 ms and take every command, a second client polling STATUS_REQUEST every 3 ms,
// START/STOP cycles and manual CLOSE_ALLs racing them. Every request answers, every STOP's CLOSE_ALL
// reaches every chart, and no order of an ended run follows it.

#include "moteur_lance.hpp"

#include "banc_essai/arret_sous_charge/arret_sous_charge.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "plateforme/systeme_hote.hpp"

namespace {

using namespace std::chrono_literals;

class StopWritePathEndToEnd : public bout_en_bout::MoteurTest {};

#if defined(__SANITIZE_THREAD__)
constexpr bool sous_tsan = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool sous_tsan = true;
#else
constexpr bool sous_tsan = false;
#endif
#else
constexpr bool sous_tsan = false;
#endif

bool sous_charge_reduite() { return sous_tsan || plateforme::sous_wine(); }

TEST_F(StopWritePathEndToEnd, TwoHundredChartsEveryStopAndManualOrderAnswersAndEveryChartGetsItsCloseAll) {
    lancer();
    banc_essai::ReglagesArretSousCharge reglages;
    reglages.fichiers_communs = banc_essai::fichiers_communs_de(temp.roaming());
    reglages.graphiques = 200;
    reglages.cycles = 3;
    reglages.delai_graphiques = 15s;
    if (sous_charge_reduite()) {
        // ThreadSanitizer's slowdown on two cores, or wine's file emulation, cannot keep 200 EAs at 20 ms:
        // 40 charts at 100 ms (the wedge this pins showed from 30 to 50 charts) still race STOP against
        // the pool's retried orders, with deadlines sized for a run some ten times slower than native.
        reglages.graphiques = 40;
        reglages.periode_ea = 100ms;
        reglages.periode_status = 10ms;
        reglages.delai_reponse = 30s;
        reglages.delai_graphiques = 30s;
    }
    const auto bilan = banc_essai::executer_arret_sous_charge(reglages);
    EXPECT_TRUE(bilan.sain()) << banc_essai::texte_bilan(bilan);
    EXPECT_EQ(bilan.cycles, 3u) << banc_essai::texte_bilan(bilan);
    EXPECT_GT(bilan.status_repondus, 0u);
    EXPECT_GT(bilan.ordres_manuels_repondus, 0u);
    // Still answering once the load is gone.
    EXPECT_EQ(requete(R"({"type":"STATUS_REQUEST"})")["type"], "STATUS_REPLY");
}

}  // namespace
