// The scalper's live path through the real program: the EA renames a new status over its status file
// (a basket past its emergency stop) -> kavor_trading reads it -> the CLOSE_ALL command file appears.
// Beside it, in the same run and interleaved status by status (in random order), a reference bridge
// of the kind found in the field: a thread that looks at its status file every 5 ms, parses a changed
// one and writes the command. File times are the file system's own, and the pauses between statuses
// are random, so that the 5 ms polling meets them at every phase. A status whose command does not come
// within 5 s is a lost sample: the run fails without quantiles.
//
// Then the processor time of each side over a stretch with one status every 100 ms and no order: the
// whole engine process against the reference bridge's thread.
//
//   taskset -c 2-5 build/bin/bench_scalper [statuses=1000] [cpu_seconds=30]
//
// Exit status: 0 when every goal is met, 1 when samples were lost or the engine could not run, 2 when
// a goal is missed.

#include <atomic>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "bridge/commande.hpp"
#include "commun/fichiers/ecriture_atomique.hpp"
#include "commun/json/json.hpp"
#include "moteur_reel.hpp"
#include "plateforme/date_fichier.hpp"
#include "plateforme/surveillance_dossier.hpp"
#include "sauvegarde_parametre/secure.hpp"

namespace {

using namespace bench_live;

constexpr auto delai_commande = 5s;

std::string texte_status(int positions, double profit, double bid) {
    const auto maintenant = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return fmt::format(
        R"({{"symbol":"XAUUSD","bid":{:.2f},"ask":{:.2f},"spread":20.0,"balance":10000.0,"equity":{:.2f},)"
        R"("free_margin":{:.2f},"profit":{:.2f},"timestamp":{},"positions_total":{}}})",
        bid, bid + 0.2, 10000.0 + profit, 10000.0 + profit, profit, maintenant.time_since_epoch().count(), positions);
}

// The reference: polls every 5 ms, parses a status whose time, size or identity changed, and writes a
// CLOSE_ALL (temporary file renamed in place) for a basket past its stop, once per basket.
class PontReference {
public:
    explicit PontReference(const DossierEa& ea) : ea_(ea), fil_([this] { boucler(); }) {}
    ~PontReference() {
        fin_ = true;
        fil_.join();
    }
    std::chrono::nanoseconds temps_processeur() const { return std::chrono::nanoseconds(cpu_.load()); }

private:
    void boucler() {
        std::optional<plateforme::EmpreinteFichier> vue;
        bool close_envoye = false;
        while (!fin_) {
            std::this_thread::sleep_for(5ms);
            const auto empreinte = plateforme::empreinte_fichier(ea_.chemin_status());
            if (empreinte && empreinte != vue) {
                vue = empreinte;
                std::ifstream flux(ea_.chemin_status(), std::ios::binary);
                const std::string texte((std::istreambuf_iterator<char>(flux)), std::istreambuf_iterator<char>());
                if (auto valeur = commun::json::analyser_valeur(texte); valeur && valeur->is_object()) {
                    const auto positions = valeur->value("positions_total", 0);
                    const auto profit = valeur->value("profit", 0.0);
                    if (positions == 0) close_envoye = false;
                    if (positions > 0 && profit <= -1.0 && !close_envoye) {
                        commun::fichiers::OptionsEcriture options;
                        options.nom_temporaire = "kavorscalpercommand.tmp";
                        options.durable = false;
                        const auto req = std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count();
                        close_envoye = commun::fichiers::ecrire_atomique(
                                           ea_.chemin_commande(),
                                           fmt::format(R"({{"action":"CLOSE_ALL","req_id":{},"volume":0.0}})", req),
                                           options)
                                           .has_value();
                    }
                }
            }
            cpu_ = plateforme::temps_processeur_du_fil().count();
        }
    }

