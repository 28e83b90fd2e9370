// The gold sniper's work per EA status: one supervisor decision, and the text of one command.

#include <benchmark/benchmark.h>

#include <chrono>

#include "commun/journal/journal.hpp"
#include "strategies/gold_sniper/core/superviseur.hpp"

namespace {

using namespace strategies::gold_sniper::core;

void BM_DecisionSuperviseur(benchmark::State& state) {
    // Only errors are let through, so that log output does not weigh on the timed decisions.
    commun::journal::installer_console({.niveau_min = commun::journal::Niveau::error, .couleurs = false});
    commun::temps::HorlogeManuelle horloge(std::chrono::system_clock::now());
    auto sup = SniperSupervisor::start(GoldSniperConfig{}, horloge);
    for (int i = 0; i < 100; ++i) {
        // Alternates 1999 for even i and 2001 for odd i, so the history moves without a trend.
        const double c = 2000.0 + (i % 2 ? 1.0 : -1.0);
        sup.buffers.m5.push_back({c, c + 0.5, c - 0.5, c, 50, i * 300});
    }
    // Comes after the loop above, so that the M5 candles are there to warm up from.
    sup.prechauffer_indicateurs();
    sup.buffers.m1.push_back({2000.0, 2000.5, 1999.5, 2000.0, 10, 0});
    double bid = 2000.0;
    int n = 0;
    for (auto _ : state) {
        horloge.avancer(std::chrono::milliseconds(100));
        // Up on three ticks in seven and down on four: a net -0.01 every seven ticks, so 700
        // iterations lower the bid by 1.00.
        bid += (++n % 7 < 3) ? 0.01 : -0.01;
        sup.buffers.ajouter_tick({bid, bid + 0.2, 20.0, n});
        // Echoes the supervisor's own position back as the EA's count, so the two agree before
        // each decision.
        sup.sync_positions(sup.position ? 1 : 0, bid, std::nullopt, false);
        benchmark::DoNotOptimize(sup.on_tick(sup.position ? 0.3 : 0.0));
    }
}
BENCHMARK(BM_DecisionSuperviseur);

void BM_TexteCommandeAchat(benchmark::State& state) {
    const SniperOrder ordre = Buy{0.01, 0.0, 1765850400123};
    for (auto _ : state) benchmark::DoNotOptimize(texte_commande_sniper(ordre, 1765850400));
}
BENCHMARK(BM_TexteCommandeAchat);

}  // namespace

BENCHMARK_MAIN();
