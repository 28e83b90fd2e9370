// The scalper starter and its loop turn against the EA simulator driven by hand: real files and the
// real folder watcher, the loop's timer on a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "banc_essai/support/lecture_fichier.hpp"
#include "bridge/commande.hpp"
#include "bridge/dossiers_donnees.hpp"
#include "bridge/lecture_fichier.hpp"
#include "commun/execution/minuterie.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/temps/horloge.hpp"
#include "db/history.hpp"
#include "sauvegarde_parametre/secure.hpp"
#include "strategies/kavor_scalper/demarreur_du_moteur_de_kavor_scalper/demarreur.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;

constexpr auto debut_utc = commun::temps::InstantUtc(1741356300s);

bool attendre(const std::function<bool()>& condition, std::chrono::milliseconds delai_max = 10s) {
    const auto limite = std::chrono::steady_clock::now() + delai_max;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}


class DemarreurScalper : public testing::Test {
protected:
    DemarreurScalper() : horloge_(debut_utc), minuterie_(horloge_) {
        temp_.appliquer_environnement();
        etat_ = etat_moteur::partager_etat(etat_moteur::EngineState{});
        services_ = {&pool_, &horloge_, &minuterie_, 7, temp_.roaming()};
    }
    ~DemarreurScalper() override {
        if (fil_.joinable()) {
            // The run ends at its next period; a frame destroyed while suspended would drop its
            // waits half-way.
            arreter();
            for (int i = 0; i < 100 && !fini(); ++i) {
                if (minuterie_.dormeurs() > 0) minuterie_.avancer(100ms);
                else std::this_thread::sleep_for(1ms);
            }
            fin_.wait_for(10s);
            travail_.reset();
            io_.stop();
            fil_.join();
        }
    }

