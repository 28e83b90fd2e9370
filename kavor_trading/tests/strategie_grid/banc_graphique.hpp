/*
 * Runs smart-grid chart coroutines on one background thread while the test thread feeds them
 * records, moves manual time and looks at the outcome. Records go in through a channel, commands
 * come back as text in a locked list, and engine state is read or changed by short coroutines
 * posted to the same context. Because the two threads run freely, the helpers synchronise on
 * counters: settings reads, noted commands and sleepers on the manual timer. A test starts a chart
 * first, then sends records or moves the clock; teardown ends the loops before it stops the
 * context.
 */
#pragma once
// A smart-grid chart loop on a manual clock, with records handed in directly: the test plays the EA
// (history file, status records) and reads every command as it is written.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "bridge/lecture_fichier.hpp"
#include "commun/execution/canal.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/json/ecrivain.hpp"
#include "commun/json/valeur.hpp"
#include "etat_moteur/engine_state.hpp"
#include "strategies/smart_grid/demarreur_du_moteur_de_smartgrid/demarreur.hpp"

namespace banc_grille {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::bridge::Mt5Tick;
namespace grille = strategies::smart_grid;

// 2026-01-01 00:00:30 UTC.
inline constexpr std::int64_t debut_utc = 1767225630;

// Polls against the real clock, since manual time stands still unless a test moves it. The
// condition is tested before the deadline, so one that already holds succeeds even with a zero
// delay. It runs on the calling thread and should read only atomics or locked data.
inline bool attendre_que(const std::function<bool()>& condition, std::chrono::milliseconds delai = 10s) {
    const auto limite = std::chrono::steady_clock::now() + delai;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A history of `nombre` one-minute candles ending before the test's start, closes rising by 1 from 100.
inline std::string historique_montant(std::size_t nombre) {
    std::string candles;
    for (std::size_t i = 0; i < nombre; ++i) {
        // The start is 30 s past a minute, so taking 30 off lands on a whole minute. With 60
        // candles the first opens at 23:00:00 and closes at 100; the last opens at 23:59:00 and
        // closes at 159.
        const auto t = debut_utc - 30 - static_cast<std::int64_t>(nombre - i) * 60;
        const double c = 100.0 + static_cast<double>(i);
        if (!candles.empty()) candles += ",";
        candles += "{\"t\":" + std::to_string(t) + ",\"o\":" + std::to_string(c - 0.5) + ",\"h\":" +
                   std::to_string(c + 1) + ",\"l\":" + std::to_string(c - 1) + ",\"c\":" + std::to_string(c) +
                   ",\"v\":10.0}";
    }
    return R"({"symbol":"Volatility 75 Index","period":"M1","count":)" + std::to_string(nombre) + R"(,"candles":[)" +
           candles + "]}";
}

inline Mt5Tick record(double bid, double ask, std::uint32_t positions = 0, double profit = 0.0,
                      std::map<std::uint64_t, double> tickets = {}) {
    Mt5Tick t;
    t.symbol = "Volatility 75 Index";
    t.bid = bid;
    t.ask = ask;
    t.positions = positions;
    t.profit = profit;
    t.balance = 1000.0;
    // Fixed at the start time: it does not follow the manual clock when a test moves it.
    t.timestamp = debut_utc;
    t.tickets = std::move(tickets);
    return t;
}

// "BUY 0.2 77777", "CLOSE_ALL", "CLOSE_TICKET 900"... from a command text.
inline std::string resume_commande(const std::string& texte) {
    const auto v = commun::json::analyser_valeur(texte);
    // Text that cannot be summarised comes back whole, so a failed comparison shows what was in
    // the file.
    if (!v || !v->is_object() || !v->contains("action")) return "illisible: " + texte;
    std::string r = (*v)["action"].get<std::string>();
    // The volume appears only beside a magic number: a CLOSE_ALL carrying volume 0.0 and no magic
    // stays "CLOSE_ALL".
    if (v->contains("magic")) r += " " + commun::json::ecrire((*v)["volume"]) + " " + commun::json::ecrire((*v)["magic"]);
    if (v->contains("ticket")) r += " " + commun::json::ecrire((*v)["ticket"]);
    return r;
}

// Every command a chart wrote, read back from its file right after each write.
struct Commandes {
    // The context thread appends while the test thread reads, so both sides take this lock.
    std::mutex verrou;
    std::vector<std::string> textes;

    std::vector<std::string> resumes() {
        std::lock_guard g(verrou);
        std::vector<std::string> r;
        for (const auto& t : textes) r.push_back(resume_commande(t));
        return r;
    }
    std::size_t nombre() {
        std::lock_guard g(verrou);
        return textes.size();
    }
};

// Stands in for the chart's writer: it delegates to write_grid_command and notes the command only
// when the outcome is ecrite, so an abandoned or failed order leaves no entry. Parameters are
// taken by value because the coroutine frame must own them across the suspension.
inline boost::asio::awaitable<grille::bridge::ResultatEcriture> ecrire_et_noter(
    std::shared_ptr<Commandes> commandes, etat_moteur::Execution execution, strategies::commun::ServicesStrategie services,
    fs::path dossier, grille::bridge::GridOrder ordre) {
    auto resultat = co_await grille::bridge::write_grid_command(execution, services, dossier, ordre);
    if (resultat && *resultat == strategies::commun::IssueEcriture::ecrite) {
        const auto texte = ::bridge::lire_fichier_entier(dossier / "kavorcommand.json");
        std::lock_guard g(commandes->verrou);
        // An unreadable file still adds an entry, so the count matches the successful writes. The
        // lock is taken after the last co_await and is never held across a suspension.
        commandes->textes.push_back(texte.value_or("(absent)"));
    }
    co_return resultat;
}

// One chart loop under test.
struct Graphique {
    fs::path dossier;
    commun::execution::Emetteur<Mt5Tick> emetteur;
    // Shared with the callbacks given to the loop, which keep their own references to these
    // objects.
    std::shared_ptr<Commandes> commandes = std::make_shared<Commandes>();
    std::shared_ptr<std::atomic<int>> lectures = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> fini = std::make_shared<std::atomic<bool>>(false);

    fs::path historique() const { return dossier / "kavorhistory.json"; }
    fs::path commande() const { return dossier / "kavorcommand.json"; }
};

class BancGraphique : public ::testing::Test {
protected:
    BancGraphique()
        : horloge(commun::temps::InstantUtc(std::chrono::seconds(debut_utc))), minuterie(horloge), travail(contexte.get_executor()) {}

    void SetUp() override {
        temp.appliquer_environnement();
        // The thread must run before modifier is called, because modifier blocks on a future that
        // only this thread can complete. The work guard keeps run() from returning while there is
        // nothing to do.
        executant = std::thread([this] { contexte.run(); });
        reglages = SmartGridConfig::defaut();
        reglages.burst_mode = false;
        reglages.trading_mode = "mitraillette";
        modifier([this](etat_moteur::EngineState& e) {
            e.engine_running = true;
            e.running = true;
            // Matches the generation lancer gives each chart; a different value here would make
            // their run already over.
            e.generation = 1;
            e.started_at = horloge.maintenant_monotone();
        });
    }

    void TearDown() override {
        modifier([](etat_moteur::EngineState& e) { e.engine_running = false; });
        for (auto& g : graphiques) g->emetteur.liberer();  // the loops end on their closed channels
        // Gives the loops up to 50 s of manual time, in steps of 1 s with at most about 100 ms of
        // real waiting each. It moves minuterie directly, since finished loops no longer go back
        // to sleep.
        for (int i = 0; i < 50 && !tous_finis(); ++i) {
            minuterie.avancer(1s);
            attendre_que([this] { return tous_finis(); }, 100ms);
        }
        EXPECT_TRUE(tous_finis());
        travail.reset();
        contexte.stop();
        // Both joins come before the members are destroyed, as the threads use them and destroying
        // a joinable std::thread terminates the program.
        executant.join();
        pool.join();
    }

    bool tous_finis() {
        for (auto& g : graphiques)
            if (!*g->fini) return false;
        return true;
    }

    strategies::commun::ServicesStrategie services() {
        // Hands out raw pointers to fixture members, so the loops must end before the fixture
        // does.
        return strategies::commun::ServicesStrategie{&pool, &horloge, &minuterie, 7, temp.donnees()};
    }

    // Starts a chart loop on folder Indice/`nom` and waits until it sleeps on its timer.
    Graphique& lancer(const fs::path& nom = "Volatility_75") {
        auto g = std::make_unique<Graphique>();
        g->dossier = temp.racine() / "Indice" / nom;
        fs::create_directories(g->dossier);
        auto [emetteur, recepteur] = commun::execution::creer_canal<Mt5Tick>(contexte.get_executor(),
                                                                             commun::execution::capacite_illimitee);
        g->emetteur = std::move(emetteur);
        grille::demarreur::ReglagesGraphique r;
        r.lire_reglages = [this, lectures = g->lectures] {
            // Counts the read that traiter waits for, then returns a copy made under the lock, so
            // a later change of settings cannot alter a record being handled.
            ++*lectures;
            std::lock_guard verrou(verrou_reglages);
            return reglages;
        };
        r.ecrire = [commandes = g->commandes](etat_moteur::Execution e, strategies::commun::ServicesStrategie s,
                                              fs::path d, grille::bridge::GridOrder o) {
            return ecrire_et_noter(commandes, std::move(e), std::move(s), std::move(d), std::move(o));
        };
        boost::asio::co_spawn(contexte,
                              grille::demarreur::executer_graphique(g->dossier, etat_moteur::Execution{etat, 1}, services(),
                                                                    std::move(recepteur), std::move(r)),
                              [fini = g->fini](std::exception_ptr) { *fini = true; });
        // Added before the wait so that the expected number of sleepers includes this chart: a
        // second chart waits for two. The unique_ptr keeps earlier returned references valid when
        // the vector grows.
        graphiques.push_back(std::move(g));
        EXPECT_TRUE(minuterie.attendre_dormeurs(graphiques.size(), 10s));
        return *graphiques.back();
    }

    // Hands a record in and waits until the loop has processed it (settings read) and sleeps again.
    void traiter(Graphique& g, Mt5Tick t) {
        // Read before sending, or a fast loop could raise the counter first and the wait would
        // time out.
        const int avant = *g.lectures;
        ASSERT_TRUE(g.emetteur.essayer_envoyer(std::move(t)));
        // Both halves are needed: the loop is still asleep just after the send, so sleepers alone
        // could pass too early, and the counter alone could pass in the middle of the record. A
        // record that stops before the settings are read fails here after 10 s;
        // demander_historique handles that case.
        ASSERT_TRUE(attendre_que([&] { return *g.lectures > avant && minuterie.dormeurs() >= graphiques.size(); }));
    }

    // Hands a record in that must ask for the history: waits for the EXPORT_HISTORY write and the
    // 500 ms pause, then lets the pause pass.
    void demander_historique(Graphique& g, Mt5Tick t) {
        const auto avant = g.commandes->nombre();
        const int lectures_avant = *g.lectures;
        ASSERT_TRUE(g.emetteur.essayer_envoyer(std::move(t)));
        ASSERT_TRUE(attendre_que([&] { return g.commandes->nombre() > avant && minuterie.dormeurs() >= graphiques.size(); }));
        EXPECT_EQ(g.commandes->resumes().back(), "EXPORT_HISTORY");
        EXPECT_EQ(*g.lectures, lectures_avant);  // the record goes no further
        avancer(500ms);
    }

    // Moves the clock and waits until every loop sleeps again.
    void avancer(std::chrono::nanoseconds d) {
        // Only for steps that leave the loops running. A finished chart stays in graphiques but no
        // longer sleeps, so the last step of a run calls minuterie.avancer instead.
        minuterie.avancer(d);
        ASSERT_TRUE(minuterie.attendre_dormeurs(graphiques.size(), 10s));
    }

    // The temporary stream closes at the end of the statement, so the content is flushed before
    // the caller goes on.
    void ecrire_fichier(const fs::path& chemin, std::string_view texte) { std::ofstream(chemin, std::ios::binary) << texte; }

    // Applies f on the context thread under write access and blocks until it is done, so the
    // change is in place on return. Calling it from the context thread would deadlock. An
    // exception thrown by f comes out of get().
    void modifier(std::function<void(etat_moteur::EngineState&)> f) {
        auto etat_ = etat;
        auto fait = boost::asio::co_spawn(
            contexte,
            [etat_, f]() -> boost::asio::awaitable<void> {
                auto acces = co_await etat_->ecrire();
                f(*acces);
            },
            boost::asio::use_future);
        fait.get();
    }

    etat_moteur::EngineState lire() {
        auto etat_ = etat;
        return boost::asio::co_spawn(
                   contexte,
                   [etat_]() -> boost::asio::awaitable<etat_moteur::EngineState> {
                       auto acces = co_await etat_->lire();
                       // Copies the state while read access is held, giving the test a snapshot
                       // that later changes do not touch.
                       co_return *acces;
                   },
                   boost::asio::use_future)
            .get();
    }

    std::size_t lignes(std::string_view morceau) const {
        std::size_t n = 0;
        // Adds one for each line containing the text, however many times it occurs there.
        for (const auto& l : capture.lignes()) n += l.find(morceau) != std::string::npos;
        return n;
    }

    void changer_reglages(const std::function<void(SmartGridConfig&)>& f) {
        std::lock_guard verrou(verrou_reglages);
        f(reglages);
    }

    // Declaration order matters: minuterie is built from horloge and travail from contexte, so
    // each must follow its source. Members are destroyed in reverse, which leaves the temporary
    // folder until last.
    banc_essai::DossierTemporaire temp;
    commun::journal::CaptureJournal capture;
    commun::temps::HorlogeManuelle horloge;
    commun::execution::MinuterieManuelle minuterie;
    boost::asio::thread_pool pool{1};
    boost::asio::io_context contexte;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> travail;
    std::thread executant;
    etat_moteur::EtatPartage etat = etat_moteur::partager_etat(etat_moteur::creer_etat_moteur(GoldSniperConfig{}));
    std::mutex verrou_reglages;
    SmartGridConfig reglages;
    std::vector<std::unique_ptr<Graphique>> graphiques;
};

}  // namespace banc_grille
