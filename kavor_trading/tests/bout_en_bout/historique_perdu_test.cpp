// Every strategy that waits for a start-up history, through the built binary, against an EA that
// takes the handshake's EXPORT_HISTORY and writes nothing back (busy, or not on its chart yet): the
// run asks again 5 s later, loads the answer and publishes its candles; it would otherwise never trade.

#include "moteur_lance.hpp"

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"

namespace {

using banc_essai::SimulateurEa;
using banc_essai::TypeEa;
using namespace std::chrono_literals;

struct CasHistorique {
    std::string nom;
    TypeEa type;
    std::string instance;
    std::string demarrage;  // the START request
    std::size_t bougies;    // M1 candles of the history
    std::string chargee;    // logged once the history is loaded
    std::string relance;    // logged with the new request ("" when it goes silently)
};

void PrintTo(const CasHistorique& c, std::ostream* os) { *os << c.nom; }

class HistoriquePerdu : public bout_en_bout::MoteurTest, public testing::WithParamInterface<CasHistorique> {};

TEST_P(HistoriquePerdu, LaDemandeEstRefaiteEtLHistoriqueCharge) {
    const CasHistorique& c = GetParam();
    lancer();
    SimulateurEa ea(banc_essai::fichiers_communs_de(temp.roaming()), c.type, c.instance);
    ea.definir_bougies_m1(banc_essai::generer_bougies_m1(c.bougies, std::chrono::system_clock::now(), 2000.0));
    ea.definir_prix(2000.0, 2000.2);
    ea.ecrire_status();
    ea.ignorer_exports_historique(1);
    ea.demarrer(50ms);
    const auto debut = std::chrono::steady_clock::now();
    ASSERT_EQ(requete(c.demarrage)["success"], true);
    ASSERT_TRUE(ea.attendre_action("EXPORT_HISTORY", 10s)) << sortie();
    ASSERT_TRUE(ea.attendre_action("EXPORT_HISTORY", 15s, 1)) << sortie();
    EXPECT_GE(std::chrono::steady_clock::now() - debut, 4s);
    if (!c.relance.empty()) {
        EXPECT_TRUE(journal_contient(c.relance)) << sortie();
    }
    ASSERT_TRUE(journal_contient(c.chargee)) << sortie();
    EXPECT_TRUE(bout_en_bout::attendre_que([&] {
        return requete(R"({"type":"STATUS_REQUEST"})")["candles_loaded"].get<std::uint64_t>() >= c.bougies;
    })) << sortie();
    ASSERT_EQ(requete(R"({"type":"STOP"})")["success"], true);
    std::size_t demandes = 0;
    for (const auto& recue : ea.commandes_recues()) demandes += recue.action == "EXPORT_HISTORY";
    EXPECT_EQ(demandes, 2u) << sortie();
}

INSTANTIATE_TEST_SUITE_P(
    Strategies, HistoriquePerdu,
    testing::Values(
        CasHistorique{"scalper", TypeEa::Scalper, "XAUUSD_distraite", R"({"type":"START","strategy":"kavor_scalper"})", 40,
                      "✅ [SCALPER DEMARREUR] Préchauffage terminé ! Ring M1=40, M5=",
                      "📡 [SCALPER DEMARREUR] Historique toujours absent : nouvelle commande EXPORT_HISTORY à MT5..."},
        CasHistorique{"blitz", TypeEa::Blitz, "V100_distraite", R"({"type":"START","strategy":"blitz"})", 60,
                      "📦 [BLITZ DEMARREUR] Réception de smc_blitz_history.json (60 bougies) !", ""},
        CasHistorique{"gold", TypeEa::GoldSniper, "XAUUSD_distraite", R"({"type":"START","strategy":"gold"})", 300,
                      "✅ Historique décodé et indicateurs préchauffés ! (M1: 300,",
                      "📡 Historique toujours absent : nouvelle commande EXPORT_HISTORY à MT5..."}),
    [](const auto& info) { return info.param.nom; });

}  // namespace
