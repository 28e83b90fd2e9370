// The scalper through the built binary against the EA simulator: handshake, warm-up, an entry on a
// scripted pullback, its close, the trade history and the journal, then STOP; a reinforced basket and its row;
// the start without an EA; and a STOP followed at once by a START against a slow EA.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "banc_essai/support/lecture_fichier.hpp"
#include "banc_essai/support/sous_wine.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/texte/forme_debug.hpp"
#include "moteur_lance.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;

// `nombre` one-minute candles rising 0.1 a minute and ending before the current minute; the last
// close is returned through `derniere_cloture`.
std::vector<banc_essai::BougieSimulee> montee(std::size_t nombre, double depart, double& derniere_cloture) {
    const auto maintenant = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::int64_t minute = maintenant.time_since_epoch().count() / 60 * 60;
    std::vector<banc_essai::BougieSimulee> bougies;
    double prix = depart;
    for (std::size_t i = 0; i < nombre; ++i) {
        const double cloture = prix + 0.1;
        bougies.push_back({minute - 60 * static_cast<std::int64_t>(nombre - i), prix, cloture + 0.05, prix - 0.05,
                           cloture, 10});
        prix = cloture;
    }
    derniere_cloture = prix;
    return bougies;
}

class ScalperBoutEnBout : public bout_en_bout::MoteurTest {
protected:
    fs::path communs() const { return banc_essai::fichiers_communs_de(temp.roaming()); }
    fs::path sessions() const { return temp.donnees() / "kavor_logs" / "sessions"; }
    // The one session folder of the scalper, once its name holds `fin`.
    std::optional<fs::path> session_finie(std::string_view fin) const {
        const auto limite = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < limite) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(sessions(), ec)) {
                const std::string nom = ::commun::fichiers::texte_chemin(e.path().filename());
                if (nom.starts_with("KAVOR_SCALPER_") && nom.find(fin) != std::string::npos) return e.path();
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
    // Rising candles, then a pullback under EMA 8 and a small rebound off its low, one price per EA
    // period (the last stays); the EA runs at 50 ms. Returns the last candle's close.
    static double preparer_repli(SimulateurEa& ea) {
        double c = 0.0;
        ea.definir_bougies_m1(montee(60, 2000.0, c));
        ea.definir_prix(c + 0.2, c + 0.4);
        ea.ecrire_status();
        ea.suivre_prix({{c + 0.2, c + 0.4}, {c, c + 0.2}, {c - 0.4, c - 0.2}, {c - 0.3, c - 0.1}});
        ea.demarrer(50ms);
        return c;
    }
    bool moteur_arrete() {
        const auto limite = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < limite) {
            if (requete(R"({"type":"STATUS_REQUEST"})")["running"] == false) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
};

TEST_F(ScalperBoutEnBout, DuHandshakeAuPanierFermePuisArretManuel) {
    lancer();
    // Nothing but the pullback decides the entry: the level and exhaustion vetoes are off.
    ASSERT_EQ(requete(R"({"type":"UPDATE_CONFIG","strategy":"kavor_scalper",)"
                      R"("config":{"sr_filter_enabled":false,"anti_exhaustion_filter":false}})")["success"],
              true);

    SimulateurEa ea(communs(), TypeEa::Scalper, "XAUUSD_1");
    const double c = preparer_repli(ea);

    ASSERT_EQ(requete(R"({"type":"START"})")["success"], true);
    const auto poignee = ea.attendre_action("EXPORT_HISTORY", 10s);
    ASSERT_TRUE(poignee) << sortie();
    EXPECT_TRUE(std::regex_match(poignee->texte, std::regex(R"(\{"action":"EXPORT_HISTORY","timestamp":\d{10},"volume":0\.0\})")))
        << poignee->texte;
    ASSERT_TRUE(journal_contient_l_un({"✅ [SCALPER DEMARREUR] Préchauffage terminé ! Ring M1=60, M5=",
                                       "✅ [SCALPER DEMARREUR] Préchauffage initial instantané ! M1=60, M5="}))
        << sortie();
    EXPECT_FALSE(fs::exists(ea.chemin_historique()));

    const auto achat = ea.attendre_action("BUY", 10s);
    ASSERT_TRUE(achat) << sortie();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(achat->texte, m, std::regex(R"(\{"action":"BUY","req_id":(\d{13}),"timestamp":(\d{10}),"volume":0\.02\})")))
        << achat->texte;
    const std::int64_t req_id = std::stoll(m[1]), timestamp = std::stoll(m[2]);
    EXPECT_LE(req_id / 1000, timestamp);
    EXPECT_GE(req_id / 1000, timestamp - 2);
    ASSERT_EQ(ea.positions().size(), 1u);

    // The price runs up past the single-position target: the engine closes the basket.
    const std::size_t avant_sortie = ea.commandes_recues().size();
    ea.suivre_prix({{c + 1.5, c + 1.7}});
    ASSERT_TRUE(ea.attendre_action("CLOSE_ALL", 10s, avant_sortie)) << sortie();
    EXPECT_TRUE(ea.positions().empty());

    commun::json::Valeur trades;
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < limite) {
        trades = requete(R"({"type":"HISTORY_REQUEST"})")["trades"];
        if (trades.is_array() && !trades.empty()) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(trades.size(), 1u) << sortie();
    EXPECT_EQ(trades[0]["strategy"], "KAVOR Scalper Pro");
    EXPECT_EQ(trades[0]["direction"], "BUY");
    EXPECT_EQ(trades[0]["nb_positions"], 1);
    EXPECT_GT(trades[0]["total_profit"].get<double>(), 0.0);

    const std::size_t avant_arret = ea.commandes_recues().size();
    ASSERT_EQ(requete(R"({"type":"STOP"})")["success"], true);
    ASSERT_TRUE(journal_contient("🏁 [SCALPER DEMARREUR] Fin de la session KAVOR Scalper.")) << sortie();
    const auto dossier = session_finie("_FIN_ARRET_MANUEL_");
    ASSERT_TRUE(dossier) << sortie();
    const std::string journal = banc_essai::lire_fichier(*dossier / "journal_session.log");
    for (std::string_view ligne : {"Dossier MT5 connecté : ", "🎯 [ORDRE DÉCLENCHÉ] Action: BUY | Explication: Prix: ",
                                   "🎯 [ORDRE DÉCLENCHÉ] Action: CLOSE_ALL | Explication: Sortie Panier | PnL flottant: +",
                                   "Trade clôturé avec PnL: +", "(Motif: Clôture Panier Scalper)",
                                   "[INFO] Arrêt manuel demandé par l'utilisateur."})
        EXPECT_NE(journal.find(ligne), std::string::npos) << ligne << "\n" << journal;

    // After STOP the EA gets STOP's own CLOSE_ALL and nothing else.
    ASSERT_TRUE(ea.attendre_action("CLOSE_ALL", 10s, avant_arret));
    ASSERT_TRUE(ea.attendre_periodes(ea.periodes() + 10, 10s));
    const auto recues = ea.commandes_recues();
    for (std::size_t i = avant_arret; i < recues.size(); ++i) {
        EXPECT_EQ(recues[i].action, "CLOSE_ALL") << recues[i].texte;
        EXPECT_NE(recues[i].texte.find("\"lot\""), std::string::npos) << "not the host's own: " << recues[i].texte;
    }
    EXPECT_FALSE(fs::exists(ea.chemin_commande()));
    EXPECT_TRUE(moteur_arrete());
}

