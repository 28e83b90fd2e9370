// Trading on one chart: first entry, DCA levels, take profit, the breaker and recovery pairing, as
// commands written; the figures published; a command that could not be written is not a position.

#include "banc_graphique.hpp"

#include "commun/fichiers/chemin_utf8.hpp"

namespace {

using namespace banc_grille;

struct Pas {
    Mt5Tick record;
    std::vector<std::string> commandes;  // written for this record, in order
};

struct CasGrille {
    std::string nom;
    std::vector<Pas> pas;
};

class GrilleGraphiqueTest : public BancGraphique, public ::testing::WithParamInterface<CasGrille> {};

// History: 60 closes rising from 100 to 159, so the trend mode buys while the bid keeps rising.
TEST_P(GrilleGraphiqueTest, Commands) {
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(60));
    for (std::size_t i = 0; i < GetParam().pas.size(); ++i) {
        SCOPED_TRACE(i);
        const auto avant = g.commandes->nombre();
        traiter(g, GetParam().pas[i].record);
        const auto toutes = g.commandes->resumes();
        EXPECT_EQ(std::vector<std::string>(toutes.begin() + static_cast<std::ptrdiff_t>(avant), toutes.end()),
                  GetParam().pas[i].commandes);
    }
}

const std::string achat = "BUY 0.2 77777";

INSTANTIATE_TEST_SUITE_P(
    Cas, GrilleGraphiqueTest,
    ::testing::Values(
        CasGrille{"premiere_entree", {{record(160.25, 160.5), {achat}}, {record(160.25, 160.5, 1), {}}}},
        // The newest buy was at 160.5: an ask of exactly 150.5 is one step (10) below it.
        CasGrille{"palier_dca",
                  {{record(160.25, 160.5), {achat}},
                   {record(150.5, 150.75, 1, -2.0), {}},
                   {record(150.25, 150.5, 1, -2.0), {achat}},
                   {record(140.75, 141.0, 2, -4.0), {}}}},
        CasGrille{"take_profit",
                  {{record(160.25, 160.5), {achat}},
                   {record(161.0, 161.25, 1, 0.08), {"CLOSE_ALL"}},
                   // the EA has not carried it out yet: the basket is still ours, nothing opens over it
                   {record(161.5, 161.75, 1, 0.0), {}}}},
        CasGrille{"disjoncteur", {{record(160.25, 160.5), {achat}}, {record(100.0, 100.25, 1, -60.0), {"CLOSE_ALL"}}}},
        // Three levels, then the worst ticket and the best one are closed, loser first (the winner
        // waits until the EA has taken it).
        CasGrille{"jumelage",
                  {{record(160.25, 160.5), {achat}},
                   {record(150.25, 150.5, 1, -2.0), {achat}},
                   {record(140.25, 140.5, 2, -4.0), {achat}},
                   {record(141.0, 141.25, 3, 0.05, {{100, 1.05}, {101, -0.5}, {900, -1.0}}), {"CLOSE_TICKET 900"}}}},
        // Three levels, two of them closed on the EA's side: the record without their tickets drops
        // them, so the next DCA level counts from the one left.
        CasGrille{"niveaux_fermes_par_ticket",
                  {{record(160.25, 160.5), {achat}},
                   {record(150.25, 150.5, 1, -2.0, {{100, -2.0}}), {achat}},
                   {record(140.25, 140.5, 2, -4.0, {{100, -4.0}, {101, -2.0}}), {achat}},
                   {record(141.0, 141.25, 3, -5.0, {{100, -4.0}, {101, -2.0}, {102, 1.0}}), {}},
                   {record(141.0, 141.25, 1, 0.02, {{101, 0.02}}), {}},
                   {record(140.25, 140.5, 1, -1.0, {{101, -1.0}}), {achat}}}},
        // Positions this task did not open (a basket left by a run that ended with the process): taken
        // over as its levels, never added to (a step away, no level), closed at the take profit.
        CasGrille{"panier_repris",
                  {{record(160.25, 160.5, 2, -1.0, {{7, -0.5}, {8, -0.5}}), {}},
                   {record(161.25, 161.5, 1, 0.02, {{8, 0.02}}), {}},
                   {record(150.25, 150.5, 1, -0.05, {{8, -0.05}}), {}},
                   {record(161.25, 161.5, 1, 0.5, {{8, 0.5}}), {"CLOSE_ALL"}}}},
        // Without their tickets the EA's positions cannot be levels: no first entry beside them.
        CasGrille{"positions_sans_ticket",
                  {{record(160.25, 160.5, 2, -1.0), {}},
                   {record(161.25, 161.5, 1, 0.5), {}},
                   {record(161.25, 161.5, 0, 0.0), {achat}}}},
        // The EA held the buy and holds nothing any more: the list is emptied, so the next buy is a
        // first entry again.
        CasGrille{"ea_sans_position",
                  {{record(160.25, 160.5), {achat}},
                   {record(160.25, 160.5, 1, 0.03), {}},
                   {record(160.25, 160.5, 0, 0.08), {achat}}}}),
    [](const auto& info) { return info.param.nom; });

