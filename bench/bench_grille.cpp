// The smart grid at scale through the real program: N chart folders under "Indice", each EA renaming
// a new status over its status file once a second (the charts spread evenly over the second). No EA
// answers EXPORT_HISTORY, so every status a chart processes gives a command (it asks for the history
// again): status -> command is measured per chart through a folder watcher on every chart folder.
//
// Figures, each beside its reference: charts served out of N; the engine's threads idle and with N
// charts; the engine's processor time per status with a command; each chart's p99 from status to
// command; the STATUS_REQUEST round trip under load against the same engine idle, before the charts
// start and again once they have stopped (the machine drifts over a run; one side alone would carry it).
//
//   taskset -c 2-5 build/bin/bench_grille [charts=1000] [seconds=100]
//
// 100 s by default: a chart's p99 needs 100 samples; at fewer it is the chart's worst sample.
//
// Exit status: 0 when every goal is met, 1 when the engine could not run, 2 when a goal is missed.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include "commun/fichiers/chemin_utf8.hpp"
#include "moteur_reel.hpp"
#include "plateforme/surveillance_dossier.hpp"

namespace {

using namespace bench_live;

struct Graphique {
    std::unique_ptr<DossierEa> ea;
    std::atomic<std::int64_t> ecrit_ns{0};  // steady time of the status waiting for its command; 0: none
    std::atomic<std::int64_t> avant_ns{0};  // the same status's time before the EA's rename
    std::atomic<std::uint64_t> commandes{0};
    // The EAs' thread only, read once the watchers have stopped: each sample, and whether it was timed
    // from before the EA's rename.
    std::vector<double> us;
    std::vector<bool> depuis_avant;
};

std::int64_t maintenant_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string texte_status(double bid) {
    const auto maintenant = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return fmt::format(R"({{"symbol":"Volatility 75 Index","bid":{:.2f},"ask":{:.2f},"profit":0.0,"balance":10000.0,)"
                       R"("positions":0,"timestamp":{},"tickets":{{}}}})",
                       bid, bid + 0.5, maintenant.time_since_epoch().count());
}

Echantillons allers_retours(MoteurReel& moteur, int nombre) {
    Echantillons e;
    for (int i = 0; i < nombre; ++i) {
        const auto debut = std::chrono::steady_clock::now();
        if (!moteur.requete(R"({"type":"STATUS_REQUEST"})")) break;
        e.us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - debut).count());
        std::this_thread::sleep_for(20ms);
    }
    return e;
}

