/*
 * Runs START and STOP cycles against an engine over its pipe while simulated charts feed it prices
 * and two helper threads send status requests and manual CLOSE_ALLs. The three request streams
 * share one helper, which records a missing reply and raises the common end flag. The cycle loop
 * notes per-chart command counts before START, before STOP and after its reply, then compares
 * later commands with them to find unserved charts, missing CLOSE_ALLs and late orders.
 */
#include "banc_essai/arret_sous_charge/arret_sous_charge.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "banc_essai/client_tube/client_tube.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"

namespace banc_essai {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

// State shared by the cycle loop and the two helper threads. `reglages` is a reference, so the
// settings must outlive it. `verrou` guards the count and text of unanswered requests; `fin` is
// atomic because the loops poll it without the lock.
struct Partage {
    const ReglagesArretSousCharge& reglages;
    std::vector<std::unique_ptr<SimulateurEa>> graphiques;
    std::atomic<bool> fin{false};
    std::mutex verrou;
    std::size_t sans_reponse = 0;
    std::string premier_blocage;

    // Keeps the text of the first request only, then raises `fin` to stop the three loops.
    // Requests already in flight can still add to the count afterwards.
    void bloque(std::string quoi) {
        std::lock_guard garde(verrou);
        if (sans_reponse++ == 0) premier_blocage = std::move(quoi);
        fin = true;
    }
};

// Charts are read one after another, so the counts do not belong to a single instant; each serves
// only as a starting point for the same chart.
std::vector<std::size_t> nombres_commandes(const Partage& p) {
    std::vector<std::size_t> n;
    for (const auto& g : p.graphiques) n.push_back(g->commandes_recues().size());
    return n;
}

// Commands other than CLOSE_ALL each chart took after its first `depuis` commands.
std::size_t autres_que_close_all(const Partage& p, const std::vector<std::size_t>& depuis) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < p.graphiques.size(); ++i) {
        const auto recues = p.graphiques[i]->commandes_recues();
        for (std::size_t k = depuis[i]; k < recues.size(); ++k) n += recues[k].action != "CLOSE_ALL";
    }
    return n;
}

// None means no reply line came, and ends the whole drive. A reply that is not a JSON object comes
// back as an empty one: it counts as answered, and the STOP check then reads it as a failure.
std::optional<nlohmann::json> demander(Partage& p, ClientTube& client, const std::string& ligne) {
    const auto reponse = client.requete(ligne, p.reglages.delai_reponse);
    if (!reponse) {
        p.bloque(ligne);
        return std::nullopt;
    }
    auto objet = nlohmann::json::parse(*reponse, nullptr, false);
    if (!objet.is_object()) return nlohmann::json::object();
    return objet;
}

}  // namespace