// Records the EA wrote before it took our order, or before it showed its fill, still show no position:
// the grid keeps its own positions and opens nothing until a record shows positions. An order that waits
// in the slot waits however long; one the EA took is let go once its records have gone on for 30 s
// without it.
struct PasAttente {
    std::chrono::milliseconds avance;  // clock moved before the record
    Mt5Tick record;
    std::vector<std::string> commandes;
    std::int64_t open_positions;  // published for the record, before its own order
    bool prise = false;           // the EA takes the command in the slot before this record
};

struct CasAttente {
    std::string nom;
    std::vector<PasAttente> pas;
};

class EntreeEnAttenteTest : public BancGraphique, public ::testing::WithParamInterface<CasAttente> {};

TEST_P(EntreeEnAttenteTest, NoSecondEntryWhileTheEaCatchesUp) {
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(60));
    std::chrono::milliseconds ecoule{0};
    for (std::size_t i = 0; i < GetParam().pas.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& pas = GetParam().pas[i];
        if (pas.avance > 0ms) avancer(pas.avance);
        ecoule += pas.avance;
        if (pas.prise) fs::remove(g.commande());
        // The EA stamps each record with its time: every record is a new one.
        Mt5Tick r = pas.record;
        r.timestamp += std::chrono::duration_cast<std::chrono::seconds>(ecoule).count();
        r.profit += static_cast<double>(i) * 1e-3;
        const auto avant = g.commandes->nombre();
        traiter(g, r);
        const auto toutes = g.commandes->resumes();
        EXPECT_EQ(std::vector<std::string>(toutes.begin() + static_cast<std::ptrdiff_t>(avant), toutes.end()),
                  pas.commandes);
        EXPECT_EQ(lire().open_positions, pas.open_positions);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cas, EntreeEnAttenteTest,
    ::testing::Values(
        // Late records, then the EA shows the buy; a later flat record is the EA's own close.
        CasAttente{"statuts_en_retard",
                   {{0ms, record(160.25, 160.5), {achat}, 0},
                    {1s, record(160.25, 160.5), {}, 1, true},
                    {3s, record(160.25, 160.5), {}, 1},
                    {0ms, record(160.25, 160.5, 1), {}, 1},
                    {0ms, record(160.25, 160.5), {achat}, 0}}},
        // The EA does not take the buy for a minute: it stays ours all along.
        CasAttente{"ordre_jamais_pris",
                   {{0ms, record(160.25, 160.5), {achat}, 0},
                    {4s, record(160.25, 160.5), {}, 1},
                    {5s, record(160.25, 160.5), {}, 1},
                    {51s, record(160.25, 160.5), {}, 1}}},
        // Taken, its fill shown 12 s later.
        CasAttente{"execution_12_s_apres_la_prise",
                   {{0ms, record(160.25, 160.5), {achat}, 0},
                    {500ms, record(160.25, 160.5), {}, 1, true},
                    {7s, record(160.25, 160.5), {}, 1},
                    {5s, record(160.25, 160.5), {}, 1},
                    {0ms, record(160.25, 160.5, 1), {}, 1}}},
        // Taken and never filled (the trade server refused it): let go 30 s after the take, entered again.
        CasAttente{"prise_jamais_executee",
                   {{0ms, record(160.25, 160.5), {achat}, 0},
                    {1s, record(160.25, 160.5), {}, 1, true},
                    {12s, record(160.25, 160.5), {}, 1},
                    {17900ms, record(160.25, 160.5), {}, 1},
                    {100ms, record(160.25, 160.5), {achat}, 0}}},
        // A DCA level written as the EA went flat: both levels are kept while it waits in the slot, and
        // until 30 s after its take.
        CasAttente{"palier_dca",
                   {{0ms, record(160.25, 160.5), {achat}, 0},
                    {0ms, record(150.25, 150.5, 1, -2.0), {achat}, 1, true},
                    {1s, record(150.25, 150.5), {}, 2},
                    {9s, record(150.25, 150.5), {}, 2},
                    {1s, record(150.25, 150.5), {}, 2, true},
                    {30s, record(150.25, 150.5), {achat}, 0}}}),
    [](const auto& info) { return info.param.nom; });

