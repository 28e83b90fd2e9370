// STOP and MANUAL_ORDER on the program's own runtime (its one-thread hint, its thread counts) while a
// strategy order, retried on the pool, and a task writing the state are lined up on the state's lock
// with them, in every order: each request answers, its CLOSE_ALL reaches the folder, and an order
// checked after STOP is dropped.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "banc_essai/support/lecture_fichier.hpp"
#include "bridge/commande.hpp"
#include "commun/execution/runtime.hpp"
#include "commun/json/json.hpp"
#include "etat_moteur/engine_state.hpp"
#include "ipc/server.hpp"
#include "strategies/commun/ecriture_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using strategies::commun::IssueEcriture;

// Upper bound for one wait in this test. attendre_que and pret both use it, and a wait that runs
// past it is taken as a blocked round.
constexpr auto delai = 10s;
// Banc::fichier and the strategy order share this pair, so the test looks at the very file the
// order writes.
const bridge::NomsFichierCommande noms{"kavorcommand.json", "kavorcommand.tmp"};

// Polls on the calling thread. The condition runs before the clock is looked at, so one that
// already holds returns without a sleep. It may have effects of its own: the manual-order round
// takes command files inside it.
bool attendre_que(const std::function<bool()>& condition) {
    const auto limite = std::chrono::steady_clock::now() + delai;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// Waits without consuming the result, so get() still works afterwards. The future must come from a
// co_spawn: wait_for on a default-constructed one is undefined.
template <class T>
bool pret(std::future<T>& f) {
    return f.wait_for(delai) == std::future_status::ready;
}

enum class Arrivant { requete, ecrivain, ordre };

struct CasFile {
    const char* requete;
    std::array<Arrivant, 3> ordre_arrivee;  // in the state's line, behind the test's own write guard
};

// GoogleTest finds this by argument-dependent lookup. It prints the request alone; the arrival
// order is already in the name nom_cas builds.
void PrintTo(const CasFile& cas, std::ostream* flux) { *flux << cas.requete; }

// Everything the runtime's tasks may still touch: left alive when the runtime is wedged.
struct Banc {
    // Members go in reverse order, so the folder outlives the runtime whose tasks write into it,
    // and the runtime outlives the context that points at its pool.
    banc_essai::DossierTemporaire temp;
    std::unique_ptr<commun::execution::Runtime> runtime = std::move(*commun::execution::Runtime::creer());
    etat_moteur::EtatPartage etat = etat_moteur::partager_etat(etat_moteur::creer_etat_moteur(GoldSniperConfig{}));
    ipc::ContexteIpc contexte;
    // A live grid chart: the manual order finds it by its status.
    std::unique_ptr<banc_essai::SimulateurEa> ea;
    fs::path dossier;

    Banc() {
        temp.appliquer_environnement();
        contexte.etat = etat;
        contexte.pool = &runtime->pool();
        ea = std::make_unique<banc_essai::SimulateurEa>(banc_essai::fichiers_communs_de(temp.roaming()),
                                                        banc_essai::TypeEa::SmartGrid, "Graphique_0");
        dossier = ea->dossier();
    }
    fs::path fichier() const { return dossier / noms.json; }

    // Makes the state a run of this generation with one folder, behind a freshly dated EA status.
    // The write guard is taken without waiting and released on return, so nobody may hold the
    // state when this is called, and the caller can take its own guard right after.
    void run_en_cours(std::uint64_t generation) {
        ea->definir_heure(std::chrono::system_clock::now());
        ea->ecrire_status();
        auto acces = etat->essayer_ecrire();
        ASSERT_TRUE(acces);
        (*acces)->engine_running = true;
        (*acces)->running = true;
        (*acces)->generation = generation;
        (*acces)->dossiers_run = {dossier};
        (*acces)->generation_dossiers = generation;
    }
};

class StopWritePath : public testing::TestWithParam<CasFile> {};

// Each round holds the state's write lock, queues the request, the writer and the order behind it
// in the case's sequence, then releases it and checks three things: nothing is stuck, the outcome
// of the order, and which commands reached the folder.
TEST_P(StopWritePath, TheRequestAnswersAndItsCloseAllLandsWhateverQueuesBesideIt) {
    const auto cas = GetParam();
    // Compared as a string_view because requete is a const char*, where == would compare
    // addresses.
    const bool stop = std::string_view(cas.requete) == "STOP";
    const std::string ligne = stop ? R"({"type":"STOP"})" : R"({"type":"MANUAL_ORDER","action":"CLOSE_ALL"})";
    auto banc = std::make_unique<Banc>();
    strategies::commun::ServicesStrategie services;
    services.pool = &banc->runtime->pool();
    // Decides what STOP must do to the order. With {ecrivain, requete, ordre} the request is at
    // index 1 and the order at 2, so the order is checked after STOP and must be dropped.
    const auto requete_avant_ordre = [&] {
        const auto& a = cas.ordre_arrivee;
        return std::find(a.begin(), a.end(), Arrivant::requete) < std::find(a.begin(), a.end(), Arrivant::ordre);
    }();

    // The round number doubles as the run's generation, so each round is a new run. Repeating
    // matters because the thread timing after the release differs from one round to the next.
    for (std::uint64_t tour = 1; tour <= 30; ++tour) {
        // A command left by the previous round would occupy the slot and be mistaken for this
        // round's. Removing a file that is not there is no error.
        fs::remove(banc->fichier());
        banc->run_en_cours(tour);
        // Held by this thread while the three line up behind it.
        auto garde = banc->etat->essayer_ecrire();
        ASSERT_TRUE(garde);
        std::future<std::optional<commun::json::Valeur>> reponse;
        std::future<void> ecrivain;
        std::future<std::expected<IssueEcriture, std::string>> ordre;
        std::size_t en_ligne = 0;
        for (const auto arrivant : cas.ordre_arrivee) {
            auto& ctx = banc->runtime->contexte();
            switch (arrivant) {
                case Arrivant::requete:
                    reponse = boost::asio::co_spawn(ctx, ipc::repondre_ligne(ligne, banc->contexte), boost::asio::use_future);
                    break;
                case Arrivant::ecrivain:
                    // A strategy publishing into the state.
                    ecrivain = boost::asio::co_spawn(
                        ctx,
                        [](etat_moteur::EtatPartage e) -> boost::asio::awaitable<void> {
                            // The state comes in as a parameter, not a capture: parameters are
                            // kept in the coroutine's frame, while the lambda object is destroyed
                            // at the end of the co_spawn statement, before the coroutine can
                            // resume.
                            auto acces = co_await e->ecrire();
                            acces->last_signal = "publié";
                        }(banc->etat),
                        boost::asio::use_future);
                    break;
                case Arrivant::ordre: {
                    // Tried on the runtime thread, where the state is busy: retried on the pool.
                    const etat_moteur::Execution execution{banc->etat, tour};
                    // Everything is captured by copy, since the attempt runs more than once and on
                    // another thread, after this case's scope has ended. The execution carries
                    // this round's number, which ties the order to this run.
                    strategies::commun::TentativeEcriture tentative = [execution, d = banc->dossier] {
                        return strategies::commun::ecrire_commande_du_run(execution, d, noms,
                                                                          [] { return std::string(R"({"action":"BUY"})"); });
                    };
                    ordre = boost::asio::co_spawn(ctx,
                                                  strategies::commun::ecrire_quand_le_slot_est_libre(
                                                      services, "BUY", banc->dossier, std::move(tentative)),
                                                  boost::asio::use_future);
                    break;
                }
            }
            ++en_ligne;
            // The next arrival starts only once this one is counted in the state's line: 1, then
            // 2, then 3. Without this wait the order of arrival would be up to the scheduler, and
            // the case would not test the sequence it names.
            ASSERT_TRUE(attendre_que([&] { return banc->etat->en_attente() == en_ligne; })) << "tour " << tour;
        }
        // From here the three can proceed; until now none of them could get the state.
        garde.reset();

        const bool repondu = pret(reponse);
        // The manual order leaves the run on: an order behind its CLOSE_ALL waits until the EA takes it.
        std::vector<std::string> pris;
        // Plays the EA's part: each command found is kept and its file removed, which frees the
        // slot for the waiting order. The result of attendre_que is not needed, as pret(ordre)
        // below reports a timeout.
        if (repondu && !stop) {
            attendre_que([&] {
                if (auto texte = banc_essai::lire_fichier(banc->fichier()); !texte.empty()) {
                    fs::remove(banc->fichier());
                    pris.push_back(std::move(texte));
                }
                return ordre.wait_for(0s) == std::future_status::ready;
            });
        }
        // Short-circuits: when the reply is missing, the writer and the order are not waited for
        // as well.
        if (!repondu || !pret(ecrivain) || !pret(ordre)) {
            ADD_FAILURE() << cas.requete << " bloqué au tour " << tour << " (réponse " << repondu << ")";
            // Wedged: its threads can be neither stopped nor joined.
            (void)banc.release();
            return;
        }
        // get() also rethrows an exception that ended the coroutine, which fails the test; the
        // same holds for the writer and the order below.
        const auto valeur = reponse.get();
        ASSERT_TRUE(valeur);
        EXPECT_EQ((*valeur)["success"], true) << valeur->dump();
        ecrivain.get();
        const auto issue = ordre.get();
        ASSERT_TRUE(issue) << issue.error();
        // Picks up the last command, which the loop above may have left when the order finished.
        // For STOP nothing was taken before, so this is the sole source of pris.
        if (auto reste = banc_essai::lire_fichier(banc->fichier()); !reste.empty()) pris.push_back(std::move(reste));
        if (stop) {
            // Checked after STOP, the order is dropped; checked before, STOP's CLOSE_ALL replaces it.
            EXPECT_EQ(*issue, requete_avant_ordre ? IssueEcriture::abandonnee : IssueEcriture::ecrite) << "tour " << tour;
            // One command whatever the order. With {ordre, ecrivain, requete} the BUY is written
            // and then overwritten by CLOSE_ALL; with the request first, BUY is never written.
            ASSERT_EQ(pris.size(), 1u);
            EXPECT_TRUE(bridge::est_close_all(pris[0])) << pris[0];
        } else {
            EXPECT_EQ(*issue, IssueEcriture::ecrite);
            // The CLOSE_ALL may come before or after the BUY, or replace it, so neither its
            // position nor the number of commands is fixed.
            EXPECT_TRUE(std::any_of(pris.begin(), pris.end(), [](const std::string& t) { return bridge::est_close_all(t); }))
                << "tour " << tour;
        }
        // EXPECT failures do not leave the test, so without this one fault could be reported again
        // in each remaining round.
        if (testing::Test::HasFailure()) return;
    }
}

// The 3! = 6 permutations of the three arrivals.
constexpr std::array<std::array<Arrivant, 3>, 6> arrivees{{
    {Arrivant::requete, Arrivant::ecrivain, Arrivant::ordre},
    {Arrivant::requete, Arrivant::ordre, Arrivant::ecrivain},
    {Arrivant::ecrivain, Arrivant::requete, Arrivant::ordre},
    {Arrivant::ecrivain, Arrivant::ordre, Arrivant::requete},
    {Arrivant::ordre, Arrivant::requete, Arrivant::ecrivain},
    {Arrivant::ordre, Arrivant::ecrivain, Arrivant::requete},
}};

// 2 requests times 6 arrival orders give 12 cases. The pointers stored are to string literals, so
// they stay valid for the whole program.
std::vector<CasFile> cas_file() {
    std::vector<CasFile> cas;
    for (const char* requete : {"STOP", "MANUAL_ORDER"})
        for (const auto& a : arrivees) cas.push_back({requete, a});
    return cas;
}

// GoogleTest requires unique names made of letters, digits and underscores. MANUAL_ORDER with the
// first order gives MANUALORDER_Requete_Ecrivain_Ordre, so an underscore appears only between the
// parts.
std::string nom_cas(const testing::TestParamInfo<CasFile>& info) {
    std::string nom = info.param.requete;
    std::erase(nom, '_');
    for (const auto a : info.param.ordre_arrivee)
        nom += a == Arrivant::requete ? "_Requete" : a == Arrivant::ecrivain ? "_Ecrivain" : "_Ordre";
    return nom;
}

INSTANTIATE_TEST_SUITE_P(Files, StopWritePath, testing::ValuesIn(cas_file()), nom_cas);

}  // namespace