// An entry, a reinforcement 0.7 lower, the basket's close: one row of two positions at the
// volume-weighted mean of both fills, over the basket's whole life from the first one.
TEST_F(ScalperBoutEnBout, PanierRenforceEnregistreASonEntreeMoyenneEtSaVieEntiere) {
    lancer();
    // Reinforcements at a fixed spacing of 0.6, and no cut of the basket while it is down.
    ASSERT_EQ(requete(R"({"type":"UPDATE_CONFIG","strategy":"kavor_scalper",)"
                      R"("config":{"sr_filter_enabled":false,"anti_exhaustion_filter":false,"duo_sniper_mode":false,)"
                      R"("use_atr_dca":false,"dca_fixed_spacing_pts":0.6,"smart_structural_cut":false,)"
                      R"("structural_early_cut":false,"basket_sl_amount":100.0}})")["success"],
              true);

    SimulateurEa ea(communs(), TypeEa::Scalper, "XAUUSD_renfort");
    const double c = preparer_repli(ea);

    ASSERT_EQ(requete(R"({"type":"START"})")["success"], true);
    ASSERT_TRUE(ea.attendre_action("BUY", 10s)) << sortie();
    const auto premiere = std::chrono::steady_clock::now();
    ASSERT_EQ(ea.positions().size(), 1u);

    ea.suivre_prix({{c - 1.0, c - 0.8}});
    ASSERT_TRUE(bout_en_bout::attendre_que([&] { return ea.positions().size() == 2; })) << sortie();
    const auto renfort = std::chrono::steady_clock::now();
    // The 3 s between orders: a duration counted from the reinforcement would be seconds short.
    ASSERT_GE(renfort - premiere, 2500ms);
    const auto positions = ea.positions();
    EXPECT_GE(positions[0].prix_ouverture - positions[1].prix_ouverture, 0.6);
    double volume = 0.0, prix_volume = 0.0;
    for (const auto& p : positions) {
        volume += p.volume;
        prix_volume += p.prix_ouverture * p.volume;
    }

    const std::size_t avant_sortie = ea.commandes_recues().size();
    ea.suivre_prix({{c + 1.5, c + 1.7}});
    ASSERT_TRUE(ea.attendre_action("CLOSE_ALL", 10s, avant_sortie)) << sortie();
    const auto vie = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - premiere).count();
    const auto vie_renfort =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - renfort).count();
    commun::json::Valeur trades;
    ASSERT_TRUE(bout_en_bout::attendre_que([&] {
        trades = requete(R"({"type":"HISTORY_REQUEST"})")["trades"];
        return trades.is_array() && !trades.empty();
    })) << sortie();
    ASSERT_EQ(trades.size(), 1u);
    EXPECT_EQ(trades[0]["strategy"], "KAVOR Scalper Pro");
    EXPECT_EQ(trades[0]["direction"], "BUY");
    EXPECT_EQ(trades[0]["nb_positions"], 2);
    EXPECT_NEAR(trades[0]["avg_entry"].get<double>(), prix_volume / volume, 1e-6);
    EXPECT_GE(trades[0]["duration_secs"].get<std::int64_t>(), std::max<std::int64_t>(vie - 1, 2)) << vie;
    EXPECT_LE(trades[0]["duration_secs"].get<std::int64_t>(), vie + 1) << vie;
    EXPECT_GE(trades[0]["duration_secs"].get<std::int64_t>(), vie_renfort + 2) << vie_renfort;
    requete(R"({"type":"STOP"})");
}