    const DossierEa& ea_;
    std::atomic<bool> fin_{false};
    std::atomic<std::int64_t> cpu_{0};
    std::thread fil_;  // last: started once the rest is built
};

// What the EA finds in its command slot: nothing, the CLOSE_ALL a status asked for, or another command
// (the engine asks for the history again every 5 s while it has none), which the EA takes and the
// sample does not count.
enum class Slot { vide, close_all, autre };

// A command taken is deleted once run, as an EA does; a CLOSE_ALL only once its sample is timed.
Slot prendre_slot(const DossierEa& ea) {
    const auto texte = ea.prendre_commande_lue();
    if (!texte) return Slot::vide;
    if (bridge::est_close_all(*texte)) return Slot::close_all;
    ea.jeter_commande_prise();
    return Slot::autre;
}

struct Comptes {
    int parasites = 0;  // CLOSE_ALLs that no status asked for
    int autres = 0;     // other commands taken (history requests)
};

// The EA side waits for its command on a folder watcher, as a thread that sleeps until its folder
// changes: a side that spun on the file would take a core from the engine it measures. The watcher is
// read by the measuring thread itself (its own io_context), so that no hand-over between two threads
// of the bench lands in either side's figure. Both sides are clocked the same way.
class AttenteCommande {
public:
    explicit AttenteCommande(const DossierEa& ea) : ea_(ea) {
        auto s = plateforme::SurveillanceDossier::demarrer(
            ea.dossier(),
            [this](std::expected<plateforme::EvenementDossier, plateforme::ErreurSurveillance> e) {
                if (!e || e->type == plateforme::TypeEvenementDossier::suppression) return;
                for (const auto& chemin : e->chemins) {
                    if (chemin.filename() != ea_.chemin_commande().filename()) continue;
                    changements_.fetch_add(1);
                    // The call runs inside the measuring thread's wait; this ends that wait at once.
                    boost::asio::post(io_, [] {});
                }
            },
            io_.get_executor(), plateforme::NomsEntrees{ea.chemin_commande().filename()});
        if (s) surveillance_ = std::move(*s);
    }
    ~AttenteCommande() {
        surveillance_.reset();
        io_.restart();
        io_.poll();
    }
    bool prete() const { return surveillance_ != nullptr; }

    // One sample: a losing status, then the time until its CLOSE_ALL is there. None: lost.
    std::optional<double> echantillon(double bid, Comptes& comptes) {
        // A command already there answers nothing of this status: it would time the wrong thing.
        if (const Slot avant = prendre_slot(ea_); avant != Slot::vide) {
            ++(avant == Slot::close_all ? comptes.parasites : comptes.autres);
            ea_.jeter_commande_prise();
        }
        io_.restart();
        io_.poll();
        std::uint64_t vus = changements_.load();
        ea_.ecrire_status(texte_status(1, -5.0, bid));
        const auto debut = std::chrono::steady_clock::now();
        for (;;) {
            const Slot slot = prendre_slot(ea_);
            if (slot == Slot::close_all) break;
            if (slot == Slot::autre) ++comptes.autres;
            // The file is looked at again on each change, and every 5 ms whatever the watcher says.
            const auto limite = std::chrono::steady_clock::now() + 5ms;
            while (changements_.load() == vus && std::chrono::steady_clock::now() < limite) {
                io_.restart();
                io_.run_one_until(limite);
            }
            vus = changements_.load();
            if (std::chrono::steady_clock::now() - debut > delai_commande) return std::nullopt;
        }
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - debut).count();
        ea_.jeter_commande_prise();
        // The EA has taken the command: it shows the basket closed.
        ea_.ecrire_status(texte_status(0, 0.0, bid));
        return us;
    }

private:
    const DossierEa& ea_;
    boost::asio::io_context io_;
    std::atomic<std::uint64_t> changements_{0};
    std::unique_ptr<plateforme::SurveillanceDossier> surveillance_;  // last: stopped first
};