// The EAs' side: one thread of the bench's own reads every chart's watcher, as one EA process would.
struct FilDesEa {
    boost::asio::io_context contexte;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> travail{contexte.get_executor()};
    std::thread fil{[this] { contexte.run(); }};
    ~FilDesEa() {
        travail.reset();
        fil.join();
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t nombre = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 1000;
    const int secondes = argc > 2 ? std::max(5, std::atoi(argv[2])) : 100;

    MoteurReel moteur;
    std::vector<std::unique_ptr<Graphique>> graphiques;
    std::map<fs::path, Graphique*> par_dossier;
    for (std::size_t i = 0; i < nombre; ++i) {
        auto g = std::make_unique<Graphique>();
        g->ea = std::make_unique<DossierEa>(moteur.racine_echange() / "Indice" / fmt::format("Graphique_{:04}", i),
                                            "kavorstatus.json", "kavorcommand.json");
        g->ea->ecrire_status(texte_status(500.0));
        par_dossier[g->ea->dossier()] = g.get();
        graphiques.push_back(std::move(g));
    }

    // The EAs' side: a command that appears is timed against its chart's last status, then taken.
    FilDesEa fil_des_ea;
    std::vector<std::unique_ptr<plateforme::SurveillanceDossier>> surveillances;
    for (auto& g : graphiques) {
        auto s = plateforme::SurveillanceDossier::demarrer(
            g->ea->dossier(), [&par_dossier](std::expected<plateforme::EvenementDossier, plateforme::ErreurSurveillance> e) {
                if (!e || e->type == plateforme::TypeEvenementDossier::suppression) return;
                for (const auto& chemin : e->chemins) {
                    const auto it = par_dossier.find(chemin.parent_path());
                    if (it == par_dossier.end()) continue;
                    Graphique& servi = *it->second;
                    const std::int64_t ecrit = servi.ecrit_ns.exchange(0);
                    // The command is there: read the clock before taking it, whose removal can wait for
                    // the folder.
                    const std::int64_t vu = maintenant_ns();
                    // Taken as an EA takes every command: one left in the slot would hold back the next.
                    servi.ea->prendre_commande();
                    if (ecrit == 0) continue;
                    servi.us.push_back(static_cast<double>(vu - ecrit) / 1000.0);
                    servi.depuis_avant.push_back(ecrit == servi.avant_ns.load());
                    ++servi.commandes;
                }
            },
            fil_des_ea.contexte.get_executor(), plateforme::NomsEntrees{"kavorcommand.json"});
        if (!s) {
            std::fprintf(stderr, "surveillance du banc impossible : %s\n", s.error().c_str());
            return 1;
        }
        surveillances.push_back(std::move(*s));
    }

    if (!moteur.lancer()) return 1;
    Echantillons repos = allers_retours(moteur, 100);
    const double repos_avant = repos.quantile(0.5);
    const auto fils_repos = moteur.processus().nombre_fils();
    if (!moteur.requete(R"({"type":"START","strategy":"SmartGrid"})")) return 1;

    // One status a chart a second, the charts spread over the second.
    std::atomic<bool> mesurer{false}, fin{false};
    std::atomic<std::uint64_t> statuts_mesures{0};
    std::thread ecrivain([&] {
        const auto debut = std::chrono::steady_clock::now();
        const auto pas = std::chrono::nanoseconds(1s) / nombre;
        for (std::uint64_t tour = 0; !fin; ++tour) {
            for (std::size_t k = 0; k < nombre && !fin; ++k) {
                std::this_thread::sleep_until(debut + tour * 1s + k * pas);
                Graphique& g = *graphiques[k];
                std::int64_t avant = 0;
                g.ea->ecrire_status(texte_status(500.0 + 0.01 * static_cast<double>(tour % 100)), [&] {
                    avant = maintenant_ns();
                    g.avant_ns = avant;
                    g.ecrit_ns = avant;
                });
                // The engine can see the status once the rename is done. The EA's own rename (on ext4,
                // renamed over the old status, the new one is first written out and the old one freed,
                // with the folder held) is not the engine's time. A command that came before this
                // thread could stamp the rename's end has already been timed from before the rename:
                // counted apart, it carries the EA's rename.
                g.ecrit_ns.compare_exchange_strong(avant, maintenant_ns());
                if (mesurer) ++statuts_mesures;
            }
        }
    });

    // Every chart started and served once before the measurement.
    const auto limite = std::chrono::steady_clock::now() + 120s;
    auto tous_servis = [&] {
        for (const auto& g : graphiques)
            if (g->commandes == 0) return false;
        return true;
    };
    while (!tous_servis() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(100ms);
    std::size_t servis_avant = 0;
    int montres = 0;
    for (const auto& g : graphiques) {
        servis_avant += g->commandes > 0;
        // What the engine said of the first charts left unserved.
        if (g->commandes == 0 && montres++ < 3) {
            const auto nom = ::commun::fichiers::texte_chemin(g->ea->dossier().filename());
            std::fprintf(stderr, "graphique jamais servi : %s\n", nom.c_str());
            moteur.montrer_lignes_de(nom, 10);
        }
    }
    std::this_thread::sleep_for(2s);

    std::vector<std::uint64_t> commandes_avant;
    for (const auto& g : graphiques) commandes_avant.push_back(g->commandes);
    const auto cpu_avant = moteur.processus().temps_processeur();
    const auto t_avant = std::chrono::steady_clock::now();
    mesurer = true;
    const Echantillons charge = allers_retours(moteur, std::max(10, secondes * 40));
    std::this_thread::sleep_until(t_avant + std::chrono::seconds(secondes));
    mesurer = false;
    const auto cpu_apres = moteur.processus().temps_processeur();
    const auto duree = std::chrono::steady_clock::now() - t_avant;
    const auto fils_charge = moteur.processus().nombre_fils();
    std::uint64_t commandes_mesurees = 0;
    std::size_t servis = 0;
    for (std::size_t k = 0; k < nombre; ++k) {
        const auto n = graphiques[k]->commandes - commandes_avant[k];
        commandes_mesurees += n;
        servis += n > 0;
    }
    fin = true;
    ecrivain.join();
    (void)moteur.requete(R"({"type":"STOP"})");
    surveillances.clear();  // no call of theirs runs any more: the samples can be read
    std::this_thread::sleep_for(2s);  // the charts' tasks wind down
    const Echantillons repos_apres = allers_retours(moteur, 100);
    repos.us.insert(repos.us.end(), repos_apres.us.begin(), repos_apres.us.end());

    Echantillons p99_par_graphique, tous;
    std::size_t lents_depuis_avant = 0;
    for (std::size_t k = 0; k < nombre; ++k) {
        Echantillons e;
        const auto& g = *graphiques[k];
        // A chart's samples from the measurement on: one per command counted.
        const std::size_t depuis = std::min<std::size_t>(commandes_avant[k], g.us.size());
        e.us.assign(g.us.begin() + static_cast<std::ptrdiff_t>(depuis), g.us.end());
        if (!e.us.empty()) p99_par_graphique.us.push_back(e.quantile(0.99));
        tous.us.insert(tous.us.end(), e.us.begin(), e.us.end());
        for (std::size_t i = depuis; i < g.us.size(); ++i) lents_depuis_avant += g.us[i] >= 5000.0 && g.depuis_avant[i];
    }
    // Under 100 samples a chart, a chart's p99 is its worst sample: how many there are tells a lone stall
    // from a slow engine.
    const auto lents = std::count_if(tous.us.begin(), tous.us.end(), [](double us) { return us >= 5000.0; });

    const bool tous_ok = servis == nombre && servis_avant == nombre;
    const bool fils_ok = fils_repos && fils_charge && *fils_charge <= *fils_repos + 4;
    const double ms_par_statut =
        cpu_avant && cpu_apres && commandes_mesurees > 0
            ? std::chrono::duration<double, std::milli>(*cpu_apres - *cpu_avant).count() / static_cast<double>(commandes_mesurees)
            : -1.0;
    const bool cpu_ok = ms_par_statut >= 0.0 && ms_par_statut <= 0.3;
    const bool p99_ok = !p99_par_graphique.us.empty() && p99_par_graphique.pire() < 5000.0;
    const double rapport = charge.quantile(0.5) / repos.quantile(0.5);
    const bool aller_retour_ok = rapport <= 1.1;

    std::printf("smart grid : %zu graphiques, un statut par graphique et par seconde, %d s mesurées\n", nombre, secondes);
    std::printf("  graphiques servis : %zu / %zu avant la mesure, %zu / %zu pendant : %s\n", servis_avant, nombre, servis,
                nombre, oui_non(tous_ok));
    std::printf("  fils du moteur : %zu au repos, %zu avec %zu graphiques (objectif : fixe, pas un par graphique) : %s\n",
                fils_repos.value_or(0), fils_charge.value_or(0), nombre, oui_non(fils_ok));
    std::printf("  processeur par statut suivi d'une commande : %.3f ms (%llu commandes, %.1f %% d'un cœur ; "
                "objectif ≤ 0.3 ms) : %s\n",
                ms_par_statut, static_cast<unsigned long long>(commandes_mesurees),
                cpu_avant && cpu_apres ? pourcent_coeur(*cpu_apres - *cpu_avant, duree) : -1.0, oui_non(cpu_ok));
    std::printf("  p99 statut -> commande par graphique (%zu mesures chacun en moyenne) : médiane %.1f µs, pire %.1f µs "
                "(objectif < 5000 µs) : %s\n",
                tous.us.size() / std::max<std::size_t>(1, p99_par_graphique.us.size()), p99_par_graphique.quantile(0.5),
                p99_par_graphique.pire(), oui_non(p99_ok));
    std::printf("  tous les statuts : médiane %.1f µs, p99 %.1f µs, p99.9 %.1f µs ; %lld sur %zu à 5 ms ou plus, dont %zu "
                "comptés depuis avant le renommage de l'EA\n",
                tous.quantile(0.5), tous.quantile(0.99), tous.quantile(0.999), static_cast<long long>(lents),
                tous.us.size(), lents_depuis_avant);
    std::printf("  STATUS_REQUEST aller-retour : médiane %.1f µs en charge contre %.1f µs au repos (%.1f avant, %.1f "
                "après ; %.2f× ; objectif ≤ 1.1×), p99 %.1f contre %.1f µs : %s\n",
                charge.quantile(0.5), repos.quantile(0.5), repos_avant, repos_apres.quantile(0.5), rapport,
                charge.quantile(0.99), repos.quantile(0.99), oui_non(aller_retour_ok));
    (void)statuts_mesures;
    return tous_ok && fils_ok && cpu_ok && p99_ok && aller_retour_ok ? 0 : 2;
}
