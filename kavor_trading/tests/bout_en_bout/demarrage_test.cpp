#include "moteur_lance.hpp"

#include <algorithm>

#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/texte/forme_debug.hpp"

namespace {

using bout_en_bout::MoteurTest;

std::ptrdiff_t position(const std::vector<std::string>& lignes, std::string_view morceau) {
    const auto it = std::find_if(lignes.begin(), lignes.end(),
                                 [&](const std::string& l) { return l.find(morceau) != std::string::npos; });
    return it == lignes.end() ? -1 : it - lignes.begin();
}

TEST_F(MoteurTest, StartUpLinesComeInOrder) {
    lancer();
    const auto lignes = moteur->lignes_sortie();
    const std::vector<std::string> directes{
        "╔══════════════════════════════════════════════════╗",
        "║  🚀 KAVOR Trading Robot v2.0 — Pro Architecture  ║",
        "╚══════════════════════════════════════════════════╝",
        "⚙️  Config chargée : lot=0.01 | rsi_threshold=30",
        "🗃️  Base de données SQLite prête → " +
            ::commun::fichiers::texte_chemin(temp.roaming() / "KAVOR" / "kavor_history.db"),
        "🔥 Moteur trading lancé en arrière-plan (",
        "📸 Surveillance automatique des captures d'écran MT5 active → kavor_captures/",
    };
    std::ptrdiff_t precedente = -1;
    for (const auto& l : directes) {
        const auto p = position(lignes, l);
        ASSERT_GT(p, precedente) << l << "\n" << sortie();
        precedente = p;
    }
    // The lines written straight to the console carry no time stamp or level.
    EXPECT_EQ(lignes[position(lignes, "⚙️  Config chargée")].rfind("⚙️", 0), 0u);
    const auto derniere = position(lignes, bout_en_bout::derniere_ligne_demarrage);
    EXPECT_GT(derniere, precedente);
    EXPECT_NE(lignes[derniere].find("Z  INFO kavor_trading: ✅"), std::string::npos) << lignes[derniere];
    // NO_COLOR=1: no escape sequence anywhere.
    for (const auto& l : lignes) EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
    // The three tasks have started.
    ASSERT_TRUE(moteur->attendre_sortie("📡 [IPC] En attente de connexion de l'Interface Electron sur \\\\.\\pipe\\kavoria_core",
                                        std::chrono::seconds(10)));
    EXPECT_TRUE(moteur->attendre_sortie("🛤️  Aiguilleur de Stratégie démarré.", std::chrono::seconds(10)));
    EXPECT_TRUE(moteur->attendre_sortie("📸 [KAVOR CAPTURES] Module de surveillance actif. Destination globale : " +
                                            ::commun::texte::forme_debug_chemin(temp.donnees() / "kavor_captures"),
                                        std::chrono::seconds(10)));
}

TEST_F(MoteurTest, DatabasePathThatIsAFolderIsLoggedAndThePipeStillAnswers) {
    std::filesystem::create_directories(temp.roaming() / "KAVOR" / "kavor_history.db");
    lancer();
    EXPECT_TRUE(journal_contient("ERROR kavor_trading: ❌ Erreur init SQLite : ")) << sortie();
    EXPECT_EQ(lignes_journal("🗃️  Base de données SQLite prête"), 0u);
    EXPECT_EQ(echange(R"({"type":"START"})"), R"({"lot_size":0.01,"status":"started","success":true,"type":"START_REPLY"})");
    // The history requests report the failure instead of an empty success.
    const auto historique = requete(R"({"type":"HISTORY_REQUEST"})");
    EXPECT_EQ(historique["success"], false);
    EXPECT_TRUE(historique["error"].is_string());
    EXPECT_EQ(requete(R"({"type":"HISTORY_STATS_REQUEST"})")["success"], false);
    EXPECT_EQ(requete(R"({"type":"CLEAR_HISTORY"})")["success"], false);
    // The process goes on after STOP and after a run that ended by itself.
    // (the scalper, without an EA, ends its run by itself after its folder search).
    ASSERT_TRUE(moteur->attendre_sortie("Dossier MT5 KavorScalper introuvable", std::chrono::seconds(10)));
    echange(R"({"type":"STOP"})");
    EXPECT_TRUE(moteur->en_vie());
}

}  // namespace
