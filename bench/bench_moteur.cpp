// The engine host: STATUS request round trip over the local pipe (median, p99, requests per second,
// one client), against a bare echo server on the same pipe layer (the transport alone); and the
// engine's idle CPU over 10 s with the router and the screenshot archiver running.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "aiguilleur_strategie/demarreurs.hpp"
#include "aiguilleur_strategie/routeur.hpp"
#include "banc_essai/client_tube/client_tube.hpp"
#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/execution/runtime.hpp"
#include "commun/journal/journal.hpp"
#include "gestionnaire_captures/archiveur.hpp"
#include "ipc/server.hpp"
#include "taches/tache_detachee.hpp"

namespace {

using namespace std::chrono_literals;

struct Moteur {
    banc_essai::DossierTemporaire temp;
    std::unique_ptr<commun::execution::Runtime> runtime;
    etat_moteur::EtatPartage etat;

    Moteur() {
        temp.appliquer_environnement();
        // Quiet: the pipe's per-connection lines would only slow the loop down.
        commun::journal::installer_console({commun::journal::Niveau::error, false, "kavor_trading"});
        runtime = std::move(*commun::execution::Runtime::creer());
        etat = etat_moteur::partager_etat(etat_moteur::creer_etat_moteur(GoldSniperConfig{}));
    }

    void demarrer_ipc(std::string nom) {
        ipc::ContexteIpc contexte;
        contexte.etat = etat;
        contexte.pool = &runtime->pool();
        contexte.nom_tube = std::move(nom);
        taches::lancer_tache(runtime->executeur(), ipc::ecouter_pipe_ipc(contexte), "bench", "ipc");
    }
    void demarrer_taches_de_fond() {
        strategies::commun::ServicesStrategie services;
        services.pool = &runtime->pool();
        taches::lancer_tache(runtime->executeur(),
                             aiguilleur_strategie::executer_aiguilleur(etat, aiguilleur_strategie::demarreurs_du_moteur(services)),
                             "bench", "aiguilleur");
        taches::lancer_tache(runtime->executeur(), gestionnaire_captures::surveiller_captures(), "bench", "captures");
    }
};

// The transport alone: every line read is answered with the same fixed line.
boost::asio::awaitable<void> client_echo(std::shared_ptr<plateforme::ConnexionTube> c) {
    std::array<char, 8192> tampon;
    const std::string reponse = R"({"success":true,"type":"STATUS_REPLY"})" "\n";
    for (;;) {
        auto lu = co_await c->lire(tampon);
        if (!lu || *lu == 0) co_return;
        for (std::size_t i = 0; i < *lu; ++i)
            if (tampon[i] == '\n') (void)co_await c->ecrire(reponse);
    }
}

boost::asio::awaitable<void> serveur_echo(std::string nom) {
    const auto ex = co_await boost::asio::this_coro::executor;
    auto ecouteur = plateforme::EcouteurTube::creer(ex, nom);
    if (!ecouteur) co_return;
    for (;;) {
        auto c = co_await (*ecouteur)->accepter();
        if (c) taches::lancer_tache(ex, client_echo(std::move(*c)), "bench", "echo");
    }
}

struct Mesures {
    std::vector<double> durees_us;

    double aller_retour(banc_essai::ClientTube& client) {
        const auto debut = std::chrono::steady_clock::now();
        const auto reponse = client.requete(R"({"type":"STATUS_REQUEST"})");
        const auto fin = std::chrono::steady_clock::now();
        if (!reponse) return -1.0;
        durees_us.push_back(std::chrono::duration<double, std::micro>(fin - debut).count());
        return durees_us.back();
    }
    double quantile(double q) {
        std::sort(durees_us.begin(), durees_us.end());
        return durees_us[std::min(durees_us.size() - 1, static_cast<std::size_t>(durees_us.size() * q))];
    }
    double par_seconde() const {
        double total = 0;
        for (double d : durees_us) total += d;
        return total > 0 ? static_cast<double>(durees_us.size()) / (total / 1e6) : 0.0;
    }
};

// One client, requests one after another. Each iteration makes one STATUS round trip to the engine's
// pipe handler and one to the bare echo server (same pipe layer, same client), so both figures come
// from the same run under the same load.
void BM_StatusAllerRetour(benchmark::State& state) {
    Moteur moteur;
    moteur.demarrer_ipc("kavoria_core");
    moteur.demarrer_taches_de_fond();
    taches::lancer_tache(moteur.runtime->executeur(), serveur_echo("kavoria_echo"), "bench", "echo");
    auto client = banc_essai::ClientTube::connecter("kavoria_core");
    auto echo = banc_essai::ClientTube::connecter("kavoria_echo");
    Mesures moteur_ipc, transport;
    for (auto _ : state) {
        if (moteur_ipc.aller_retour(*client) < 0 || transport.aller_retour(*echo) < 0) {
            state.SkipWithError("pas de réponse");
            return;
        }
    }
    state.counters["status_mediane_us"] = moteur_ipc.quantile(0.5);
    state.counters["status_p99_us"] = moteur_ipc.quantile(0.99);
    state.counters["status_req_par_s"] = moteur_ipc.par_seconde();
    state.counters["echo_mediane_us"] = transport.quantile(0.5);
    state.counters["echo_p99_us"] = transport.quantile(0.99);
    state.counters["rapport_medianes"] = moteur_ipc.quantile(0.5) / transport.quantile(0.5);
}
BENCHMARK(BM_StatusAllerRetour)->Unit(benchmark::kMicrosecond)->MinTime(5.0)->UseRealTime();

// CPU time of the whole process (every thread) over 10 s of wall time.
double cpu_pourcent_sur(std::chrono::seconds duree) {
    const auto cpu_debut = std::clock();
    std::this_thread::sleep_for(duree);
    const auto cpu = static_cast<double>(std::clock() - cpu_debut) / CLOCKS_PER_SEC;
    return cpu / static_cast<double>(duree.count()) * 100.0;
}

void BM_CpuAuRepos(benchmark::State& state) {
    for (auto _ : state) {
        Moteur moteur;
        // Baseline: the runtime alone, no task.
        const double runtime_seul = cpu_pourcent_sur(10s);
        moteur.demarrer_ipc("kavoria_core");
        moteur.demarrer_taches_de_fond();
        std::this_thread::sleep_for(1s);
        const double au_repos = cpu_pourcent_sur(10s);
        state.counters["cpu_runtime_seul_pct"] = runtime_seul;
        state.counters["cpu_moteur_repos_pct"] = au_repos;
        state.counters["objectif_pct"] = 1.0;
    }
}
BENCHMARK(BM_CpuAuRepos)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