    fs::path communs() const { return banc_essai::fichiers_communs_de(temp_.roaming()); }
    std::unique_ptr<SimulateurEa> ea(std::string instance = "XAUUSD_1") {
        auto e = std::make_unique<SimulateurEa>(communs(), TypeEa::Scalper, std::move(instance));
        e->definir_heure(horloge_.maintenant_utc());
        return e;
    }
    void regler(const std::function<void(KavorScalperConfig&)>& reglage) {
        AppConfig config = sauvegarde_parametre::charger_parametres();
        reglage(config.kavor_scalper);
        ASSERT_TRUE(sauvegarde_parametre::sauvegarder_parametres(config));
    }
    void marquer(bool marche) {
        std::promise<void> fait;
        boost::asio::co_spawn(
            io_,
            [this, marche]() -> boost::asio::awaitable<void> {
                auto acces = co_await etat_->ecrire();
                acces->engine_running = marche;
                acces->generation = 1;
            },
            [&fait](std::exception_ptr) { fait.set_value(); });
        fait.get_future().wait();
    }
    bool drapeau() {
        std::promise<bool> lu;
        boost::asio::co_spawn(
            io_,
            [this]() -> boost::asio::awaitable<bool> {
                auto acces = co_await etat_->lire();
                co_return acces->engine_running;
            },
            [&lu](std::exception_ptr, bool v) { lu.set_value(v); });
        return lu.get_future().get();
    }
    std::string symbole() {
        std::promise<std::string> lu;
        boost::asio::co_spawn(
            io_,
            [this]() -> boost::asio::awaitable<std::string> {
                auto acces = co_await etat_->lire();
                co_return acces->symbol;
            },
            [&lu](std::exception_ptr, std::string v) { lu.set_value(std::move(v)); });
        return lu.get_future().get();
    }
    void lancer(strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper::ReglagesBoucle reglages = {}) {
        fil_ = std::thread([this] { io_.run(); });
        marquer(true);
        fin_ = boost::asio::co_spawn(
            io_,
            strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper::demarrer_kavor_scalper({etat_, 1}, services_,
                                                                                                   reglages),
            boost::asio::use_future);
    }
    std::int64_t positions_publiees() {
        std::promise<std::int64_t> lu;
        boost::asio::co_spawn(
            io_,
            [this]() -> boost::asio::awaitable<std::int64_t> {
                auto acces = co_await etat_->lire();
                co_return static_cast<std::int64_t>(acces->open_positions);
            },
            [&lu](std::exception_ptr, std::int64_t v) { lu.set_value(v); });
        return lu.get_future().get();
    }
    void arreter() { marquer(false); }
    // `nombre` BUY positions of 0.01 lot the EA holds before the run, then the run, its handshake taken.
    bool lancer_avec_positions(SimulateurEa& e, int nombre) {
        for (int i = 0; i < nombre; ++i) {
            if (!bridge::envoyer_commande_dossier(e.dossier(), "BUY", 0.01) || !e.traiter_commande()) return false;
        }
        statuer(e);
        lancer();
        if (!attendre([&] { return capture_.contient("🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active."); }))
            return false;
        return e.traiter_commande().has_value();
    }
    bool fini() { return fin_.valid() && fin_.wait_for(0s) == std::future_status::ready; }
    bool ecoute(SimulateurEa& e) {
        e.definir_bougies_m1(banc_essai::generer_bougies_m1(30, horloge_.maintenant_utc(), 2000.0));
        e.ecrire_historique();
        lancer();
        return attendre([&] { return capture_.contient("🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active."); });
    }
    // One loop period: waits for the starter to sleep on the timer, then moves the clock.
    bool periode(std::chrono::milliseconds pas = 100ms) {
        if (!minuterie_.attendre_dormeurs(1, 10s)) return false;
        minuterie_.avancer(pas);
        return true;
    }
    // Periods until `condition` holds (or the run ends, or `maximum` periods).
    bool periodes_jusqua(const std::function<bool()>& condition, int maximum = 200) {
        for (int i = 0; i < maximum && !condition(); ++i) {
            // The starter asleep on its timer, or done: whichever comes first.
            if (!attendre([&] { return condition() || fini() || minuterie_.dormeurs() > 0; })) return false;
            if (condition() || fini()) break;
            minuterie_.avancer(100ms);
        }
        return condition();
    }
    // The EA's next status, dated after the previous one so that the starter sees it changed.
    void statuer(SimulateurEa& e) {
        dernier_ += 10ms;
        e.definir_heure(horloge_.maintenant_utc() + dernier_);
        e.ecrire_status();
    }
    fs::path sessions() const { return bridge::dossier_sessions(); }
    std::optional<fs::path> session() const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(sessions(), ec))
            if (::commun::fichiers::texte_chemin(e.path().filename()).starts_with("KAVOR_SCALPER_")) return e.path();
        return std::nullopt;
    }
    std::size_t lignes(std::string_view morceau) const {
        std::size_t n = 0;
        for (const auto& l : capture_.lignes()) n += l.find(morceau) != std::string::npos;
        return n;
    }

    banc_essai::DossierTemporaire temp_;
    commun::journal::CaptureJournal capture_;
    commun::temps::HorlogeManuelle horloge_;
    commun::execution::MinuterieManuelle minuterie_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> travail_{io_.get_executor()};
    boost::asio::thread_pool pool_{1};  // destroyed first: its last jobs end before the context goes
    std::thread fil_;
    std::future<void> fin_;
    etat_moteur::EtatPartage etat_;
    strategies::commun::ServicesStrategie services_{};
    std::chrono::milliseconds dernier_{0};
};

// Tries that find nothing; the EA's folder appears after that many (none: never).
class RechercheDossier : public DemarreurScalper, public testing::WithParamInterface<std::optional<int>> {};

