// STOP under load through the real program, over many engine runs: the smart grid with N charts whose
// EAs rewrite their status every 20 ms and take every command, a client polling STATUS_REQUEST every
// 3 ms, MANUAL_ORDER CLOSE_ALLs at random moments and START/STOP cycles racing them (see
// banc_essai/arret_sous_charge). Each run is a fresh engine in a fresh home.
//
//   build/bin/stress_arret_grille [charts=200] [runs=10] [cycles=5] [reply deadline in s=10]
//
// Exit status: 0 when every run is sound, 1 when the engine could not run, 2 when a run wedged or missed
// a check.

#include <cstdio>
#include <cstdlib>

#include "banc_essai/arret_sous_charge/arret_sous_charge.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "moteur_reel.hpp"

int main(int argc, char** argv) {
    using namespace bench_live;
    const std::size_t graphiques = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 200;
    const int executions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const std::size_t cycles = argc > 3 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[3]))) : 5;
    const int delai_s = argc > 4 ? std::max(1, std::atoi(argv[4])) : 10;

    int bloquees = 0, en_defaut = 0;
    std::size_t stops = 0;
    for (int n = 1; n <= executions; ++n) {
        MoteurReel moteur;
        if (!moteur.lancer()) return 1;
        banc_essai::ReglagesArretSousCharge reglages;
        reglages.fichiers_communs = banc_essai::fichiers_communs_de(moteur.temp().roaming());
        reglages.graphiques = graphiques;
        reglages.cycles = cycles;
        reglages.graine = static_cast<std::uint64_t>(n);
        reglages.delai_reponse = std::chrono::seconds(delai_s);
        const auto bilan = banc_essai::executer_arret_sous_charge(reglages);
        stops += bilan.cycles;
        bloquees += bilan.sans_reponse > 0;
        en_defaut += !bilan.sain();
        std::printf("exécution %d/%d, %zu graphiques : %s : %s\n", n, executions, graphiques,
                    banc_essai::texte_bilan(bilan).c_str(), bilan.sain() ? "OK" : "ÉCHEC");
        std::fflush(stdout);
        if (!bilan.sain()) moteur.montrer_fin_sortie(4);
    }
    std::printf("bilan : %d exécutions de %zu graphiques, %zu STOP répondus, %d bloquées, %d en défaut\n", executions,
                graphiques, stops, bloquees, en_defaut);
    return en_defaut == 0 ? 0 : 2;
}
