// The gold sniper through the real binary against the EA simulator: history on request and already
// there, an entry with its exact command bytes, a managed close recorded in the trade history, a
// settings update that does not reach the running session, STOP and nothing after it; a take profit
// that the EA takes 3 s late, closed and recorded once.

#include <chrono>
#include <regex>
#include <thread>

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "moteur_lance.hpp"
#include "scenarios_ea.hpp"
#include "db/history.hpp"

namespace {

using namespace std::chrono_literals;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;

bool attendre_que(const std::function<bool()>& condition, std::chrono::milliseconds delai = 5s) {
    return bout_en_bout::attendre_que(condition, delai);
}

class GoldSniperBoutEnBout : public bout_en_bout::MoteurTest {
protected:
    SimulateurEa& ea() {
        if (!sim) {
            sim = std::make_unique<SimulateurEa>(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::GoldSniper,
                                                 "XAUUSD_gold");
            sim->definir_bougies_m1(bout_en_bout::bougies_oscillantes());
            sim->definir_prix(2000.3, 2000.5);
        }
        return *sim;
    }
    // The commands the EA took, from the `n`-th on.
    std::vector<banc_essai::CommandeRecue> commandes(std::size_t n = 0) {
        auto toutes = sim->commandes_recues();
        return {toutes.begin() + static_cast<std::ptrdiff_t>(std::min(n, toutes.size())), toutes.end()};
    }
    bool commande_recue(std::string_view action, std::size_t depuis = 0) {
        return attendre_que([&] {
            for (const auto& c : commandes(depuis))
                if (c.action == action) return true;
            return false;
        });
    }
    std::vector<kavor_trading::db::TradeHistoryRow> trades() {
        auto r = kavor_trading::db::get_recent_trades(kavor_trading::db::resolve_db_path(), 10);
        return r ? *r : std::vector<kavor_trading::db::TradeHistoryRow>{};
    }
    void TearDown() override {
        if (sim) sim->arreter();
        MoteurTest::TearDown();
    }
    std::unique_ptr<SimulateurEa> sim;
};

TEST_F(GoldSniperBoutEnBout, UneSessionEntreFermeEnregistreEtSArreteSurStop) {
    ea().ecrire_status();
    sim->demarrer(100ms);
    lancer();
    EXPECT_EQ(requete(R"({"type":"START","strategy":"gold"})")["success"], true);
    // History asked at start, written by the EA, loaded on the watcher's notice and deleted.
    ASSERT_TRUE(commande_recue("EXPORT_HISTORY")) << sortie();
    ASSERT_TRUE(journal_contient("✅ Historique décodé et indicateurs préchauffés ! (M1: 300, M5: 60, M15: 20)")) << sortie();
    EXPECT_TRUE(journal_contient("🗑️  Consume & Destroy : Historique JSON effacé du disque avec succès."));
    EXPECT_FALSE(std::filesystem::exists(sim->chemin_historique()));

    // A saved change of the gold record during the run: this run keeps the copy it started with.
    EXPECT_EQ(requete(R"({"type":"UPDATE_CONFIG","strategy":"gold","config":{"lot_size":0.05,"trading_mode":"Starter"}})")["success"],
              true);

    // Rising ticks above the trend (the third rise makes the impulse; one more in case a status is
    // missed): a buy of the run's lot.
    for (double bid : {2000.4, 2000.5, 2000.6, 2000.7}) {
        std::this_thread::sleep_for(150ms);
        sim->definir_prix(bid, bid + 0.2);
    }
    ASSERT_TRUE(commande_recue("BUY")) << sortie();
    std::string achat;
    for (const auto& c : commandes())
        if (c.action == "BUY") achat = c.texte;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(achat, m,
                                 std::regex(R"(\{"action":"BUY","req_id":(\d+),"target_profit":0\.0,"timestamp":(\d+),"volume":0\.01\})")))
        << achat;
    EXPECT_EQ(std::stoll(m[1]) / 1000, std::stoll(m[2]));
    ASSERT_EQ(sim->positions().size(), 1u);
    const double ouverture = sim->positions()[0].prix_ouverture;