TEST_P(RechercheDossier, QuinzeEssaisDeuxCentsMillisecondesOuDossierPrisAussitot) {
    lancer();
    int attentes = 0;
    std::unique_ptr<SimulateurEa> e;
    const std::string_view trouve = "📁 [SCALPER DEMARREUR] Dossier MT5 actif connecté : ";
    while (!fini() && attentes < 20) {
        if (!minuterie_.attendre_dormeurs(1, 2s) || capture_.contient(trouve)) break;
        if (GetParam() && attentes == *GetParam()) {
            e = ea();
            statuer(*e);
        }
        minuterie_.avancer(200ms);
        ++attentes;
    }
    if (!GetParam()) {
        ASSERT_TRUE(attendre([&] { return fini(); }));
        EXPECT_EQ(attentes, 15);
        EXPECT_EQ(lignes("❌ [SCALPER DEMARREUR] Dossier MT5 KavorScalper introuvable. Assurez-vous que KAVOR_Scalper.ex5 "
                         "est attaché sur XAUUSD."),
                  1u);
        EXPECT_FALSE(drapeau());
        EXPECT_EQ(lignes("Fin de la session KAVOR Scalper"), 0u);
        const auto dossier = session();
        ASSERT_TRUE(dossier);
        EXPECT_NE(::commun::fichiers::texte_chemin(dossier->filename()).find("_FIN_SESSION_+0.00$"), std::string::npos)
            << *dossier;
        EXPECT_NE(banc_essai::lire_fichier(*dossier / "journal_session.log")
                      .find("[WARN] 🛡️ [VETO SÉCURITÉ] Dossier MT5 KavorScalper introuvable. L'EA KAVOR_Scalper doit "
                            "être attaché sur le graphique."),
                  std::string::npos);
    } else {
        // Found at the try after its appearance: the handshake follows at once.
        ASSERT_TRUE(attendre([&] { return capture_.contient(trouve); }));
        EXPECT_EQ(attentes, *GetParam() + 1);
        EXPECT_TRUE(attendre([&] { return fs::exists(e->chemin_commande()); }));
    }
}

INSTANTIATE_TEST_SUITE_P(Cas, RechercheDossier, testing::Values(std::nullopt, std::optional<int>(9)));

TEST_F(DemarreurScalper, PoigneeDeMainPrechauffageImmediatPuisArretManuel) {
    auto e = ea();
    e->definir_bougies_m1(banc_essai::generer_bougies_m1(30, horloge_.maintenant_utc(), 2000.0));
    e->ecrire_historique();  // already there from an earlier request
    statuer(*e);
    lancer();
    ASSERT_TRUE(attendre([&] { return capture_.contient("🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active."); }))
        << testing::PrintToString(capture_.lignes());
    EXPECT_EQ(bridge::lire_fichier_entier(e->chemin_commande()),
              R"({"action":"EXPORT_HISTORY","timestamp":1741356300,"volume":0.0})");
    // The history is loaded by the loop once its watcher is up, so these follow the listening line.
    EXPECT_TRUE(attendre([&] { return capture_.contient("✅ [SCALPER DEMARREUR] Préchauffage initial instantané ! M1=30, M5="); }));
    EXPECT_TRUE(attendre([&] { return !fs::exists(e->chemin_historique()); }));
    EXPECT_TRUE(attendre([&] {
        return capture_.contient("📊 [SCALPER TICK LIVE] Symbole: XAUUSD | Bid: 2000.00 | Ask: 2000.20 | Spread: 20.0 pts | "
                                 "Solde: 10000.00$ | PnL: 0.00$ | Positions: 0");
    }));
    EXPECT_TRUE(capture_.contient("🎧 [SCALPER BRIDGE] Radar activé : Écoute HFT du dossier MT5 → " +
                                  ::commun::fichiers::texte_chemin(e->dossier())));

    ASSERT_TRUE(periode());
    arreter();
    ASSERT_TRUE(periodes_jusqua([&] { return fini(); }, 5));
    EXPECT_TRUE(capture_.contient("🛑 [SCALPER DEMARREUR] Arrêt du moteur KAVOR Scalper demandé."));
    EXPECT_EQ(lignes("🏁 [SCALPER DEMARREUR] Fin de la session KAVOR Scalper."), 1u);
    const auto dossier = session();
    ASSERT_TRUE(dossier);
    EXPECT_NE(::commun::fichiers::texte_chemin(dossier->filename()).find("_FIN_ARRET_MANUEL_+0.00$"), std::string::npos)
        << *dossier;
    const std::string journal = banc_essai::lire_fichier(*dossier / "journal_session.log");
    for (std::string_view ligne : {"[INFO] Dossier MT5 connecté : ", "[INFO] Préchauffage initial réussi : M1=30, M5=",
                                   "[INFO] 💰 Solde de départ détecté et validé : 10000.00 $",
                                   "[INFO] Arrêt manuel demandé par l'utilisateur."})
        EXPECT_NE(journal.find(ligne), std::string::npos) << ligne << "\n" << journal;
    // The starter writes nothing of its own at a stop: the handshake is still in the slot.
    EXPECT_EQ(bridge::lire_fichier_entier(e->chemin_commande()),
              R"({"action":"EXPORT_HISTORY","timestamp":1741356300,"volume":0.0})");
}

