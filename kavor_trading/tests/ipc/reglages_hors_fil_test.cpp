// Requests that read or save the settings file, on the real runtime with one thread: while the read is
// held up, the runtime thread and the engine state stay free (a STATUS_REQUEST is answered meanwhile),
// and the held request then gives the reply it always gave.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/support/environnement_retenu.hpp"
#include "commun/execution/runtime.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/json/json.hpp"
#include "etat_moteur/engine_state.hpp"
#include "ipc/server.hpp"
#include "sauvegarde_parametre/secure.hpp"

namespace {

using namespace std::chrono_literals;
using commun::json::Valeur;
using Reponse = std::optional<Valeur>;

// The line lives in the coroutine's frame for as long as the request is handled.
boost::asio::awaitable<Reponse> repondre(std::string ligne, const ipc::ContexteIpc& contexte) {
    co_return co_await ipc::repondre_ligne(ligne, contexte);
}

struct CasRequete {
    std::string ligne;
    std::string cle;     // a member of the held request's reply
    Valeur attendu;      // its value
};

class BancReglages : public testing::Test {
protected:
    BancReglages() {
        temp_.appliquer_environnement();
        // The saved settings START and the config requests read back.
        EXPECT_TRUE(sauvegarde_parametre::modifier_parametres([](AppConfig& c) {
            c.active_strategy = "KavorScalper";
            c.kavor_scalper.lot_size = 0.07;
        }));
        runtime_ = std::move(*commun::execution::Runtime::creer(1, 2));
        auto config = GoldSniperConfig{};
        config.lot_size = 0.0;  // START takes the saved lot
        contexte_.etat = etat_moteur::partager_etat(etat_moteur::creer_etat_moteur(std::move(config)));
        contexte_.pool = &runtime_->pool();
        contexte_.environnement = &retenu_;
    }
    ~BancReglages() override { retenu_.porte.ouvrir(); }

    std::future<Reponse> lancer(std::string ligne) {
        return boost::asio::co_spawn(runtime_->contexte(), repondre(std::move(ligne), contexte_), boost::asio::use_future);
    }

    banc_essai::DossierTemporaire temp_;
    commun::journal::CaptureJournal capture_;
    // Outlives the runtime; its gate is opened (in the destructor) before the pool is joined.
    banc_essai::EnvironnementRetenu retenu_;
    std::unique_ptr<commun::execution::Runtime> runtime_;
    ipc::ContexteIpc contexte_;
};

class ReglagesHorsFil : public BancReglages, public testing::WithParamInterface<CasRequete> {};

TEST_P(ReglagesHorsFil, UneLectureRetenueNeRetientNiLeFilNiLEtat) {
    const auto& cas = GetParam();
    retenu_.porte.fermer();
    auto retenue = lancer(cas.ligne);
    ASSERT_TRUE(retenu_.porte.attendre_un_arret()) << cas.ligne;

    auto reponse_statut = lancer(R"({"type":"STATUS_REQUEST"})");
    ASSERT_EQ(reponse_statut.wait_for(10s), std::future_status::ready) << cas.ligne;
    auto etat = reponse_statut.get();
    ASSERT_TRUE(etat);
    EXPECT_EQ((*etat)["type"], "STATUS_REPLY");
    // Nothing of the held request shows yet: START changes the state only once it has the settings.
    EXPECT_EQ((*etat)["running"], false) << cas.ligne;
    EXPECT_NE(retenue.wait_for(0s), std::future_status::ready) << cas.ligne;

    retenu_.porte.ouvrir();
    ASSERT_EQ(retenue.wait_for(10s), std::future_status::ready) << cas.ligne;
    auto reponse = retenue.get();
    ASSERT_TRUE(reponse) << cas.ligne;
    EXPECT_EQ((*reponse)[cas.cle], cas.attendu) << cas.ligne << "\n" << commun::json::ecrire(*reponse);
}

INSTANTIATE_TEST_SUITE_P(
    Requetes, ReglagesHorsFil,
    testing::Values(CasRequete{R"({"type":"GET_CONFIG"})", "active_strategy", "KavorScalper"},
                    CasRequete{R"({"type":"UPDATE_CONFIG","strategy":"kavor_scalper","config":{"lot_size":0.05}})",
                               "success", true},
                    CasRequete{R"({"type":"SELECT_STRATEGY","strategy":"step"})", "strategy_key", "KavorStep"},
                    // Neither the request nor the engine names a strategy, and the engine has no lot.
                    CasRequete{R"({"type":"START"})", "lot_size", 0.07},
                    CasRequete{R"({"type":"MT5_STATUS"})", "error",
                               "Aucun fichier de statut détecté. Glissez l'Expert Advisor sur MT5."}));

// START's settings, read outside the state's lock, still land in one step with the start flags.
TEST_F(BancReglages, StartPrendLaSelectionEtLeLotSauvegardes) {
    auto reponse = lancer(R"({"type":"START"})");
    ASSERT_EQ(reponse.wait_for(10s), std::future_status::ready);
    EXPECT_EQ((*reponse.get())["lot_size"], 0.07);
    const auto etat = runtime_->bloquer_sur([](etat_moteur::EtatPartage e) -> boost::asio::awaitable<etat_moteur::EngineState> {
        auto acces = co_await e->lire();
        co_return *acces;
    }(contexte_.etat));
    EXPECT_TRUE(etat.engine_running);
    EXPECT_EQ(etat.config.active_strategy, "KavorScalper");
    EXPECT_DOUBLE_EQ(etat.config.lot_size, 0.07);
    EXPECT_TRUE(capture_.contient("▶️ [IPC] Moteur démarré via IPC : stratégie KavorScalper | lot 0.07"));

    // A START that names its strategy on an engine with a lot reads nothing.
    const auto lectures = retenu_.porte.passages();
    auto seconde = lancer(R"({"type":"START","strategy":"grid"})");
    ASSERT_EQ(seconde.wait_for(10s), std::future_status::ready);
    EXPECT_EQ((*seconde.get())["lot_size"], 0.07);
    EXPECT_EQ(retenu_.porte.passages(), lectures);
}

}  // namespace