// A record whose timestamp is older than the newest candle's minute (23:59:00, from the history)
// opens nothing, with one WARN that names the lag; the next fresh record enters.
TEST_F(BancGraphique, ARecordBehindTheNewestCandleOpensNothing) {
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(60));
    auto en_retard = record(160.25, 160.5);
    en_retard.timestamp = debut_utc - 120;
    traiter(g, en_retard);
    traiter(g, en_retard);
    EXPECT_EQ(g.commandes->resumes(), std::vector<std::string>{});
    EXPECT_EQ(lignes("Entrées suspendues, données en retard : status en retard de 30 s sur la dernière bougie"), 1u);
    traiter(g, record(160.25, 160.5));
    EXPECT_EQ(g.commandes->resumes(), std::vector<std::string>{achat});
    EXPECT_EQ(lignes("Données à jour : entrées de nouveau permises."), 1u);
}

// The chart's folder went away (its channel closed) while the run goes on: the chart's next task
// takes its levels back, so a DCA level due is added instead of a first entry beside them.
TEST_F(BancGraphique, TheNextTaskOfAChartTakesItsLevelsBack) {
    auto& premier = lancer();
    ecrire_fichier(premier.historique(), historique_montant(60));
    traiter(premier, record(160.25, 160.5));
    traiter(premier, record(160.25, 160.5, 1, 0.0, {{100, 0.0}}));
    premier.emetteur.liberer();
    ASSERT_TRUE(attendre_que([&] { return premier.fini->load(); }));
    EXPECT_EQ(lignes("❌ Canal de ticks fermé pour Volatility_75"), 1u);
    EXPECT_FALSE(lire().connexions_graphiques.contient(commun::fichiers::texte_chemin(premier.dossier)));
    graphiques.clear();  // the loop has ended; the next one is the only one to wait for

    auto& second = lancer();
    ecrire_fichier(second.historique(), historique_montant(60));
    traiter(second, record(150.25, 150.5, 1, -2.0, {{100, -2.0}}));
    EXPECT_EQ(second.commandes->resumes(), std::vector<std::string>{achat});
    EXPECT_EQ(lire().open_positions, 1);  // published before its own order
    traiter(second, record(150.25, 150.5, 2, -2.0, {{100, -2.0}, {101, 0.0}}));
    EXPECT_EQ(lire().open_positions, 2);
    EXPECT_DOUBLE_EQ(lire().avg_entry, (160.5 + 150.5) / 2.0);
}

