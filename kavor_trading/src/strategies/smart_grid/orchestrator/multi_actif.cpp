#include "strategies/smart_grid/orchestrator/multi_actif.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include "bridge/bridge.hpp"
#include "commun/execution/canal.hpp"
#include "commun/execution/intervalle.hpp"
#include "commun/execution/pool.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/journal.hpp"
#include "commun/texte/unicode.hpp"

namespace strategies::smart_grid::orchestrator {

namespace {

constexpr std::string_view cible = "kavor_trading::strategies::smart_grid::orchestrator::multi_actif";

spdlog::logger& journal() {
    static const auto j = commun::journal::journal(cible);
    return *j;
}

// The chart name of a folder under `Indice`, or none.
std::optional<std::string> nom_graphique(const std::filesystem::path& dossier) {
    const auto parent = ::commun::fichiers::texte_chemin(dossier.parent_path().filename());
    if (parent != "Indice") return std::nullopt;
    auto nom = ::commun::fichiers::texte_chemin_unicode(dossier.filename());
    if (!nom || nom->empty()) return std::nullopt;
    return nom;
}

// A chart task that ends while the run lasts could not start (or lost its folder): it is started
// again after a pause that doubles from one scan up to a minute, so that a chart that keeps failing
// costs one attempt a minute, not one every scan.
struct Relance {
    std::uint64_t echecs = 0;
    std::uint64_t prochain_balayage = 0;
};

constexpr std::uint64_t pause_max_balayages = 30;  // a minute at one scan every 2 s

void noter_fin(Relance& relance, std::uint64_t duree_balayages, std::uint64_t balayage) {
    // A task that ran a minute or more had started: its end is no failure to pace.
    if (duree_balayages >= pause_max_balayages) relance.echecs = 0;
    const std::uint64_t pause = std::min<std::uint64_t>(std::uint64_t{1} << std::min<std::uint64_t>(relance.echecs, 5),
                                                        pause_max_balayages);
    ++relance.echecs;
    relance.prochain_balayage = balayage + pause - 1;
}

boost::asio::awaitable<void> tache_graphique(DemarreurGraphique demarreur, std::filesystem::path dossier,
                                             etat_moteur::Execution execution) {
    co_await demarreur(std::move(dossier), std::move(execution));
}

boost::asio::awaitable<void> orchestrer(etat_moteur::Execution execution, DemarreurGraphique demarreur,
                                        ReglagesOrchestrateur reglages) {
    if (!reglages.lister_dossiers)
        reglages.lister_dossiers = [](const bridge::DossierAPasser& passer) { return bridge::lister_dossiers_ea_actifs(passer); };
    const auto executeur = co_await boost::asio::this_coro::executor;
    // Chart tasks report their end here by name.
    auto [fin_emetteur, fins] = commun::execution::creer_canal<std::string>(executeur, commun::execution::capacite_illimitee);
    std::set<std::string> graphiques_lances;  // charts whose task runs
    std::map<std::string, Relance> relances;  // charts whose task ended while the run lasts
    std::map<std::string, std::uint64_t> lances_au_balayage;
    std::uint64_t balayage = 0;
    std::size_t en_cours = 0;

    commun::execution::Intervalle tic(*reglages.minuterie, reglages.balayage, commun::execution::Retard::rattraper);
    for (;;) {
        co_await tic.prochain();
        ++balayage;
        while (auto nom = fins.essayer_recevoir()) {
            graphiques_lances.erase(*nom);
            --en_cours;
            noter_fin(relances[*nom], balayage - lances_au_balayage[*nom], balayage);
        }
        // g++ 12 miscompiles a co_await inside a condition: the value goes through a variable.
        const bool actif = co_await execution.en_cours();
        if (!actif) break;

        auto lister = [lister = reglages.lister_dossiers, lances = graphiques_lances] {
            return lister([&lances](const std::filesystem::path& dossier) {
                const auto nom = nom_graphique(dossier);
                return !nom || lances.contains(*nom);
            });
        };
        std::vector<std::filesystem::path> dossiers;
        if (reglages.pool) {
            auto liste = co_await commun::execution::sur_pool(*reglages.pool, std::move(lister));
            if (liste) dossiers = std::move(*liste);
            else journal().error("❌ [Orchestrateur Multi-Actifs] Balayage des dossiers impossible : {}", liste.error());
        } else {
            dossiers = lister();
        }
        for (const auto& dossier : dossiers) {
            auto nom = nom_graphique(dossier);
            if (!nom || graphiques_lances.contains(*nom)) continue;
            if (const auto r = relances.find(*nom); r != relances.end() && balayage < r->second.prochain_balayage) continue;
            lances_au_balayage[*nom] = balayage;
            journal().info("🚀 [Orchestrateur Multi-Actifs] Nouveau graphique détecté : '{}'. Lancement du moteur dédié...",
                           *nom);
            graphiques_lances.insert(*nom);
            ++en_cours;
            boost::asio::co_spawn(executeur, tache_graphique(demarreur, dossier, execution),
                                  [emetteur = fin_emetteur, nom = *nom](std::exception_ptr erreur) {
                                      if (erreur) {
                                          try {
                                              std::rethrow_exception(erreur);
                                          } catch (const std::exception& e) {
                                              journal().error("❌ [Orchestrateur Multi-Actifs] Graphique '{}' arrêté : {}", nom,
                                                              e.what());
                                          } catch (...) {
                                              journal().error("❌ [Orchestrateur Multi-Actifs] Graphique '{}' arrêté", nom);
                                          }
                                      }
                                      emetteur.essayer_envoyer(nom);
                                  });
        }
    }
    while (en_cours > 0) {
        const auto fin = co_await fins.recevoir();
        if (!fin) break;
        --en_cours;
    }
}

}  // namespace

// A plain function in front of the coroutine: g++ 12 corrupts a braced or lambda argument handed
// straight to a coroutine, so the coroutine only ever receives moved values.
boost::asio::awaitable<void> executer_orchestrateur_multi_actifs(etat_moteur::Execution execution,
                                                                 DemarreurGraphique demarreur,
                                                                 ReglagesOrchestrateur reglages) {
    return orchestrer(std::move(execution), std::move(demarreur), std::move(reglages));
}

}  // namespace strategies::smart_grid::orchestrator