BilanArretSousCharge executer_arret_sous_charge(const ReglagesArretSousCharge& reglages) {
    Partage p{reglages};
    for (std::size_t i = 0; i < reglages.graphiques; ++i) {
        auto ea = std::make_unique<SimulateurEa>(reglages.fichiers_communs, TypeEa::SmartGrid, fmt::format("Graphique_{:04}", i));
        const double base = 500.0 + static_cast<double>(i % 50);
        ea->definir_symbole("Volatility 75 Index");
        ea->definir_prix(base, base + 0.5);
        ea->definir_bougies_m1(generer_bougies_m1(120, std::chrono::system_clock::now(), base));
        // A slow zigzag: the grid's RSI swings, so that charts enter, add levels and close.
        ea->suivre_prix([base](std::chrono::milliseconds t) {
            // A triangle wave of 4 s: with a base of 500 the bid is 500 at 0 s, 505 at 1 s, 510 at
            // 2 s and 505 again at 3 s.
            const auto phase = static_cast<double>(t.count() % 4000) / 2000.0;
            const double bid = base * (1.0 + 0.02 * (phase < 1.0 ? phase : 2.0 - phase));
            return PrixEa{bid, bid + 0.5};
        });
        ea->ecrire_status();
        p.graphiques.push_back(std::move(ea));
    }
    BilanArretSousCharge bilan;
    // One client per request stream: a client gives its next line to whoever asks, so threads
    // sharing one could take each other's replies.
    auto controle = ClientTube::connecter(reglages.nom_tube);
    auto sondeur = ClientTube::connecter(reglages.nom_tube);
    auto manuel = ClientTube::connecter(reglages.nom_tube);
    for (auto& g : p.graphiques) g->demarrer(reglages.periode_ea);

    std::vector<std::thread> fils;
    std::atomic<std::size_t> status_repondus{0}, manuels_repondus{0};
    fils.emplace_back([&] {
        while (!p.fin) {
            if (!demander(p, *sondeur, R"({"type":"STATUS_REQUEST"})")) return;
            ++status_repondus;
            std::this_thread::sleep_for(reglages.periode_status);
        }
    });
    fils.emplace_back([&] {
        std::mt19937_64 alea(reglages.graine);
        std::uniform_int_distribution<std::int64_t> ecart(0, std::max<std::int64_t>(1, reglages.ecart_ordres_manuels.count()));
        while (!p.fin) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ecart(alea)));
            // `fin` is read again after the sleep so that a drive that ended meanwhile sends no
            // further order.
            if (p.fin || !demander(p, *manuel, R"({"type":"MANUAL_ORDER","action":"CLOSE_ALL"})")) return;
            ++manuels_repondus;
        }
    });

    std::mt19937_64 alea(reglages.graine + 1);
    // The commands taken when the last STOP answered: from there to the next START, CLOSE_ALLs only.
    std::optional<std::vector<std::size_t>> apres_stop;
    for (std::size_t cycle = 0; cycle < reglages.cycles && !p.fin; ++cycle) {
        const auto avant = nombres_commandes(p);
        if (apres_stop) bilan.ordres_tardifs += autres_que_close_all(p, *apres_stop);
        if (!demander(p, *controle, R"({"type":"START","strategy":"SmartGrid"})")) break;
        // Every chart's task at work (its history asked for, at least) before the STOP.
        const auto limite = Horloge::now() + reglages.delai_graphiques;
        // The charts share one deadline: if the first takes 25 s of 30, the others have 5 s left
        // between them. Past it the wait is 0 ms, and a chart still without a new command adds 1.
        for (std::size_t i = 0; i < avant.size() && !p.fin; ++i) {
            const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Horloge::now());
            bilan.graphiques_non_servis += !p.graphiques[i]->attendre_commandes(avant[i] + 1, std::max(reste, 0ms));
        }
        std::uniform_int_distribution<std::int64_t> duree(0, std::max<std::int64_t>(1, reglages.duree_run.count()));
        std::this_thread::sleep_for(std::chrono::milliseconds(duree(alea)));

        // Counted before STOP is sent, because a CLOSE_ALL may reach a chart before the reply
        // reaches this client.
        const auto avant_stop = nombres_commandes(p);
        const auto debut = Horloge::now();
        const auto reponse = demander(p, *controle, R"({"type":"STOP"})");
        if (!reponse) break;
        apres_stop = nombres_commandes(p);
        bilan.pire_stop_ms = std::max(bilan.pire_stop_ms, std::chrono::duration<double, std::milli>(Horloge::now() - debut).count());
        ++bilan.cycles;
        if (reponse->value("success", false) != true) ++bilan.stops_en_echec;
        const auto limite_close_all = Horloge::now() + reglages.delai_graphiques;
        for (std::size_t i = 0; i < avant_stop.size(); ++i) {
            const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(limite_close_all - Horloge::now());
            bilan.close_all_manquants += !p.graphiques[i]->attendre_action("CLOSE_ALL", std::max(reste, 0ms), avant_stop[i]);
        }
    }
    // The loop checks a STOP's aftermath at the start of the next cycle, so the last STOP is
    // checked here.
    if (apres_stop && !p.fin) bilan.ordres_tardifs += autres_que_close_all(p, *apres_stop);
    // Must come before the joins, since the helpers loop until `fin`. Once they are joined, the
    // figures in `p` can be read without the lock.
    p.fin = true;
    for (auto& f : fils) f.join();
    for (auto& g : p.graphiques) g->arreter();
    for (const auto n : nombres_commandes(p)) bilan.commandes_prises += n;

    bilan.status_repondus = status_repondus;
    bilan.ordres_manuels_repondus = manuels_repondus;
    bilan.sans_reponse = p.sans_reponse;
    bilan.premier_blocage = p.premier_blocage;
    return bilan;
}

std::string texte_bilan(const BilanArretSousCharge& b) {
    return fmt::format("{} STOP répondus (pire {:.0f} ms, {} en échec), {} CLOSE_ALL manquants, {} ordres après un STOP, "
                       "{} graphiques non servis, {} requêtes sans réponse{}, {} STATUS_REQUEST et {} MANUAL_ORDER "
                       "répondus, {} commandes prises",
                       b.cycles, b.pire_stop_ms, b.stops_en_echec, b.close_all_manquants, b.ordres_tardifs,
                       b.graphiques_non_servis, b.sans_reponse,
                       b.premier_blocage.empty() ? std::string() : " (la première : " + b.premier_blocage + ")",
                       b.status_repondus, b.ordres_manuels_repondus, b.commandes_prises);
}

}  // namespace banc_essai