TEST_F(BancGraphique, FiguresOfTheChart) {
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(60));
    traiter(g, record(160.25, 160.5));
    traiter(g, record(160.75, 161.0, 1, 0.03));
    const auto e = lire();
    EXPECT_EQ(e.symbol, "Volatility 75 Index");
    EXPECT_EQ(e.open_positions, 1);
    EXPECT_DOUBLE_EQ(e.avg_entry, 160.5);
    EXPECT_DOUBLE_EQ(e.basket_profit, 0.03);
    EXPECT_EQ(e.candles_loaded, 61u);
    EXPECT_EQ(e.last_signal, "Some(Buy)");
    EXPECT_TRUE(e.last_rsi);
    EXPECT_TRUE(e.last_ema50);
    EXPECT_EQ(e.connection_state, etat_moteur::ConnectionState::connected);
}

// Levels the EA shows closed leave the published figures and the cap: at max_trades 3, two levels
// closed on the EA's side let a DCA level open again beside the one left.
TEST_F(BancGraphique, LevelsTheEaClosedLeaveTheFiguresAndTheCap) {
    changer_reglages([](SmartGridConfig& r) { r.max_trades = 3; });
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(60));
    traiter(g, record(160.25, 160.5));
    traiter(g, record(150.25, 150.5, 1, -2.0, {{100, -2.0}}));
    traiter(g, record(140.25, 140.5, 2, -4.0, {{100, -4.0}, {101, -2.0}}));
    traiter(g, record(130.25, 130.5, 3, -9.0, {{100, -6.0}, {101, -4.0}, {102, 1.0}}));
    EXPECT_EQ(g.commandes->resumes(), (std::vector<std::string>{achat, achat, achat}));  // at the cap
    EXPECT_EQ(lire().open_positions, 3);

    traiter(g, record(141.0, 141.25, 1, 0.02, {{101, 0.02}}));
    EXPECT_EQ(lire().open_positions, 1);
    EXPECT_DOUBLE_EQ(lire().avg_entry, 150.5);
    traiter(g, record(140.25, 140.5, 1, -1.0, {{101, -1.0}}));
    EXPECT_EQ(g.commandes->resumes(), (std::vector<std::string>{achat, achat, achat, achat}));
    traiter(g, record(140.25, 140.5, 2, -1.0, {{101, -1.0}, {103, 0.0}}));
    EXPECT_EQ(lire().open_positions, 2);
    EXPECT_DOUBLE_EQ(lire().avg_entry, (150.5 + 140.5) / 2.0);
}

TEST_F(BancGraphique, FewerThanFiftyCandlesGiveNoSignal) {
    auto& g = lancer();
    modifier([](etat_moteur::EngineState& e) {
        e.last_signal = "Some(Sell)";
        e.last_rsi = 42.0;
    });
    ecrire_fichier(g.historique(), historique_montant(40));
    traiter(g, record(140.25, 140.5));
    const auto e = lire();
    EXPECT_EQ(e.candles_loaded, 41u);
    EXPECT_EQ(e.last_signal, "Some(Sell)");
    EXPECT_EQ(e.last_rsi, 42.0);
    EXPECT_TRUE(g.commandes->resumes().empty());
}

TEST_F(BancGraphique, SettingsAreReadForEveryRecord) {
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(60));
    changer_reglages([](SmartGridConfig& r) { r.lot_size = 0.5; });
    traiter(g, record(160.25, 160.5));
    changer_reglages([](SmartGridConfig& r) { r.base_step_points = 2.0; });
    traiter(g, record(158.25, 158.5, 1, -1.0));
    EXPECT_EQ(g.commandes->resumes(), (std::vector<std::string>{"BUY 0.5 77777", "BUY 0.5 77777"}));
}

