// The end of a chart task: 100 ms after it finds its run over, on a record or on a tick; an order
// of a run that STOP has ended is never written, not even when STOP comes in the middle of a record.

#include "banc_graphique.hpp"

#include "bridge/commande.hpp"

namespace {

using namespace banc_grille;

enum class Reveil { record, tick };

class ArretTest : public BancGraphique, public ::testing::WithParamInterface<Reveil> {};

TEST_P(ArretTest, EndsOneHundredMillisecondsAfterItSeesTheRunOver) {
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(60));
    traiter(g, record(160.25, 160.5));
    modifier([](etat_moteur::EngineState& e) { e.engine_running = false; });
    if (GetParam() == Reveil::record) {
        ASSERT_TRUE(g.emetteur.essayer_envoyer(record(150.25, 150.5, 1)));  // would open a DCA level
        // Leaving, the chart drops its connection entry, then pauses.
        ASSERT_TRUE(attendre_que([&] { return lire().connexions_graphiques.empty() && minuterie.dormeurs() == 1; }));
    } else {
        avancer(1s);
    }
    avancer(99ms);
    EXPECT_FALSE(*g.fini);
    minuterie.avancer(1ms);
    EXPECT_TRUE(attendre_que([&] { return g.fini->load(); }));
    EXPECT_EQ(g.commandes->resumes(), (std::vector<std::string>{"BUY 0.2 77777"}));
    EXPECT_EQ(lignes("CLOSE_ALL"), 0u);  // the chart writes no CLOSE_ALL of its own
}

INSTANTIATE_TEST_SUITE_P(Cas, ArretTest, ::testing::Values(Reveil::record, Reveil::tick),
                         [](const auto& info) { return info.param == Reveil::record ? "record" : "tick"; });

// A later START ends the run as well, even with the start flag on again.
TEST_F(BancGraphique, ALaterStartEndsTheRun) {
    auto& g = lancer();
    modifier([](etat_moteur::EngineState& e) { e.generation = 2; });
    avancer(1s);
    minuterie.avancer(100ms);
    EXPECT_TRUE(attendre_que([&] { return g.fini->load(); }));
}

// STOP lands while a record is being handled: its CLOSE_ALL is still waiting for the EA when the
// grid's BUY comes to be written. The BUY waits, then is abandoned, not written over the CLOSE_ALL or
// after it.
TEST_F(BancGraphique, AnOrderOfAStoppedRunIsNeverWritten) {
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(60));
    traiter(g, record(160.25, 160.5));
    ASSERT_EQ(g.commandes->resumes(), (std::vector<std::string>{"BUY 0.2 77777"}));
    fs::remove(g.commande());
    // STOP's CLOSE_ALL, not taken yet.
    const auto noms = ::bridge::fichier_commande(type_strategie::StrategyKind::SmartGrid);
    ASSERT_TRUE(strategies::commun::ecrire_commande_exempte(g.dossier, noms,
                                                            R"({"action":"CLOSE_ALL","timestamp":1,"volume":0.0})"));
    // A record that opens the next level: it passes the start-flag test, publishes, then waits to write.
    ASSERT_TRUE(g.emetteur.essayer_envoyer(record(150.25, 150.5, 1, -2.0)));
    ASSERT_TRUE(attendre_que([&] { return lire().basket_profit == -2.0; }));
    modifier([](etat_moteur::EngineState& e) { e.engine_running = false; });
    fs::remove(g.commande());  // the EA takes the CLOSE_ALL
    // The waiting writer looks at the slot again after its pause: its run is over.
    ASSERT_TRUE(minuterie.attendre_dormeurs(1, 10s));
    minuterie.avancer(50ms);
    EXPECT_TRUE(capture.attendre("BUY sur Volatility_75 : ordre abandonné : la session est terminée", 10s));
    EXPECT_FALSE(fs::exists(g.commande()));
    EXPECT_EQ(g.commandes->resumes(), (std::vector<std::string>{"BUY 0.2 77777"}));
    ASSERT_TRUE(minuterie.attendre_dormeurs(1, 10s));
    minuterie.avancer(100ms);
    EXPECT_TRUE(attendre_que([&] { return g.fini->load(); }));
}

}  // namespace