TEST_F(DemarreurScalper, PoigneeDeMainImpossibleFinitLaSession) {
    auto e = ea();
    statuer(*e);
    fs::create_directories(e->chemin_commande() / "x");  // the rename over it fails
    lancer();
    ASSERT_TRUE(attendre([&] { return fini(); }));
    EXPECT_EQ(lignes("❌ [SCALPER DEMARREUR] Échec du handshake avec MT5 : "), 1u);
    EXPECT_FALSE(drapeau());
    const auto dossier = session();
    ASSERT_TRUE(dossier);
    EXPECT_NE(::commun::fichiers::texte_chemin(dossier->filename()).find("_FIN_SESSION_"), std::string::npos);
    EXPECT_NE(banc_essai::lire_fichier(*dossier / "journal_session.log").find("[WARN] 🛡️ [VETO SÉCURITÉ] Échec du handshake avec MT5 : "),
              std::string::npos);
}

TEST_F(DemarreurScalper, LectureSurNoticeOuToutesLesDeuxSecondesEtDemieEtHistoriqueTardif) {
    auto e = ea();
    e->definir_bougies_m1(banc_essai::generer_bougies_m1(30, horloge_.maintenant_utc(), 2000.0));
    statuer(*e);
    lancer();
    ASSERT_TRUE(attendre([&] { return capture_.contient("🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active."); }));

    // The EA answers the handshake: the creation and the reader's deletion both announce the file;
    // only the first finds a history.
    ASSERT_TRUE(e->traiter_commande());
    ASSERT_TRUE(attendre([&] { return lignes("📦 [SCALPER DEMARREUR] Réception de Kavorscalper_startup.json !") >= 2; }));
    EXPECT_EQ(lignes("✅ [SCALPER DEMARREUR] Préchauffage terminé ! Ring M1=30, M5="), 1u);
    EXPECT_FALSE(fs::exists(e->chemin_historique()));

    // An unchanged file with no notice: read (and thought about) about every 2.5 s, not in between.
    const std::size_t avant = lignes("🧠 [PENSÉE DU ROBOT]");
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(periode());
    ASSERT_TRUE(minuterie_.attendre_dormeurs(1, 10s));
    EXPECT_EQ(lignes("🧠 [PENSÉE DU ROBOT]") - avant, 2u);
    EXPECT_TRUE(capture_.contient("🧠 [PENSÉE DU ROBOT] Prix: 2000.00 | Tendance: "));
    EXPECT_TRUE(capture_.contient("| Panier: 0/2 pos | PnL: 0.00$"));
    arreter();
}

// A history that brought no notice (written while the watcher was not yet running, or its notice
// lost): the run looks for it again 5 s after its start and loads it without asking again.
TEST_F(DemarreurScalper, HistoriqueArriveSansNoticeChargeCinqSecondesPlusTard) {
    auto e = ea();
    e->definir_bougies_m1(banc_essai::generer_bougies_m1(30, horloge_.maintenant_utc(), 2000.0));
    statuer(*e);
    lancer({.notices = false});
    ASSERT_TRUE(attendre([&] { return capture_.contient("🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active."); }));
    const auto poignee = R"({"action":"EXPORT_HISTORY","timestamp":1741356300,"volume":0.0})";
    ASSERT_TRUE(minuterie_.attendre_dormeurs(1, 10s));  // its look at the folder is behind it
    e->ecrire_historique();
    for (int i = 0; i < 49; ++i) ASSERT_TRUE(periode());
    ASSERT_TRUE(minuterie_.attendre_dormeurs(1, 10s));
    EXPECT_EQ(lignes("Préchauffage terminé"), 0u);
    ASSERT_TRUE(periode());
    ASSERT_TRUE(attendre([&] { return lignes("✅ [SCALPER DEMARREUR] Préchauffage terminé ! Ring M1=30, M5=") == 1; }));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(periode());
    ASSERT_TRUE(minuterie_.attendre_dormeurs(1, 10s));
    EXPECT_EQ(lignes("Préchauffage terminé"), 1u);
    EXPECT_EQ(lignes("Historique toujours absent"), 0u);
    EXPECT_EQ(bridge::lire_fichier_entier(e->chemin_commande()), poignee);
    arreter();
}

