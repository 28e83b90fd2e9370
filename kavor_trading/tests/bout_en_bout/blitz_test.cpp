// The RER evazi doradur through the real binary against the blitz EA simulator: the search that gives
// up, one whole session from the history request to the recorded basket and STOP, and a quick exit
// that the EA takes 3 s late.

#include "moteur_lance.hpp"

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "scenarios_ea.hpp"

namespace {

using banc_essai::SimulateurEa;
using banc_essai::TypeEa;
using bout_en_bout::MoteurTest;
using namespace std::chrono_literals;

using bout_en_bout::attendre_que;
using bout_en_bout::montee_calme;

std::set<std::string> cles(const nlohmann::json& objet) {
    std::set<std::string> s;
    for (const auto& [cle, valeur] : objet.items()) s.insert(cle);
    return s;
}

TEST_F(MoteurTest, BlitzWithoutEaGivesUpAndClearsTheStartFlag) {
    lancer();
    requete(R"({"type":"START","strategy":"blitz"})");
    EXPECT_TRUE(journal_contient(
        "ERROR kavor_trading::strategies::smc_blitz_scalper::demarreur_du_moteur_de_smc_blitz::run: ❌ [BLITZ DEMARREUR] "
        "Dossier MT5 RizOrodiVudered/ introuvable. Assurez-vous que l'EA est attaché sur le graphique MT5."))
        << sortie();
    EXPECT_TRUE(journal_contient("🛑 Moteur HFT arrêté. Retour au mode Veille Stricte."));
    EXPECT_EQ(requete(R"({"type":"STATUS_REQUEST"})")["running"], false);
    EXPECT_EQ(lignes_journal("[BLITZ DEMARREUR] Dossier MT5 RizOrodiVudered/ introuvable"), 1u);
    EXPECT_EQ(lignes_journal("🏁 [BLITZ DEMARREUR]"), 0u);
}

TEST_F(MoteurTest, BlitzSessionFromHistoryToRecordedBasketAndStop) {
    SimulateurEa ea(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::Blitz, "V100");
    double prix = 0.0;
    ea.definir_bougies_m1(montee_calme(std::chrono::system_clock::now(), prix));
    ea.definir_symbole("Volatility 100 (1s) Index");
    ea.definir_taille_contrat(1.0);  // profit = move × lot
    ea.definir_prix(prix, prix + 0.1);
    ea.ecrire_status();
    ea.demarrer(100ms);
    lancer();

    requete(R"({"type":"START","strategy":"blitz"})");
    // The history request, then the history loaded from the file the EA wrote back.
    ASSERT_TRUE(journal_contient_l_un({"📦 [BLITZ DEMARREUR] Réception de smc_blitz_history.json (60 bougies) !",
                                       "📦 [BLITZ DEMARREUR] Historique initial SMC chargé : 60 bougies"})) << sortie();
    const auto recues = ea.commandes_recues();
    ASSERT_FALSE(recues.empty());
    EXPECT_EQ(recues.front().action, "EXPORT_HISTORY");
    EXPECT_EQ(cles(recues.front().objet), (std::set<std::string>{"action", "req_id", "timestamp"}));
    EXPECT_TRUE(recues.front().texte.starts_with(R"({"action":"EXPORT_HISTORY","req_id":)")) << recues.front().texte;

    // A pullback entry: BUY with the default lot and magic.
    ASSERT_TRUE(attendre_que([&] { return ea.positions().size() == 1; })) << sortie();
    const auto entree = std::chrono::steady_clock::now();
    EXPECT_TRUE(journal_contient("🚀 [DUR IZORU PULLBACK] Rebond Propre sur EMA 8 Validé")) << sortie();
    const auto achat = ea.commandes_recues().back();
    EXPECT_EQ(achat.action, "BUY");
    EXPECT_EQ(cles(achat.objet), (std::set<std::string>{"action", "lot", "magic", "req_id", "timestamp", "volume"}));
    EXPECT_EQ(achat.objet["lot"], 0.3);
    EXPECT_EQ(achat.objet["volume"], 0.3);
    EXPECT_EQ(achat.objet["magic"], 55555);
    EXPECT_TRUE(journal_contient("⚡ [BLITZ ORDRE DÉCLENCHÉ] Action SMC: Buy { lot: 0.3, sl: "));

    // The price dips 1.3 below the fill: one reinforcement, 3 s after the entry.
    ea.definir_prix(prix - 1.2, prix - 1.1);
    ASSERT_TRUE(attendre_que([&] { return ea.positions().size() == 2; })) << sortie();
    EXPECT_TRUE(journal_contient("🎯 [DUR IZORU DCA BUY] Creux validé"));
    double volume = 0.0, prix_volume = 0.0;
    for (const auto& p : ea.positions()) {
        volume += p.volume;
        prix_volume += p.prix_ouverture * p.volume;
    }

    // A jump far above the basket: quick exit, and no new basket (the RSI is far out of its bands).
    ea.definir_prix(prix + 5.0, prix + 5.1);
    ASSERT_TRUE(attendre_que([&] { return ea.positions().empty(); })) << sortie();
    const auto vie = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - entree).count();
    EXPECT_TRUE(journal_contient("💎 [DUR IZORU QUICK-EXIT] Panier (2 ordres) en Profit"));
    EXPECT_EQ(ea.commandes_recues().back().action, "CLOSE_ALL");
    ASSERT_TRUE(journal_contient("🗃️ [BLITZ DATABASE] Trade enregistré dans SQLite (PnL: ")) << sortie();

