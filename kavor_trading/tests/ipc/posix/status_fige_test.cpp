// Requests that read the newest EA status, on the real runtime with one thread, while that status is a
// file whose read hangs (a named pipe nobody writes yet: the stand-in for a stalled share or disk): the
// runtime thread stays free, a STATUS_REQUEST is answered meanwhile, and the held request then gives the
// reply of the status it finally reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "bridge/dossiers_echange.hpp"
#include "commun/execution/runtime.hpp"
#include "commun/json/json.hpp"
#include "etat_moteur/engine_state.hpp"
#include "ipc/server.hpp"

namespace {

using namespace std::chrono_literals;
using commun::json::Valeur;
using Reponse = std::optional<Valeur>;

boost::asio::awaitable<Reponse> repondre(std::string ligne, const ipc::ContexteIpc& contexte) {
    co_return co_await ipc::repondre_ligne(ligne, contexte);
}

struct CasStatusFige {
    std::string nom;
    std::string ligne;
    std::string pointeur;  // JSON pointer into the held request's reply
    Valeur attendu;
};

class StatusFige : public testing::TestWithParam<CasStatusFige> {
protected:
    StatusFige() {
        temp_.appliquer_environnement();
        const auto dossier = bridge::racine_echange(temp_.roaming()) /
                             std::string(bridge::dossier_type(type_strategie::StrategyKind::KavorScalper)) / "graphique";
        std::filesystem::create_directories(dossier);
        fifo_ = dossier / std::string(bridge::fichier_status(type_strategie::StrategyKind::KavorScalper));
        EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        runtime_ = std::move(*commun::execution::Runtime::creer(1, 2));
        contexte_.etat = etat_moteur::partager_etat(etat_moteur::creer_etat_moteur(GoldSniperConfig{}));
        contexte_.pool = &runtime_->pool();
    }
    // Whatever the test reached, the reader gets its end of file before the pool is joined.
    ~StatusFige() override {
        if (ecrivain_ < 0) ecrivain_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
        if (ecrivain_ >= 0) ::close(ecrivain_);
    }

    std::future<Reponse> lancer(std::string ligne) {
        return boost::asio::co_spawn(runtime_->contexte(), repondre(std::move(ligne), contexte_), boost::asio::use_future);
    }

    // Opening the write end succeeds once a reader holds the pipe; the reader then waits for its data.
    bool attendre_le_lecteur() {
        for (const auto fin = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < fin;
             std::this_thread::sleep_for(5ms)) {
            ecrivain_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
            if (ecrivain_ >= 0) return true;
        }
        return false;
    }

    void livrer(std::string_view status) {
        EXPECT_EQ(::write(ecrivain_, status.data(), status.size()), static_cast<ssize_t>(status.size()));
        ::close(ecrivain_);
        ecrivain_ = -1;
    }

    banc_essai::DossierTemporaire temp_;
    std::filesystem::path fifo_;
    int ecrivain_ = -1;
    std::unique_ptr<commun::execution::Runtime> runtime_;
    ipc::ContexteIpc contexte_;
};

TEST_P(StatusFige, UnStatusQuiNeSeLitPasNeRetientNiLeFilNiLesAutresRequetes) {
    const auto& cas = GetParam();
    auto retenue = lancer(cas.ligne);
    ASSERT_TRUE(attendre_le_lecteur()) << cas.ligne;

    auto statut = lancer(R"({"type":"STATUS_REQUEST"})");
    ASSERT_EQ(statut.wait_for(10s), std::future_status::ready) << cas.ligne;
    EXPECT_EQ((*statut.get())["type"], "STATUS_REPLY");
    EXPECT_NE(retenue.wait_for(0s), std::future_status::ready) << cas.ligne;

    livrer(R"({"symbol":"XAUUSD","positions_total":0})");
    ASSERT_EQ(retenue.wait_for(10s), std::future_status::ready) << cas.ligne;
    const auto reponse = retenue.get();
    ASSERT_TRUE(reponse) << cas.ligne;
    EXPECT_EQ((*reponse)[nlohmann::json::json_pointer(cas.pointeur)], cas.attendu)
        << cas.ligne << "\n" << commun::json::ecrire(*reponse);
}

INSTANTIATE_TEST_SUITE_P(Requetes, StatusFige,
                         testing::Values(CasStatusFige{"preflight", R"({"type":"PREFLIGHT"})", "/checks/mt5/message",
                                                       "Connecté au graphique MT5"},
                                         CasStatusFige{"mt5_status", R"({"type":"MT5_STATUS"})", "/symbol", "XAUUSD"}),
                         [](const auto& info) { return info.param.nom; });

}  // namespace
