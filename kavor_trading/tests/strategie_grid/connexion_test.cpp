// The connection watchdog: degraded after 5 s and disconnected after 15 s without a record, back to
// connected on the next one; several charts publish the worst of their states.

#include "banc_graphique.hpp"

namespace {

using namespace banc_grille;
using etat_moteur::ConnectionState;

struct Seconde {
    int a;                    // seconds since the last record
    ConnectionState etat;
    std::size_t ralentis;     // slow-network warnings so far
    std::size_t coupures;     // no-tick warnings so far
};

TEST_F(BancGraphique, WatchdogStatesAndWarnings) {
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(60));
    traiter(g, record(160.25, 160.5));
    EXPECT_EQ(lire().connection_state, ConnectionState::connected);
    const std::vector<Seconde> table{
        {1, ConnectionState::connected, 0, 0},     {4, ConnectionState::connected, 0, 0},
        {5, ConnectionState::degraded, 1, 0},      {14, ConnectionState::degraded, 1, 0},
        {15, ConnectionState::disconnected, 1, 1}, {17, ConnectionState::disconnected, 1, 1},
    };
    int seconde = 0;
    for (const auto& s : table) {
        SCOPED_TRACE(s.a);
        while (seconde < s.a) {
            avancer(1s);
            ++seconde;
        }
        const auto e = lire();
        EXPECT_EQ(e.connection_state, s.etat);
        EXPECT_EQ(e.uptime_secs, static_cast<std::uint64_t>(seconde));
        EXPECT_EQ(lignes("🟡 [Watchdog] Réseau ralenti sur Volatility_75 (5s)"), s.ralentis);
        EXPECT_EQ(lignes("🔴 [Watchdog] Aucun tick depuis 15s sur Volatility_75 → Connexion coupée"), s.coupures);
    }
    EXPECT_EQ(lire().last_outage_secs, 15u);
    EXPECT_EQ(lignes("[Watchdog]"), 2u);

    // The next record: connected again, without a line.
    traiter(g, record(160.25, 160.5, 1));
    EXPECT_EQ(lire().connection_state, ConnectionState::connected);
    avancer(1s);
    EXPECT_EQ(lignes("[Watchdog]"), 2u);
    EXPECT_EQ(lire().connection_state, ConnectionState::connected);
}

// One silent chart beside a live one: the engine shows the silent chart's state and it does not
// flap with each record of the live chart; each chart warns once per change of its own state.
TEST_F(BancGraphique, SeveralChartsShowTheWorstState) {
    auto& vivant = lancer("Volatility_75");
    auto& muet = lancer("Crash_500");
    ecrire_fichier(vivant.historique(), historique_montant(60));
    ecrire_fichier(muet.historique(), historique_montant(60));
    traiter(vivant, record(160.25, 160.5));
    traiter(muet, record(160.25, 160.5));
    for (int s = 1; s <= 16; ++s) {
        SCOPED_TRACE(s);
        avancer(1s);
        traiter(vivant, record(160.25, 160.5, 1));
        const auto attendu = s < 5 ? ConnectionState::connected
                             : s < 15 ? ConnectionState::degraded
                                      : ConnectionState::disconnected;
        EXPECT_EQ(lire().connection_state, attendu);
    }
    EXPECT_EQ(lignes("[Watchdog] Réseau ralenti sur Crash_500"), 1u);
    EXPECT_EQ(lignes("[Watchdog] Aucun tick depuis 15s sur Crash_500"), 1u);
    EXPECT_EQ(lignes("sur Volatility_75"), 0u);

    traiter(muet, record(160.25, 160.5, 1));
    EXPECT_EQ(lire().connection_state, ConnectionState::connected);
}

}  // namespace
