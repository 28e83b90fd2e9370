// Stress of the two-sided channel wait on the real runtime: a plain thread sends each value just as
// the wait's 50 µs system timer ends (sweeping the few microseconds the timer's completion comes late),
// so that both sides finish together on different threads. One run per process, so that a crash ends
// only its own run.
//
//   build/bin/stress_recevoir_ou [fils] [appels] [ou|jusqua]     (defaults: 2 threads, 10000 calls, ou)
//
// `ou` waits with `recevoir_ou` on a sleep of the clock, `jusqua` with `recevoir_jusqua` on its deadline.
//
// Prints one line; exit 0 when every call returned, no call threw and every value sent arrived exactly
// once and in order; 1 on a wrong outcome or an exception; 3 when the run is stuck (more than 60 s).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "commun/execution/canal.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/execution/runtime.hpp"

namespace ex = commun::execution;
using horloge = std::chrono::steady_clock;

namespace {

struct Bilan {
    long appels = 0, par_valeur = 0, par_delai = 0, ensemble = 0;
    std::vector<int> recus;
    int envoyes = 0;
};

boost::asio::awaitable<Bilan> course(boost::asio::any_io_executor executeur, int appels, bool jusqua) {
    auto& minuterie = ex::minuterie_systeme();
    auto [tx, rx] = ex::creer_canal<int>(executeur, ex::capacite_illimitee);
    std::atomic<std::int64_t> echeance{0};  // ticks of the steady clock; 0: no deadline to meet
    std::atomic<bool> fin{false};
    std::atomic<int> envoyes{0};
    std::thread fil([&, tx = std::move(tx)]() mutable {
        for (int i = 1;; ++i) {
            std::int64_t e;
            while ((e = echeance.exchange(0)) == 0) {
                if (fin) return;
                std::this_thread::yield();
            }
            e += horloge::duration(std::chrono::microseconds(i % 16 * 8)).count();
            while (horloge::now().time_since_epoch().count() < e) {
            }
            tx.essayer_envoyer(i);
            envoyes = i;
        }
    });
    Bilan b;
    for (int n = 0; n < appels; ++n) {
        const auto limite = minuterie.maintenant() + std::chrono::microseconds(50);
        echeance = limite.time_since_epoch().count();
        auto r = jusqua ? co_await rx.recevoir_jusqua(minuterie, limite)
                        : co_await rx.recevoir_ou(minuterie.attendre_jusqua(limite));
        ++b.appels;
        if (r.message) {
            b.recus.push_back(*r.message);
            ++(r.autre_fini ? b.ensemble : b.par_valeur);
        } else if (r.autre_fini) {
            ++b.par_delai;
        }
    }
    fin = true;
    fil.join();
    b.envoyes = envoyes;
    while (auto v = rx.essayer_recevoir()) b.recus.push_back(*v);
    co_return b;
}

}  // namespace

int main(int argc, char** argv) {
    const int fils = argc > 1 ? std::atoi(argv[1]) : 2;
    const int appels = argc > 2 ? std::atoi(argv[2]) : 10000;
    const bool jusqua = argc > 3 && std::string(argv[3]) == "jusqua";
    auto runtime = ex::Runtime::creer(static_cast<std::size_t>(fils), 1);
    if (!runtime) {
        std::fprintf(stderr, "%s\n", runtime.error().c_str());
        return 1;
    }
    const auto debut = horloge::now();
    auto futur = boost::asio::co_spawn((*runtime)->contexte(), course((*runtime)->executeur(), appels, jusqua),
                                       boost::asio::use_future);
    if (futur.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::printf("fils=%d appels=%d : BLOQUÉ après 60 s\n", fils, appels);
        std::fflush(stdout);
        std::_Exit(3);
    }
    Bilan b;
    try {
        b = futur.get();
    } catch (const std::exception& e) {
        std::printf("fils=%d appels=%d : EXCEPTION %s\n", fils, appels, e.what());
        return 1;
    }
    bool ordre = static_cast<int>(b.recus.size()) == b.envoyes;
    for (std::size_t i = 0; ordre && i < b.recus.size(); ++i) ordre = b.recus[i] == static_cast<int>(i) + 1;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(horloge::now() - debut).count();
    std::printf("fils=%d appels=%ld envoyés=%d reçus=%zu (valeur seule %ld, délai seul %ld, les deux %ld) %s en %lld ms\n",
                fils, b.appels, b.envoyes, b.recus.size(), b.par_valeur, b.par_delai, b.ensemble,
                ordre ? "OK" : "ÉCHEC : valeurs perdues, doublées ou dans le désordre", static_cast<long long>(ms));
    return ordre ? 0 : 1;
}
