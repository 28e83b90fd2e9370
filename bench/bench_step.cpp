// Step engine: one tick with a full 30-minute price history (18 000 entries at 10 ticks a second),
// on a random-walk price with no position open.
//
//   build/bin/bench_step
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#include "bridge/enregistrements_scalper.hpp"
#include "commun/temps/horloge.hpp"
#include "config/kavor_step_config.hpp"
#include "strategies/kavor_step/core/step_engine.hpp"

namespace {

struct Marche {
    // The constant seed makes each run replay the same walk with a given standard library.
    std::mt19937_64 alea{7};
    std::normal_distribution<double> pas{0.0, 0.05};
    bridge::scalper::ScalperStatus status;
    Marche() {
        status.symbol = "Step Index";
        status.bid = 1000.0;
        status.balance = 1000.0;
        status.equity = 1000.0;
        status.spread = 10.0;
    }
    // Updates the single status in place and returns a reference to it, so the next call
    // overwrites what the caller sees.
    const bridge::scalper::ScalperStatus& suivant() {
        status.bid += pas(alea);
        status.ask = status.bid + 0.1;
        return status;
    }
};

void BM_StepTick_HistoriquePlein(benchmark::State& state) {
    commun::temps::HorlogeManuelle horloge(commun::temps::InstantUtc{} + std::chrono::hours(480'000));
    strategies::kavor_step::core::StepEngine moteur(KavorStepConfig{}, horloge);
    moteur.start();
    Marche marche;
    // 18 000 steps of 100 ms make 1800 s, the full 30 minutes. This filling is outside the timed
    // loop.
    for (int i = 0; i < 18'000; ++i) {
        horloge.avancer(std::chrono::milliseconds(100));
        moteur.on_tick(marche.suivant());
    }
    for (auto _ : state) {
        // The clock must advance with each tick to keep the 10 per second spacing; this step and
        // the price draw are part of the measured time.
        horloge.avancer(std::chrono::milliseconds(100));
        benchmark::DoNotOptimize(moteur.on_tick(marche.suivant()));
    }
    // Reports the size at the end, to check that the ticks ran on a full history.
    state.counters["historique"] = static_cast<double>(moteur.price_history.size());
}
BENCHMARK(BM_StepTick_HistoriquePlein);

}  // namespace

BENCHMARK_MAIN();