// An EA that takes the request and writes nothing: asked again every 5 s, until the answer comes.
TEST_F(DemarreurScalper, DemandeDHistoriqueSansReponseRepeteeToutesLesCinqSecondes) {
    auto e = ea();
    e->definir_bougies_m1(banc_essai::generer_bougies_m1(30, horloge_.maintenant_utc(), 2000.0));
    statuer(*e);
    e->ignorer_exports_historique(2);
    lancer();
    ASSERT_TRUE(attendre([&] { return capture_.contient("🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active."); }));
    std::size_t relances = 0;
    for (const char* seconde : {"1741356300", "1741356305", "1741356310"}) {
        // The request is written by a task of its own: the clock stands still from the loop's decision on,
        // so the write carries the decision's second however late the task runs.
        if (seconde != std::string_view("1741356300")) {
            ++relances;
            ASSERT_TRUE(periodes_jusqua([&] {
                return lignes("📡 [SCALPER DEMARREUR] Historique toujours absent : nouvelle commande EXPORT_HISTORY à MT5...") ==
                       relances;
            })) << seconde;
        }
        ASSERT_TRUE(attendre([&] { return fs::exists(e->chemin_commande()); })) << seconde;
        const auto commande = e->traiter_commande();
        ASSERT_TRUE(commande);
        EXPECT_EQ(commande->texte,
                  std::string(R"({"action":"EXPORT_HISTORY","timestamp":)") + seconde + R"(,"volume":0.0})");
    }
    ASSERT_TRUE(periodes_jusqua(
        [&] { return lignes("✅ [SCALPER DEMARREUR] Préchauffage terminé ! Ring M1=30, M5=") == 1; }));
    EXPECT_EQ(lignes("📡 [SCALPER DEMARREUR] Historique toujours absent : nouvelle commande EXPORT_HISTORY à MT5..."), 2u);
    for (int i = 0; i < 120; ++i) ASSERT_TRUE(periode());
    ASSERT_TRUE(minuterie_.attendre_dormeurs(1, 10s));
    EXPECT_FALSE(fs::exists(e->chemin_commande()));
    EXPECT_EQ(e->commandes_recues().size(), 3u);
    arreter();
}

// Two statuses with the same file time (and the same size): the second is read on its notice, with
// the clock standing still, so never by the 2.5 s periodic reading.
class MemeDate : public DemarreurScalper, public testing::WithParamInterface<banc_essai::Ecriture> {};

TEST_P(MemeDate, LeSecondStatusEstLuSurSaNotice) {
    auto e = ea();
    e->definir_bougies_m1(banc_essai::generer_bougies_m1(30, horloge_.maintenant_utc(), 2000.0));
    e->definir_symbole("XAUUSD.a");
    e->ecrire_status();
    lancer();
    ASSERT_TRUE(attendre([&] { return capture_.contient("🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active."); }));
    ASSERT_TRUE(periode());  // the first tick reads the file as it is
    ASSERT_TRUE(attendre([&] { return symbole() == "XAUUSD.a"; })) << symbole();

    for (const char* suivant : {"XAUUSD.b", "XAUUSD.c"}) {
        e->definir_symbole(suivant);
        e->ecrire_status(banc_essai::Encodage::Utf8, GetParam());
        ASSERT_TRUE(attendre([&] { return symbole() == suivant; })) << symbole();
    }
    EXPECT_EQ(lignes("🧠 [PENSÉE DU ROBOT]"), 0u);
    arreter();
}

INSTANTIATE_TEST_SUITE_P(Ecritures, MemeDate,
                         testing::Values(banc_essai::Ecriture::Entiere, banc_essai::Ecriture::EnPlace),
                         [](const auto& info) {
                             return info.param == banc_essai::Ecriture::Entiere ? std::string("Renomme")
                                                                                : std::string("EnPlace");
                         });

struct CasObjectif {
    std::string nom;
    double profit;           // of the one position when the engine closes it
    std::string fin_dossier;  // end tag of the session folder
    std::string ligne;       // the starter's last line before "Fin de la session"
};

void PrintTo(const CasObjectif& c, std::ostream* flux) { *flux << c.nom; }

class FinObjectif : public DemarreurScalper, public testing::WithParamInterface<CasObjectif> {};

