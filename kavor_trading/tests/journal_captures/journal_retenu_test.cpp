// A session journal whose disk is held up, on the real runtime with one thread: the task writing lines
// goes on, a STATUS_REQUEST is answered meanwhile, and once the disk is back both files hold every
// line, in order, byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/support/porte.hpp"
#include "banc_essai/support/lecture_fichier.hpp"
#include "commun/execution/runtime.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/temps/horloge.hpp"
#include "etat_moteur/engine_state.hpp"
#include "gestionnaire_logs/gestionnaire_logs.hpp"
#include "ipc/server.hpp"

namespace {

using namespace std::chrono_literals;

boost::asio::awaitable<void> ecrire_lignes(gestionnaire_logs::JournalSession& j, int de, int a) {
    for (int i = de; i <= a; ++i) gestionnaire_logs::ecrire_ligne_journal(j, "INFO", "ligne " + std::to_string(i));
    co_return;
}

boost::asio::awaitable<std::optional<commun::json::Valeur>> statut(const ipc::ContexteIpc& contexte) {
    co_return co_await ipc::repondre_ligne(R"({"type":"STATUS_REQUEST"})", contexte);
}

class JournalRetenu : public testing::Test {
protected:
    JournalRetenu() {
        temp_.appliquer_environnement();
        gestionnaire_logs::definir_avant_ecriture_journal([this] { porte_.passer(); });
        runtime_ = std::move(*commun::execution::Runtime::creer(1, 1));
        contexte_.etat = etat_moteur::partager_etat(etat_moteur::creer_etat_moteur(GoldSniperConfig{}));
        contexte_.pool = &runtime_->pool();
    }
    // The gate opens before the runtime goes: a thread held behind it can end.
    ~JournalRetenu() override {
        porte_.ouvrir();
        gestionnaire_logs::definir_avant_ecriture_journal({});
    }

    banc_essai::DossierTemporaire temp_;
    commun::journal::CaptureJournal capture_;
    commun::temps::HorlogeManuelle horloge_{commun::temps::InstantUtc(1741356300s)};
    // Where the session writers stop before each batch while the test keeps it closed.
    banc_essai::Porte porte_;
    std::unique_ptr<commun::execution::Runtime> runtime_;
    ipc::ContexteIpc contexte_;
};

TEST_F(JournalRetenu, UnDisqueRetenuNeRetientNiLaBoucleNiLesRequetes) {
    auto j = gestionnaire_logs::ouvrir_session_journal("KAVOR_SCALPER", "XAUUSD", 0.0, horloge_);
    const auto entete = banc_essai::lire_fichier(j.chemin_journal);
    ASSERT_FALSE(entete.empty());
    // Opened before `j` goes, whatever fails: its writer ends only once the gate is open.
    struct OuvrirALaFin {
        banc_essai::Porte& porte;
        ~OuvrirALaFin() { porte.ouvrir(); }
    } ouvrir_a_la_fin{porte_};
    porte_.fermer();
    auto premiere = boost::asio::co_spawn(runtime_->contexte(), ecrire_lignes(j, 1, 1), boost::asio::use_future);
    ASSERT_EQ(premiere.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(porte_.attendre_un_arret());  // the writer holds line 1 and cannot write it

    auto suite = boost::asio::co_spawn(runtime_->contexte(), ecrire_lignes(j, 2, 500), boost::asio::use_future);
    ASSERT_EQ(suite.wait_for(10s), std::future_status::ready);
    auto reponse = boost::asio::co_spawn(runtime_->contexte(), statut(contexte_), boost::asio::use_future);
    ASSERT_EQ(reponse.wait_for(10s), std::future_status::ready);
    EXPECT_EQ((*reponse.get())["type"], "STATUS_REPLY");
    EXPECT_EQ(banc_essai::lire_fichier(j.chemin_journal), entete);

    porte_.ouvrir();
    gestionnaire_logs::vider_journal(j);
    std::string lignes;
    for (int i = 1; i <= 500; ++i) lignes += "[2025-03-07 14:05:00.000] [INFO] ligne " + std::to_string(i) + "\n";
    EXPECT_EQ(banc_essai::lire_fichier(j.chemin_journal), entete + lignes);
    EXPECT_EQ(banc_essai::lire_fichier(j.chemin_derniere_session), entete + lignes);

    gestionnaire_logs::fermer_session_journal(j, 0.0, "ARRET_MANUEL");
    const auto ferme = banc_essai::lire_fichier(j.chemin_journal);
    EXPECT_TRUE(ferme.starts_with(entete + lignes)) << ferme;
    EXPECT_NE(ferme.find("Motif de Clôture       : ARRET_MANUEL\n"), std::string::npos);
    EXPECT_EQ(banc_essai::lire_fichier(j.chemin_derniere_session), ferme);
}

}  // namespace