// A command that could not be written opens no position: the grid tries its first entry again
// instead of believing in a position the EA never got.
TEST_F(BancGraphique, AFailedWriteIsNoPosition) {
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(60));
    // A folder at the temporary's name (in place of the empty file made for this write) fails it.
    fs::remove(g.dossier / "kavorcommand.tmp");
    fs::create_directories(g.dossier / "kavorcommand.tmp");  // the write cannot open its file
    traiter(g, record(160.25, 160.5));
    // Nothing was sent, so nothing is awaited from the EA: the next record tries again.
    traiter(g, record(160.25, 160.5));
    EXPECT_EQ(lire().open_positions, 0);
    EXPECT_EQ(lignes("⚠️ [SMARTGRID] Commande BUY non écrite pour Volatility_75"), 2u);
    // The writer's error is the system's text alone, without path or words of its own.
    for (const auto& l : capture.lignes()) {
        const auto debut = l.find("Commande BUY non écrite pour Volatility_75 : ");
        if (debut == std::string::npos) continue;
        const std::string erreur = l.substr(debut + std::string_view("Commande BUY non écrite pour Volatility_75 : ").size());
        EXPECT_TRUE(erreur.find("(os error ") != std::string::npos && erreur.find(" : ") == std::string::npos) << l;
        EXPECT_EQ(erreur.find("kavorcommand"), std::string::npos) << l;
    }
    EXPECT_TRUE(g.commandes->resumes().empty());

    fs::remove_all(g.dossier / "kavorcommand.tmp");
    traiter(g, record(160.25, 160.5));
    EXPECT_EQ(g.commandes->resumes(), (std::vector<std::string>{achat}));
    traiter(g, record(160.25, 160.5, 1));
    EXPECT_EQ(lire().open_positions, 1);
}

// A CLOSE_ALL that fails keeps the list: the next record still sees the basket and closes again.
TEST_F(BancGraphique, AFailedCloseAllKeepsTheBasket) {
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(60));
    traiter(g, record(160.25, 160.5));
    // A folder at the temporary's name (in place of the empty file made for this write) fails it.
    fs::remove(g.dossier / "kavorcommand.tmp");
    fs::create_directories(g.dossier / "kavorcommand.tmp");
    traiter(g, record(161.0, 161.25, 1, 0.08));
    fs::remove_all(g.dossier / "kavorcommand.tmp");
    traiter(g, record(161.0, 161.25, 1, 0.08));
    EXPECT_EQ(g.commandes->resumes(), (std::vector<std::string>{achat, "CLOSE_ALL"}));
    EXPECT_EQ(lignes("⚠️ [SMARTGRID] Commande CLOSE_ALL non écrite pour Volatility_75"), 1u);
}

// The grid's own CLOSE_ALL: until a record shows the basket gone, nothing opens over it and nothing else
// is decided; it goes out again every 3 s with a WARN; once the basket is gone the next signal enters
// afresh.
TEST_F(BancGraphique, OwnCloseAllKeepsTheBasketUntilTheEaShowsItGone) {
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(60));
    traiter(g, record(160.25, 160.5));
    traiter(g, record(161.0, 161.25, 1, 0.08));
    ASSERT_EQ(g.commandes->resumes(), (std::vector<std::string>{achat, "CLOSE_ALL"}));
    for (int i = 0; i < 5; ++i) traiter(g, record(161.5, 161.75, 1, 0.08));
    EXPECT_EQ(g.commandes->nombre(), 2u);
    EXPECT_EQ(lire().open_positions, 1);
    avancer(2900ms);
    traiter(g, record(161.5, 161.75, 1, 0.08));
    EXPECT_EQ(g.commandes->nombre(), 2u);
    avancer(100ms);
    traiter(g, record(161.5, 161.75, 1, 0.08));
    EXPECT_EQ(g.commandes->resumes(), (std::vector<std::string>{achat, "CLOSE_ALL", "CLOSE_ALL"}));
    EXPECT_EQ(lignes("CLOSE_ALL sans effet : 1 position(s) encore ouverte(s) 3.0s après le premier envoi"), 1u);
    fs::remove(g.commande());  // the EA takes it and closes the basket
    traiter(g, record(161.5, 161.75, 0, 0.0));
    EXPECT_EQ(g.commandes->resumes(), (std::vector<std::string>{achat, "CLOSE_ALL", "CLOSE_ALL", achat}));
}