TEST_P(FinObjectif, PanierFermeEnregistreUneFoisPuisFinDeSession) {
    const CasObjectif& c = GetParam();
    regler([](KavorScalperConfig& k) {
        k.session_profit_target = 0.5;  // reached by the win below
        k.daily_loss_limit = -0.5;      // reached by the loss below
        k.basket_sl_amount = 0.6;
    });
    ASSERT_TRUE(kavor_trading::db::init_db(kavor_trading::db::resolve_db_path()));
    auto e = ea();
    e->definir_prix(2000.0, 2000.2);
    // A position opened before the run (the engine did not open it): closed by the guards all the same.
    ASSERT_TRUE(lancer_avec_positions(*e, 1));

    // Profit = move * 0.01 lot * 100.
    e->definir_prix(2000.2 + c.profit, 2000.4 + c.profit);
    statuer(*e);
    ASSERT_TRUE(periodes_jusqua([&] {
        auto commande = bridge::lire_fichier_entier(e->chemin_commande());
        return commande && commande->find("\"CLOSE_ALL\"") != std::string::npos;
    }));
    ASSERT_TRUE(e->traiter_commande());
    EXPECT_TRUE(e->positions().empty());
    statuer(*e);
    ASSERT_TRUE(periodes_jusqua([&] { return fini(); }, 20));
    ASSERT_TRUE(attendre([&] { return fini(); }));

    EXPECT_TRUE(capture_.contient(c.ligne)) << testing::PrintToString(capture_.lignes());
    EXPECT_EQ(lignes("🏁 [SCALPER DEMARREUR] Fin de la session KAVOR Scalper."), 1u);
    EXPECT_FALSE(drapeau());
    const auto dossier = session();
    ASSERT_TRUE(dossier);
    EXPECT_NE(::commun::fichiers::texte_chemin(dossier->filename()).find(c.fin_dossier), std::string::npos) << *dossier;

    std::vector<kavor_trading::db::TradeHistoryRow> lignes_db;
    ASSERT_TRUE(attendre([&] {
        auto r = kavor_trading::db::get_recent_trades(kavor_trading::db::resolve_db_path(), 10);
        if (r) lignes_db = *r;
        return !lignes_db.empty();
    }));
    ASSERT_EQ(lignes_db.size(), 1u);
    EXPECT_EQ(lignes_db[0].strategy, "KAVOR Scalper Pro");
    EXPECT_EQ(lignes_db[0].direction, "BUY");
    EXPECT_EQ(lignes_db[0].nb_positions, 1);
    EXPECT_NEAR(lignes_db[0].total_profit, c.profit, 1e-6);
    EXPECT_EQ(lignes_db[0].is_emergency, c.profit < 0);
    EXPECT_EQ(lignes_db[0].avg_entry, lignes_db[0].avg_exit);  // no entry of the engine's own
}

INSTANTIATE_TEST_SUITE_P(
    Cas, FinObjectif,
    testing::Values(CasObjectif{"objectif", 0.7, "_FIN_TARGET_ATTEINT_+0.70$",
                                "🏆 [SCALPER DEMARREUR] Objectif de Session validé (+0.70$). Arrêt propre du moteur et mise "
                                "en veille."},
                    CasObjectif{"perte", -0.8, "_FIN_ARRET_MANUEL_-0.80$",
                                "🛑 [SCALPER DEMARREUR] Limite de perte de session atteinte (-0.80$ / limite -0.50$). Arrêt "
                                "propre du moteur et mise en veille."}),
    [](const auto& info) { return info.param.nom; });


// A basket's record and the session's loss limit take what the balance shows it realised: the engine's
// close filled at another price, the broker's stop loss between two statuses (a floating -0.40 realised
// -4.40), a basket the broker closes in two parts; the last floating profit only when the EA gives no
// balance, said once.
struct CasRealise {
    std::string nom;
    int positions;                  // opened before the run, 0.01 lot each
    double mouvement;               // price move once the run watches: floating = move * positions
    std::vector<double> courtier;   // the broker's closes, one position each (all of them when one amount)
    double glissement;              // price move between the engine's CLOSE_ALL and its fill
    bool solde_connu;
    double attendu;                 // the record's profit
    bool limite_atteinte;           // the session's loss limit (-4) stops the run
};