    // A big win: the supervisor closes everything, the closed trade is recorded once.
    sim->definir_prix(2003.0, 2003.2);
    ASSERT_TRUE(commande_recue("CLOSE_ALL")) << sortie();
    for (const auto& c : commandes()) {
        if (c.action == "CLOSE_ALL") {
            EXPECT_FALSE(c.objet.contains("lot")) << c.texte;  // the strategy's own form
        }
    }
    EXPECT_TRUE(journal_contient("🎯 [IA DYNAMIQUE] Take Profit Flash"));
    ASSERT_TRUE(attendre_que([&] { return trades().size() == 1; })) << sortie();
    const auto trade = trades().front();
    EXPECT_EQ(trade.strategy, "Doze Vedodi Zev");
    EXPECT_EQ(trade.direction, "BUY");
    EXPECT_EQ(trade.symbol, "XAUUSD");
    EXPECT_EQ(trade.lot_size, 0.01);
    EXPECT_NEAR(trade.total_profit, 2003.0 - ouverture, 1e-9);  // 0.01 lot of 100 ounces
    EXPECT_EQ(trade.avg_exit, 2003.0);
    // The entry is the EA's ask of the decision (its spread of 20 points is 0.20, not 20.0).
    EXPECT_NEAR(trade.avg_entry, ouverture, 0.31);

    // STOP: its CLOSE_ALL, then nothing from the strategy, even with a losing position to eject.
    const std::size_t avant = sim->commandes_recues().size();
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
    sim->surcharger_status({{"positions_total", 1}, {"profit", -9.0}});
    EXPECT_TRUE(journal_contient("🛑 Arrêt du moteur Gold Sniper demandé.")) << sortie();
    std::this_thread::sleep_for(600ms);
    const auto apres = commandes(avant);
    ASSERT_EQ(apres.size(), 1u);
    EXPECT_EQ(apres[0].action, "CLOSE_ALL");
    EXPECT_TRUE(apres[0].objet.contains("lot"));  // the STOP's
    EXPECT_EQ(trades().size(), 1u);
}

TEST_F(GoldSniperBoutEnBout, UnHistoriqueDejaPresentAvantLeWatcherEstChargeEtEfface) {
    // An EA that wrote its history earlier and takes no command now.
    ea().surcharger_status({{"symbol", nullptr}});
    sim->ecrire_status();
    const auto historique = sim->ecrire_historique();
    lancer();
    EXPECT_EQ(requete(R"({"type":"START","strategy":"gold"})")["success"], true);
    ASSERT_TRUE(journal_contient("✅ Historique décodé et indicateurs préchauffés ! (M1: 300, M5: 60, M15: 20)")) << sortie();
    EXPECT_FALSE(std::filesystem::exists(historique));
    EXPECT_TRUE(attendre_que([&] { return requete(R"({"type":"STATUS_REQUEST"})")["symbol"] == "XAUUSD"; }));
    const auto statut = requete(R"({"type":"STATUS_REQUEST"})");
    EXPECT_EQ(statut["candles_loaded"], 300);
    EXPECT_TRUE(statut["last_ema50"].is_number());
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
}

// The supervisor's take profit with an EA that takes commands 3 s late: every status meanwhile still
// shows the position in profit; it is closed once (once more after 3 s at most) and recorded once.
TEST_F(GoldSniperBoutEnBout, UnTakeProfitPrisEnRetardEstEnregistreUneSeuleFois) {
    ea().ecrire_status();
    sim->demarrer(100ms);
    lancer();
    EXPECT_EQ(requete(R"({"type":"START","strategy":"gold"})")["success"], true);
    ASSERT_TRUE(journal_contient("✅ Historique décodé et indicateurs préchauffés !")) << sortie();
    for (double bid : {2000.4, 2000.5, 2000.6, 2000.7}) {
        std::this_thread::sleep_for(150ms);
        sim->definir_prix(bid, bid + 0.2);
    }
    ASSERT_TRUE(commande_recue("BUY")) << sortie();
    ASSERT_EQ(sim->positions().size(), 1u);

    sim->definir_delai_commande(3000ms);
    const std::size_t avant = sim->commandes_recues().size();
    sim->definir_prix(2003.0, 2003.2);
    ASSERT_TRUE(sim->attendre_action("CLOSE_ALL", 15s, avant)) << sortie();
    ASSERT_TRUE(attendre_que([&] { return sim->positions().empty(); })) << sortie();
    ASSERT_TRUE(sim->attendre_periodes(sim->periodes() + 30, 10s));

    EXPECT_EQ(lignes_journal("🎯 [IA DYNAMIQUE] Take Profit Flash"), 1u) << sortie();
    std::size_t fermetures = 0;
    for (const auto& c : commandes(avant)) fermetures += c.action == "CLOSE_ALL";
    EXPECT_LE(fermetures, 2u) << sortie();
    ASSERT_TRUE(attendre_que([&] { return !trades().empty(); })) << sortie();
    EXPECT_EQ(trades().size(), 1u);
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
}

}  // namespace