void ligne(const char* nom, const Echantillons& e) {
    std::printf("  %-28s %9.1f %9.1f %9.1f %9.1f %8zu\n", nom, e.quantile(0.5), e.quantile(0.9), e.quantile(0.99),
                e.pire(), e.us.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int statuts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int secondes_cpu = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;

    MoteurReel moteur;
    // Limits out of reach: every basket past its emergency stop is closed, none ends the session.
    AppConfig config = sauvegarde_parametre::charger_parametres();
    config.kavor_scalper.daily_loss_limit = -1e12;
    config.kavor_scalper.session_profit_target = 1e12;
    config.kavor_scalper.daily_profit_target = 0.0;
    config.kavor_scalper.max_drawdown_limit = 100.0;
    config.kavor_scalper.basket_sl_amount = 1.0;
    if (!sauvegarde_parametre::sauvegarder_parametres(config)) return 1;

    const DossierEa ea_moteur(moteur.racine_echange() / "KavorScalper" / "XAUUSD_bench", "Kavor_scalper_status.json",
                              "kavorscalpercommand.json");
    const DossierEa ea_reference(moteur.temp().racine() / "reference", "Kavor_scalper_status.json",
                                 "kavorscalpercommand.json");
    ea_moteur.ecrire_status(texte_status(0, 0.0, 2000.0));
    ea_reference.ecrire_status(texte_status(0, 0.0, 2000.0));
    if (!moteur.lancer()) return 1;
    if (!moteur.requete(R"({"type":"START","strategy":"kavor_scalper"})")) return 1;
    // The handshake's EXPORT_HISTORY, left unanswered: without candles the engine opens nothing.
    {
        const auto limite = std::chrono::steady_clock::now() + 10s;
        while (!ea_moteur.commande_presente() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(1ms);
        if (!ea_moteur.commande_presente()) {
            std::fprintf(stderr, "pas de poignée de main du moteur\n");
            return 1;
        }
        ea_moteur.prendre_commande();
        std::this_thread::sleep_for(500ms);
    }

    PontReference reference(ea_reference);
    AttenteCommande attente_moteur(ea_moteur), attente_reference(ea_reference);
    if (!attente_moteur.prete() || !attente_reference.prete()) {
        std::fprintf(stderr, "surveillance du banc impossible\n");
        return 1;
    }
    Echantillons e_moteur, e_reference;
    Comptes comptes_moteur, comptes_reference;
    std::mt19937_64 hasard(std::random_device{}());
    std::uniform_int_distribution<int> pause_us(10'000, 30'000);
    for (int i = 0; i < statuts; ++i) {
        const double bid = 2000.0 + 0.01 * (i % 100);
        const bool moteur_dabord = (hasard() & 1) != 0;
        for (int cote = 0; cote < 2; ++cote) {
            const bool est_moteur = (cote == 0) == moteur_dabord;
            const auto us = (est_moteur ? attente_moteur : attente_reference)
                                .echantillon(bid, est_moteur ? comptes_moteur : comptes_reference);
            if (!us) {
                std::fprintf(stderr, "échantillon perdu au statut %d (%s) : aucune commande en 5 s\n", i,
                             est_moteur ? "moteur" : "référence");
                if (est_moteur) moteur.montrer_fin_sortie(40);
                return 1;
            }
            (est_moteur ? e_moteur : e_reference).us.push_back(*us);
            std::this_thread::sleep_for(std::chrono::microseconds(pause_us(hasard)));
        }
    }

    std::printf("scalper : statut renommé -> commande, par kavor_trading (%d statuts, dates réelles), µs\n", statuts);
    std::printf("  %-28s %9s %9s %9s %9s %8s\n", "", "médiane", "p90", "p99", "pire", "mesures");
    ligne("kavor_trading (notices)", e_moteur);
    ligne("référence (sondage 5 ms)", e_reference);
    std::printf("  CLOSE_ALL venus sans statut qui les demande : moteur %d, référence %d ; autres commandes prises "
                "(demandes d'historique) : moteur %d, référence %d\n",
                comptes_moteur.parasites, comptes_reference.parasites, comptes_moteur.autres, comptes_reference.autres);
    const double p99_m = e_moteur.quantile(0.99), p99_r = e_reference.quantile(0.99);
    const bool gain_ok = p99_m * 5.0 <= p99_r, p99_ok = p99_m < 2000.0, pire_ok = e_moteur.pire() < 20'000.0;
    std::printf("  p99 moteur %.1f µs contre référence %.1f µs : %.1f× mieux (objectif ≥ 5×) : %s\n", p99_m, p99_r,
                p99_r / p99_m, oui_non(gain_ok));
    std::printf("  p99 moteur < 2 ms : %s ; pire moteur %.1f µs < 20 ms : %s (pire référence %.1f µs)\n",
                oui_non(p99_ok), e_moteur.pire(), oui_non(pire_ok), e_reference.pire());

    // Processor time with one status every 100 ms and nothing to decide.
    const auto cpu_moteur_avant = moteur.processus().temps_processeur();
    const auto cpu_reference_avant = reference.temps_processeur();
    const auto debut = std::chrono::steady_clock::now();
    for (int i = 0; i < secondes_cpu * 10; ++i) {
        const double bid = 2000.0 + 0.01 * (i % 100);
        ea_moteur.ecrire_status(texte_status(0, 0.0, bid));
        ea_reference.ecrire_status(texte_status(0, 0.0, bid));
        std::this_thread::sleep_until(debut + (i + 1) * 100ms);
    }
    const auto duree = std::chrono::steady_clock::now() - debut;
    const auto cpu_moteur_apres = moteur.processus().temps_processeur();
    if (!cpu_moteur_avant || !cpu_moteur_apres) {
        std::fprintf(stderr, "temps processeur du moteur illisible\n");
        return 1;
    }
    const double pc_moteur = pourcent_coeur(*cpu_moteur_apres - *cpu_moteur_avant, duree);
    const double pc_reference = pourcent_coeur(reference.temps_processeur() - cpu_reference_avant, duree);
    const bool cpu_ok = pc_moteur <= pc_reference;
    std::printf("processeur, un statut toutes les 100 ms pendant %d s : kavor_trading %.2f %% d'un cœur, "
                "référence %.2f %% : %s\n",
                secondes_cpu, pc_moteur, pc_reference, oui_non(cpu_ok));
    (void)moteur.requete(R"({"type":"STOP"})");
    return gain_ok && p99_ok && pire_ok && cpu_ok ? 0 : 2;
}