void PrintTo(const CasRealise& c, std::ostream* flux) { *flux << c.nom; }

class ResultatRealise : public DemarreurScalper, public testing::WithParamInterface<CasRealise> {};

TEST_P(ResultatRealise, LePanierEstEnregistreEtCompteASonResultatRealise) {
    const CasRealise& c = GetParam();
    regler([&c](KavorScalperConfig& k) {
        k.session_profit_target = 100.0;
        k.daily_loss_limit = -4.0;
        // The engine closes only the case that expects it (take profit at +0.5 per basket).
        k.basket_tp_amount = c.courtier.empty() ? 0.5 : 1000.0;
        k.basket_sl_amount = 1000.0;
    });
    ASSERT_TRUE(kavor_trading::db::init_db(kavor_trading::db::resolve_db_path()));
    auto e = ea();
    e->definir_prix(2000.0, 2000.2);
    if (!c.solde_connu) e->surcharger_status({{"balance", 0.0}});
    ASSERT_TRUE(lancer_avec_positions(*e, c.positions));
    e->definir_prix(2000.2 + c.mouvement, 2000.4 + c.mouvement);
    statuer(*e);
    ASSERT_TRUE(periodes_jusqua([&] { return positions_publiees() == c.positions; }));
    if (c.courtier.empty()) {
        ASSERT_TRUE(periodes_jusqua([&] {
            auto commande = bridge::lire_fichier_entier(e->chemin_commande());
            return commande && commande->find("\"CLOSE_ALL\"") != std::string::npos;
        }));
        e->definir_prix(2000.2 + c.mouvement + c.glissement, 2000.4 + c.mouvement + c.glissement);
        ASSERT_TRUE(e->traiter_commande());
        statuer(*e);
    } else {
        for (std::size_t i = 0; i < c.courtier.size(); ++i) {
            const bool dernier = i + 1 == c.courtier.size();
            e->cloturer_par_courtier(c.courtier[i], dernier ? std::nullopt : std::optional<std::size_t>(1));
            statuer(*e);
            const auto restantes = static_cast<std::int64_t>(e->positions().size());
            ASSERT_TRUE(periodes_jusqua([&] { return positions_publiees() == restantes; }));
        }
    }
    std::vector<kavor_trading::db::TradeHistoryRow> lignes_db;
    const auto lire_db = [&] {
        auto r = kavor_trading::db::get_recent_trades(kavor_trading::db::resolve_db_path(), 10);
        if (r) lignes_db = *r;
        return !lignes_db.empty();
    };
    ASSERT_TRUE(periodes_jusqua([&] { return fini() || lire_db(); }));
    ASSERT_TRUE(attendre(lire_db));
    ASSERT_EQ(lignes_db.size(), 1u);
    EXPECT_NEAR(lignes_db[0].total_profit, c.attendu, 1e-9);
    EXPECT_EQ(lignes_db[0].is_emergency, c.attendu < 0.0);
    EXPECT_EQ(lignes("Solde du compte inconnu"), c.solde_connu ? 0u : 1u);
    if (c.limite_atteinte) {
        ASSERT_TRUE(periodes_jusqua([&] { return fini(); }, 20));
        EXPECT_TRUE(capture_.contient(fmt::format("Limite de perte de session atteinte ({:.2f}$ / limite -4.00$)", c.attendu)));
    } else {
        EXPECT_FALSE(fini());
        arreter();
        ASSERT_TRUE(periodes_jusqua([&] { return fini(); }, 40));
    }
    // The session's result, as the engine counted it.
    const auto dossier = session();
    ASSERT_TRUE(dossier);
    EXPECT_NE(::commun::fichiers::texte_chemin(dossier->filename()).find(fmt::format("_{:+.2f}$", c.attendu)),
              std::string::npos)
        << *dossier;
}

INSTANTIATE_TEST_SUITE_P(
    Cas, ResultatRealise,
    testing::Values(CasRealise{"cloture_moteur_glissement", 1, 0.7, {}, -0.05, true, 0.65, false},
                    CasRealise{"stop_du_courtier", 1, -0.4, {-4.40}, 0.0, true, -4.40, true},
                    CasRealise{"stop_du_courtier_en_deux_fois", 2, -0.2, {-1.00, -3.20}, 0.0, true, -4.20, true},
                    CasRealise{"courtier_sans_solde", 1, -0.4, {-4.40}, 0.0, false, -0.40, false}),
    [](const auto& info) { return info.param.nom; });