TEST_F(ScalperBoutEnBout, SansEaLaSessionFinitIntrouvableEtLeMoteurSArrete) {
    lancer();
    const auto debut = std::chrono::steady_clock::now();
    ASSERT_EQ(requete(R"({"type":"START"})")["success"], true);
    ASSERT_TRUE(journal_contient("❌ [SCALPER DEMARREUR] Dossier MT5 KavorScalper introuvable. Assurez-vous que "
                                 "KAVOR_Scalper.ex5 est attaché sur XAUUSD."))
        << sortie();
    const auto duree = std::chrono::steady_clock::now() - debut;
    EXPECT_GE(duree, 2500ms);
    EXPECT_TRUE(moteur_arrete());
    EXPECT_TRUE(session_finie("_FIN_SESSION_")) << sortie();
    EXPECT_EQ(lignes_journal("Fin de la session KAVOR Scalper"), 0u);
}

TEST_F(ScalperBoutEnBout, ArretPuisDemarrageImmediatLeCloseAllPasseAvantLaPoigneeDeMain) {
    lancer();
    SimulateurEa ea(communs(), TypeEa::Scalper, "XAUUSD_lente");
    double c = 0.0;
    ea.definir_bougies_m1(montee(30, 2000.0, c));
    ea.definir_prix(c, c + 0.2);
    ea.ecrire_status();
    ea.demarrer(20ms);
    ASSERT_EQ(requete(R"({"type":"START"})")["success"], true);
    ASSERT_TRUE(ea.attendre_action("EXPORT_HISTORY", 10s)) << sortie();
    ASSERT_TRUE(journal_contient("🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active.")) << sortie();

    // From now on the EA leaves each command 1.5 s in its slot: the new run's handshake comes well
    // before STOP's CLOSE_ALL is taken.
    ea.definir_delai_commande(1500ms);
    const std::size_t avant = ea.commandes_recues().size();
    ASSERT_EQ(requete(R"({"type":"STOP"})")["success"], true);
    ASSERT_EQ(requete(R"({"type":"START"})")["success"], true);
    ASSERT_TRUE(ea.attendre_action("EXPORT_HISTORY", 10s, avant)) << sortie();
    const auto recues = ea.commandes_recues();
    ASSERT_GE(recues.size(), avant + 2);
    EXPECT_EQ(recues[avant].action, "CLOSE_ALL");
    EXPECT_EQ(recues[avant + 1].action, "EXPORT_HISTORY");
    ASSERT_TRUE(journal_contient("Moteur HFT arrêté. Retour au mode Veille Stricte.")) << sortie();
    requete(R"({"type":"STOP"})");
}