    commun::json::Valeur trades;
    ASSERT_TRUE(attendre_que([&] {
        trades = requete(R"({"type":"HISTORY_REQUEST"})")["trades"];
        return trades.size() == 1;
    }));
    EXPECT_EQ(trades[0]["strategy"], "RER Evazi Doradur");
    EXPECT_EQ(trades[0]["symbol"], "Volatility 100 (1s) Index");
    EXPECT_EQ(trades[0]["direction"], "BUY");
    EXPECT_EQ(trades[0]["nb_positions"], 2);
    EXPECT_EQ(trades[0]["lot_size"], 0.3);
    EXPECT_EQ(trades[0]["is_emergency"], false);
    // The basket's entry is the mean of its two fills, its life from the first one (the
    // reinforcement came 3 s after it).
    EXPECT_NEAR(trades[0]["avg_entry"].get<double>(), prix_volume / volume, 1e-6);
    EXPECT_GE(trades[0]["duration_secs"].get<std::int64_t>(), std::max<std::int64_t>(vie - 1, 3)) << vie;

    const std::size_t avant_stop = ea.commandes_recues().size();
    requete(R"({"type":"STOP"})");
    ASSERT_TRUE(journal_contient("🏁 [BLITZ DEMARREUR] Fin de la session RER Evazi Doradur.")) << sortie();
    ASSERT_TRUE(journal_contient("🛑 Moteur HFT arrêté. Retour au mode Veille Stricte."));
    // STOP's own CLOSE_ALL is taken; nothing of the strategy follows it.
    ASSERT_TRUE(attendre_que([&] { return !std::filesystem::exists(ea.chemin_commande()); }));
    const auto toutes = ea.commandes_recues();
    for (std::size_t i = avant_stop; i < toutes.size(); ++i) EXPECT_EQ(toutes[i].action, "CLOSE_ALL") << toutes[i].texte;
    EXPECT_LE(toutes.size(), avant_stop + 1);
    EXPECT_EQ(lignes_journal("🛑 [BLITZ DEMARREUR] Signal d'arrêt reçu. Fin de la session DUR Izoru."), 1u);
    EXPECT_EQ(lignes_journal("Trade enregistré dans SQLite"), 1u);
}

// The quick exit with an EA that takes commands 3 s late: every status meanwhile still shows the
// basket in profit; the exit is decided and logged once and the basket is one row of the history.
TEST_F(MoteurTest, BlitzQuickExitTakenLateIsDecidedAndRecordedOnce) {
    SimulateurEa ea(banc_essai::fichiers_communs_de(temp.roaming()), TypeEa::Blitz, "V100_tard");
    double prix = 0.0;
    ea.definir_bougies_m1(montee_calme(std::chrono::system_clock::now(), prix));
    ea.definir_symbole("Volatility 100 (1s) Index");
    ea.definir_taille_contrat(1.0);
    ea.definir_prix(prix, prix + 0.1);
    ea.ecrire_status();
    ea.demarrer(100ms);
    lancer();
    requete(R"({"type":"START","strategy":"blitz"})");
    ASSERT_TRUE(attendre_que([&] { return ea.positions().size() == 1; })) << sortie();

    ea.definir_delai_commande(3000ms);
    const std::size_t avant = ea.commandes_recues().size();
    ea.definir_prix(prix + 5.0, prix + 5.1);
    ASSERT_TRUE(ea.attendre_action("CLOSE_ALL", 15s, avant)) << sortie();
    ASSERT_TRUE(attendre_que([&] { return ea.positions().empty(); })) << sortie();
    ASSERT_TRUE(ea.attendre_periodes(ea.periodes() + 30, 10s));

    EXPECT_EQ(lignes_journal("💎 [DUR IZORU QUICK-EXIT]"), 1u) << sortie();
    EXPECT_EQ(lignes_journal("Trade enregistré dans SQLite"), 1u) << sortie();
    std::size_t fermetures = 0;
    const auto recues = ea.commandes_recues();
    for (std::size_t i = avant; i < recues.size(); ++i) fermetures += recues[i].action == "CLOSE_ALL";
    EXPECT_LE(fermetures, 2u) << sortie();
    commun::json::Valeur trades;
    ASSERT_TRUE(attendre_que([&] {
        trades = requete(R"({"type":"HISTORY_REQUEST"})")["trades"];
        return !trades.empty();
    })) << sortie();
    EXPECT_EQ(trades.size(), 1u) << trades.dump();
    EXPECT_EQ(requete(R"({"type":"STOP"})")["success"], true);
}

}  // namespace
