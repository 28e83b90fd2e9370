#pragma once
// The real `kavor_trading` binary, started in a temporary home (HOME, APPDATA, XDG_RUNTIME_DIR,
// KAVOR_DATA_DIR) with NO_COLOR=1, and a pipe client to it. The test process takes the same
// environment, so that it sees the same settings file, database, EA folders and socket.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "banc_essai/client_tube/client_tube.hpp"
#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/support/programme_construit.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/json/valeur.hpp"
#include "plateforme/processus_enfant.hpp"

namespace bout_en_bout {

// Waits for a condition the engine makes true, polling, up to `delai`.
inline bool attendre_que(const std::function<bool()>& condition,
                         std::chrono::milliseconds delai = std::chrono::seconds(10)) {
    const auto limite = std::chrono::steady_clock::now() + delai;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline constexpr std::string_view derniere_ligne_demarrage =
    "✅ L'API REST est désactivée. Utilisation exclusive de l'IPC (Named Pipe).";

class MoteurTest : public ::testing::Test {
protected:
    void SetUp() override { temp.appliquer_environnement(); }
    void TearDown() override {
        clients.clear();
        if (!moteur) return;
        (void)moteur->terminer(std::chrono::seconds(5));
        // Built with ThreadSanitizer, the engine reports its races on its error output.
        std::string courses;
        for (const auto& l : moteur->lignes_erreur()) courses += l + "\n";
        EXPECT_EQ(courses.find("ThreadSanitizer"), std::string::npos) << courses;
    }

    // Starts the engine and waits for its last start-up line.
    void lancer() {
        auto env = temp.environnement_enfant();
        std::erase_if(env, [](const std::string& e) { return e.starts_with("NO_COLOR="); });
        env.push_back("NO_COLOR=1");
        std::filesystem::create_directories(dossier_travail());
        auto lance = plateforme::ProcessusEnfant::lancer(
            banc_essai::programme_construit(::commun::fichiers::chemin_utf8(KAVOR_BIN_DIR), "kavor_trading"), {}, env,
            dossier_travail());
        ASSERT_TRUE(lance) << lance.error();
        moteur = std::move(*lance);
        ASSERT_TRUE(moteur->attendre_sortie(derniere_ligne_demarrage, std::chrono::seconds(20))) << sortie();
    }

    // The process ends at once, as a kill would end it (no handler runs), then a new one starts.
    void relancer() {
        clients.clear();
        if (moteur) (void)moteur->terminer(std::chrono::seconds(5));
        moteur.reset();
        lancer();
    }

    // The engine's working folder; the `pont` of the EA files lies beside it.
    std::filesystem::path dossier_travail() const { return temp.racine() / "app" / "backend"; }
    std::filesystem::path pont() const { return temp.racine() / "app" / "pont"; }

    static commun::json::Valeur json(std::string_view texte) { return *commun::json::analyser_valeur(texte); }

    banc_essai::ClientTube& client(std::size_t i = 0) {
        while (clients.size() <= i) clients.push_back(banc_essai::ClientTube::connecter("kavoria_core"));
        return *clients[i];
    }

    // One request line and its reply line, as text.
    std::string echange(std::string_view ligne, std::size_t i = 0) {
        auto reponse = client(i).requete(ligne);
        EXPECT_TRUE(reponse) << "pas de réponse à " << ligne << "\n" << sortie();
        return reponse.value_or("");
    }

    commun::json::Valeur requete(std::string_view ligne, std::size_t i = 0) {
        auto v = commun::json::analyser_valeur(echange(ligne, i));
        EXPECT_TRUE(v) << ligne;
        return v ? *v : commun::json::Valeur();
    }

    std::string sortie() const {
        std::string s;
        if (moteur) for (const auto& l : moteur->lignes_sortie()) s += l + "\n";
        return s;
    }

    // The engine's console reaches the test through a pipe of its own, behind the replies: a line
    // logged before a reply may still be on its way. This waits for it (up to 10 s).
    bool journal_contient(std::string_view morceau) const {
        return moteur->attendre_sortie(morceau, std::chrono::seconds(10));
    }
    // Any one of `morceaux` (up to 10 s). An EA that answers at once writes its history back either
    // before the strategy's watcher runs (read at start) or after (read on its notice): each has its line.
    bool journal_contient_l_un(std::initializer_list<std::string_view> morceaux) const {
        return attendre_que([&] {
            for (const auto morceau : morceaux)
                if (lignes_journal(morceau) > 0) return true;
            return false;
        });
    }
    // What has arrived so far (for lines that must not be there).
    std::size_t lignes_journal(std::string_view morceau) const {
        std::size_t n = 0;
        for (const auto& l : moteur->lignes_sortie()) n += l.find(morceau) != std::string::npos;
        return n;
    }

    static void ecrire(const std::filesystem::path& chemin, std::string_view texte) {
        std::filesystem::create_directories(chemin.parent_path());
        std::ofstream(chemin, std::ios::binary) << texte;
    }

    banc_essai::DossierTemporaire temp;
    std::unique_ptr<plateforme::ProcessusEnfant> moteur;
    std::vector<std::unique_ptr<banc_essai::ClientTube>> clients;
};

}  // namespace bout_en_bout