// A status that parses but is not a market: nothing is ticked, thought about or published from it,
// and the WARN comes once per change of the file (not again for the same fault rewritten).
TEST_F(DemarreurScalper, StatusSansMarcheIgnoreUnWarnParChangementDeDefaut) {
    auto e = ea();
    e->surcharger_status(nlohmann::json{{"bid", 0.0}, {"ask", 0.0}});
    statuer(*e);
    ASSERT_TRUE(ecoute(*e));
    const std::string_view zero = "⚠️ [SCALPER STATUS] Status ignoré, valeurs impossibles : bid impossible (0.0)";
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(periode());
    statuer(*e);  // the same fault, rewritten by the EA
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(periode());
    ASSERT_TRUE(minuterie_.attendre_dormeurs(1, 10s));
    EXPECT_EQ(lignes(zero), 1u) << testing::PrintToString(capture_.lignes());
    EXPECT_EQ(lignes("📊 [SCALPER TICK LIVE]"), 0u);
    EXPECT_EQ(lignes("🧠 [PENSÉE DU ROBOT]"), 0u);
    EXPECT_EQ(symbole(), "MT5 (Détection...)");

    e->surcharger_status(nlohmann::json{{"bid", nullptr}, {"ask", nullptr}, {"profit", 1e308}});
    statuer(*e);
    ASSERT_TRUE(periodes_jusqua([&] { return lignes("profit hors de toute mesure (1e308)") > 0; }, 30));
    EXPECT_EQ(lignes("🧠 [PENSÉE DU ROBOT]"), 0u);

    e->surcharger_status(nlohmann::json{{"profit", nullptr}});
    statuer(*e);
    ASSERT_TRUE(periodes_jusqua([&] { return symbole() == "XAUUSD"; }, 30));
    EXPECT_EQ(lignes("⚠️ [SCALPER STATUS] Status ignoré"), 2u);
    arreter();
}

// An unreadable status left in place: one ERROR, and the failed reading stands for the periodic one.
TEST_F(DemarreurScalper, StatusIllisibleLaisseEnPlaceUneSeuleErreur) {
    auto e = ea();
    statuer(*e);  // the folder search needs a status that parses
    ASSERT_TRUE(ecoute(*e));
    dernier_ += 1s;
    e->definir_heure(horloge_.maintenant_utc() + dernier_);
    e->ecrire_status_texte(R"({"symbol":"XAUUSD","bid":)");
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(periode());
    ASSERT_TRUE(minuterie_.attendre_dormeurs(1, 10s));
    EXPECT_EQ(lignes("❌ [SCALPER STATUS] JSON invalide : "), 1u) << testing::PrintToString(capture_.lignes());
    // A new file with another fault is news.
    dernier_ += 1s;
    e->definir_heure(horloge_.maintenant_utc() + dernier_);
    e->ecrire_status_texte(R"({"symbol":"XAUUSD","bid":1,})");
    ASSERT_TRUE(periodes_jusqua([&] { return lignes("❌ [SCALPER STATUS] JSON invalide : ") == 2; }, 10));
    arreter();
}

// A status older than the newest candle's minute: entries wait, with one WARN naming the lag.
TEST_F(DemarreurScalper, StatusEnRetardSurLaDerniereBougieSuspendLesEntreesUneFois) {
    auto e = ea();
    e->definir_heure(horloge_.maintenant_utc() - 150s);
    e->ecrire_status();
    ASSERT_TRUE(ecoute(*e));
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(periode());
    ASSERT_TRUE(minuterie_.attendre_dormeurs(1, 10s));
    EXPECT_EQ(lignes("⏸️ [SCALPER DEMARREUR] Entrées suspendues, données en retard : status en retard de "), 1u)
        << testing::PrintToString(capture_.lignes());
    // Readings go on: the run still thinks and publishes.
    EXPECT_GE(lignes("🧠 [PENSÉE DU ROBOT]"), 2u);
    EXPECT_EQ(symbole(), "XAUUSD");
    arreter();
}

}  // namespace