// The running scalper's folder removed (or replaced by a file) under it: STOP cannot close its
// positions and says so, naming the folder.
TEST_F(ScalperBoutEnBout, StopSansAccesAuDossierDuScalperEnCoursEchoue) {
    KAVOR_SAUTER_SOUS_WINE("wine ne retire le dossier qu'une fois sa surveillance fermée");
    lancer();
    fs::path dossier;
    {
        SimulateurEa ea(communs(), TypeEa::Scalper, "XAUUSD_perdu");
        ea.ecrire_status();
        dossier = ea.dossier();
        ASSERT_EQ(requete(R"({"type":"START"})")["success"], true);
        ASSERT_TRUE(journal_contient("🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active.")) << sortie();
    }
    fs::remove_all(dossier);
    ecrire(dossier, "pas un dossier");
    const auto reponse = requete(R"({"type":"STOP"})");
    EXPECT_EQ(reponse["success"], false) << reponse.dump();
    EXPECT_EQ(reponse["status"], "stopped");
    EXPECT_TRUE(reponse.value("error", "").starts_with("CLOSE_ALL non transmis au dossier MT5 de la stratégie en cours " +
                                                       ::commun::texte::forme_debug_chemin(dossier) + " : "))
        << reponse.dump();
    EXPECT_TRUE(moteur_arrete());
}

// Statuses that all carry one file time (and one size), renamed over the file or rewritten in place:
// each is read on its own notice, before the next periodic reading (which writes a thought line in
// the same turn), so none waits the 2.5 s of the periodic reading.
TEST_F(ScalperBoutEnBout, DesStatutsDeMemeDateSontChacunLusSurLeurNotice) {
    lancer();
    SimulateurEa ea(communs(), TypeEa::Scalper, "XAUUSD_date");
    ea.definir_heure(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    ea.definir_prix(2000.0, 2000.2);
    ea.definir_symbole("XAUUSD.0");
    ea.ecrire_status();
    ASSERT_EQ(requete(R"({"type":"START","strategy":"kavor_scalper"})")["success"], true);
    ASSERT_TRUE(journal_contient("🎧 [SCALPER DEMARREUR] Moteur HFT en écoute active.")) << sortie();

    const fs::path derniere = temp.donnees() / "kavor_logs" / "derniere_session.log";
    auto pensees = [&] {
        const std::string texte = banc_essai::lire_fichier(derniere);
        std::size_t n = 0;
        for (auto pos = texte.find("[PENSÉE SCALPER]"); pos != std::string::npos; pos = texte.find("[PENSÉE SCALPER]", pos + 1))
            ++n;
        return n;
    };
    auto symbole_vu = [&](const std::string& attendu) {
        const auto limite = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < limite) {
            if (requete(R"({"type":"STATUS_REQUEST"})")["symbol"] == attendu) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    ASSERT_TRUE(symbole_vu("XAUUSD.0")) << sortie();

    int i = 0;
    for (const auto ecriture : {banc_essai::Ecriture::Entiere, banc_essai::Ecriture::EnPlace, banc_essai::Ecriture::Entiere,
                                banc_essai::Ecriture::EnPlace}) {
        // Right after a thought line: the next periodic reading is 2.5 s away.
        const std::size_t avant = pensees();
        const auto limite = std::chrono::steady_clock::now() + 10s;
        while (pensees() == avant && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(2ms);
        const std::size_t n = pensees();
        ASSERT_GT(n, avant) << sortie();
        const std::string symbole = "XAUUSD." + std::to_string(++i);
        ea.definir_symbole(symbole);
        ea.ecrire_status(banc_essai::Encodage::Utf8, ecriture);
        ASSERT_TRUE(symbole_vu(symbole)) << sortie();
        EXPECT_EQ(pensees(), n) << symbole << " lu par la lecture périodique, pas sur sa notice";
    }
    requete(R"({"type":"STOP"})");
}

}  // namespace