// The recovery pair shares the slot: the winner follows once the EA has taken the loser, however late;
// nothing is ever written over a CLOSE_TICKET the EA has not taken, and what goes out again after 3 s
// is only what the records still list.
TEST_F(BancGraphique, RecoveryPairWritesTheWinnerOnlyOnceTheLoserIsTaken) {
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(60));
    traiter(g, record(160.25, 160.5));
    traiter(g, record(150.25, 150.5, 1, -2.0));
    traiter(g, record(140.25, 140.5, 2, -4.0));
    const auto paire = record(141.0, 141.25, 3, 0.05, {{100, 1.05}, {101, -0.5}, {900, -1.0}});
    traiter(g, paire);
    ASSERT_EQ(g.commandes->resumes().back(), "CLOSE_TICKET 900");
    const std::size_t n = g.commandes->nombre();
    // An EA 5 s late: its records keep listing the pair, the loser stays in the slot.
    for (int i = 0; i < 50; ++i) {
        avancer(100ms);
        traiter(g, paire);
    }
    EXPECT_EQ(g.commandes->nombre(), n);
    // It takes the loser; its next record still lists it: the winner goes out.
    fs::remove(g.commande());
    traiter(g, paire);
    ASSERT_EQ(g.commandes->nombre(), n + 1);
    EXPECT_EQ(g.commandes->resumes().back(), "CLOSE_TICKET 100");
    // The loser is closed; the winner waits 5 s in the slot: neither is written again meanwhile.
    const auto gagnant = record(141.0, 141.25, 2, 0.55, {{100, 1.05}, {101, -0.5}});
    for (int i = 0; i < 50; ++i) {
        avancer(100ms);
        traiter(g, gagnant);
    }
    EXPECT_EQ(g.commandes->nombre(), n + 1);
    // Taken and still listed 3 s on: the winner alone goes out again.
    fs::remove(g.commande());
    avancer(3s);
    traiter(g, gagnant);
    ASSERT_EQ(g.commandes->nombre(), n + 2);
    EXPECT_EQ(g.commandes->resumes().back(), "CLOSE_TICKET 100");
    // Both gone: the pair is done, the middle level stays.
    fs::remove(g.commande());
    traiter(g, record(140.5, 140.75, 1, -0.5, {{101, -0.5}}));
    EXPECT_EQ(lire().open_positions, 1);
    EXPECT_EQ(lignes("CLOSE_TICKET exécuté"), 1u);
}

// A CLOSE_TICKET of the burst cash-in: records still listing the ticket decide nothing; once the EA has
// taken it and the ticket is still listed 3 s on, it goes out again (one WARN); a record without it ends
// the mark.
TEST_F(BancGraphique, OwnCloseTicketIsMarkedUntilTheTicketIsGone) {
    changer_reglages([](SmartGridConfig& r) { r.burst_mode = true; });
    auto& g = lancer();
    ecrire_fichier(g.historique(), historique_montant(60));
    traiter(g, record(160.25, 160.5));
    const auto gain = record(160.25, 160.5, 1, 0.1, {{100, 0.1}});
    traiter(g, gain);
    ASSERT_EQ(g.commandes->resumes(), (std::vector<std::string>{achat, "CLOSE_TICKET 100"}));
    for (int i = 0; i < 3; ++i) traiter(g, gain);
    avancer(2900ms);
    traiter(g, gain);
    EXPECT_EQ(g.commandes->nombre(), 2u);
    avancer(100ms);
    traiter(g, gain);
    // Still in the slot: not written over itself.
    EXPECT_EQ(g.commandes->nombre(), 2u);
    EXPECT_EQ(lignes("CLOSE_TICKET sans effet : 1 position(s) encore ouverte(s) 3.0s après le premier envoi"), 1u);
    fs::remove(g.commande());  // taken, and the market refuses it
    avancer(3s);
    traiter(g, gain);
    EXPECT_EQ(g.commandes->resumes(), (std::vector<std::string>{achat, "CLOSE_TICKET 100", "CLOSE_TICKET 100"}));
    EXPECT_EQ(lignes("CLOSE_TICKET sans effet"), 1u);
    // Gone: the chart decides again (no position left: the signal enters).
    fs::remove(g.commande());
    traiter(g, record(160.25, 160.5, 0, 0.0));
    EXPECT_EQ(g.commandes->resumes().back(), achat);
}

}  // namespace
