// The smart grid through the real binary, with two simulated Indice EAs: one chart task per chart
// folder, each writing into its own folder; STATUS shows the figures; STOP ends every chart task and
// no order follows the CLOSE_ALL; a later START starts the chart tasks afresh.

#include "moteur_lance.hpp"

#include <chrono>
#include <thread>

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "scenarios_ea.hpp"
#include "commun/fichiers/chemin_utf8.hpp"

namespace {

using banc_essai::SimulateurEa;
using banc_essai::TypeEa;
using bout_en_bout::MoteurTest;
using namespace std::chrono_literals;

using bout_en_bout::attendre_que;
using bout_en_bout::combien;

class GrilleTest : public MoteurTest {
protected:
    SimulateurEa& ea(std::string instance, std::string symbole, double bid) {
        eas.push_back(std::make_unique<SimulateurEa>(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::SmartGrid,
                                                     std::move(instance)));
        auto& s = *eas.back();
        s.definir_symbole(std::move(symbole));
        s.definir_prix(bid, bid + 0.5);
        s.definir_bougies_m1(banc_essai::generer_bougies_m1(120, std::chrono::system_clock::now(), bid));
        s.demarrer(100ms);
        return s;
    }
    void TearDown() override {
        for (auto& s : eas) s->arreter();
        MoteurTest::TearDown();
    }
    std::vector<std::unique_ptr<SimulateurEa>> eas;
};

TEST_F(GrilleTest, TwoChartsTradeInTheirOwnFoldersAndStopEndsThem) {
    auto& v75 = ea("Volatility_75", "Volatility 75 Index", 500.0);
    auto& v100 = ea("Volatility_100", "Volatility 100 Index", 800.0);
    lancer();
    // A threshold of 50.1 gives every RSI a side, so each chart enters on its first processed record.
    requete(R"({"type":"UPDATE_CONFIG","strategy":"grid","config":{"lot_size":0.3,"target_profit_min":50.0,)"
            R"("target_profit_max":50.0,"max_trades":8,"base_step_points":1000.0,"rsi_entry_threshold":50.1,)"
            R"("trading_mode":"grid","spike_drop_pct":90.0}})");
    EXPECT_EQ(requete(R"({"type":"START","strategy":"SmartGrid"})")["success"], true);

    for (auto* s : {&v75, &v100}) {
        const std::string nom = ::commun::fichiers::texte_chemin(s->dossier().filename());
        EXPECT_TRUE(journal_contient("Nouveau graphique détecté : '" + nom + "'")) << sortie();
        EXPECT_TRUE(journal_contient("📊 Ring Buffer initialisé pour " + nom)) << sortie();
        EXPECT_TRUE(attendre_que([&] { return bout_en_bout::entrees(*s) >= 1; })) << nom << sortie();
        // Let the chart see a second of records after its entry, the ones written before the EA
        // took the order among them.
        EXPECT_TRUE(s->attendre_periodes(s->periodes() + 10, 10s)) << nom;
        const auto commandes = s->commandes_recues();
        EXPECT_EQ(commandes.front().action, "EXPORT_HISTORY");
        for (const auto& c : commandes) {
            if (c.action != "BUY" && c.action != "SELL") continue;
            EXPECT_EQ(c.objet["magic"], 77777);
            EXPECT_EQ(c.objet["volume"], 0.3);
        }
        // One first entry, no DCA level (the step is far) and no take profit: one position.
        EXPECT_EQ(bout_en_bout::entrees(*s), 1u) << nom;
        EXPECT_EQ(s->positions().size(), 1u) << nom;
    }

    const auto statut = requete(R"({"type":"STATUS_REQUEST"})");
    EXPECT_EQ(statut["running"], true);
    EXPECT_TRUE(statut["symbol"] == "Volatility 75 Index" || statut["symbol"] == "Volatility 100 Index") << statut;
    EXPECT_GE(statut["candles_loaded"].get<std::uint64_t>(), 120u);
    EXPECT_TRUE(statut["last_signal"] == "Some(Buy)" || statut["last_signal"] == "Some(Sell)") << statut;
    EXPECT_TRUE(statut["last_rsi"].is_number()) << statut;
    EXPECT_TRUE(statut["last_ema50"].is_number()) << statut;
    EXPECT_EQ(statut["connection_state"], "connected");

    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
    EXPECT_TRUE(journal_contient("🛑 Moteur HFT arrêté. Retour au mode Veille Stricte.")) << sortie();
    // The chart tasks have all ended. Both EAs took STOP's CLOSE_ALL and closed; with no position
    // left, a chart still running would have entered again. Once the EA has taken whatever was left
    // in its command file, nothing came after the CLOSE_ALL.
    for (auto* s : {&v75, &v100}) {
        EXPECT_TRUE(attendre_que([&] { return combien(*s, "CLOSE_ALL") == 1 && !std::filesystem::exists(s->chemin_commande()); }))
            << sortie();
        const auto commandes = s->commandes_recues();
        EXPECT_EQ(commandes.back().action, "CLOSE_ALL") << commandes.back().texte;
        EXPECT_TRUE(s->positions().empty());
    }

    // A later START: new chart tasks, which ask for the history again.
    const std::size_t exports_v75 = combien(v75, "EXPORT_HISTORY");
    const std::size_t exports_v100 = combien(v100, "EXPORT_HISTORY");
    EXPECT_EQ(requete(R"({"type":"START","strategy":"SmartGrid"})")["success"], true);
    for (auto [s, avant] : {std::pair{&v75, exports_v75}, std::pair{&v100, exports_v100}}) {
        const std::string nom = ::commun::fichiers::texte_chemin(s->dossier().filename());
        EXPECT_TRUE(attendre_que([&] { return lignes_journal("Nouveau graphique détecté : '" + nom + "'") == 2; }))
            << sortie();
        EXPECT_TRUE(attendre_que([&, s = s, avant = avant] { return combien(*s, "EXPORT_HISTORY") > avant; })) << sortie();
    }
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
}

// Far more chart folders than a user may have watcher instances (128 on Linux): each one is
// served, by one watcher for them all.
TEST_F(GrilleTest, ThreeHundredChartFoldersAreAllServed) {
    constexpr std::size_t nombre = 300;
    for (std::size_t i = 0; i < nombre; ++i) {
        eas.push_back(std::make_unique<SimulateurEa>(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::SmartGrid,
                                                     "Graphique_" + std::to_string(i)));
        eas.back()->definir_prix(500.0, 500.5);
        eas.back()->ecrire_status();
    }
    lancer();
    EXPECT_EQ(requete(R"({"type":"START","strategy":"SmartGrid"})")["success"], true);
    ASSERT_TRUE(attendre_que([&] { return lignes_journal("Nouveau graphique détecté") == nombre; }, 60s)) << sortie();

    // Every EA keeps writing its status until the engine has asked it for its history.
    std::vector<bool> servi(nombre, false);
    std::size_t servis = 0;
    ASSERT_TRUE(attendre_que(
        [&] {
            for (std::size_t i = 0; i < nombre; ++i) {
                if (servi[i]) continue;
                auto& s = *eas[i];
                if (auto c = s.traiter_commande(); c && c->action == "EXPORT_HISTORY") {
                    servi[i] = true;
                    ++servis;
                } else {
                    s.ecrire_status();
                }
            }
            return servis == nombre;
        },
        120s))
        << servis << " graphiques servis sur " << nombre << "\n" << sortie();
    EXPECT_EQ(lignes_journal("Échec démarrage MT5 Watcher"), 0u);
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
}

}  // namespace
