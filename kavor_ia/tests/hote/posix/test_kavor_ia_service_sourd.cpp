// End to end, a live voice service that stops reading after the setup (a stalled network: the
// program's writes to it block without error): the built kavor_ia, pointed at the fake service on
// loopback, its speaker on ALSA's null device (POSIX only).

#include <atomic>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "banc_essai/faux_service_vocal/faux_service_vocal.hpp"
#include "kavor_ia/tests/hote/banc_kavor_ia.hpp"

namespace {

using namespace banc_kavor_ia;

class ServiceVocalSourd : public KavorIa {
protected:
    void SetUp() override {
        KavorIa::SetUp();
        auto service = banc_essai::FauxServiceVocal::demarrer();
        ASSERT_TRUE(service) << service.error();
        faux_ = std::move(*service);
        std::ofstream(dossier_.home() / ".asoundrc") << "pcm.!default { type null }\nctl.!default { type hw card 0 }\n";
    }

    std::unique_ptr<plateforme::ProcessusEnfant> demarrer_vers_le_faux_service() {
        return demarrer({"GEMINI_API_KEYS=CLE-E2E", "KAVOR_LIVE_ADRESSE=localhost:" + faux_->port(),
                         "KAVOR_LIVE_AUTORITES=" + faux_->autorite_pem()});
    }

    // Reads lines (voice events among them) up to the first one that `critere` accepts.
    static j::Valeur ligne_ou(banc_essai::ClientTube& client, const std::function<bool(const j::Valeur&)>& critere,
                              std::chrono::milliseconds delai = 20s) {
        const auto limite = std::chrono::steady_clock::now() + delai;
        while (std::chrono::steady_clock::now() < limite) {
            const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
            auto texte = client.lire_ligne(reste);
            if (!texte) break;
            auto valeur = j::analyser_valeur(*texte);
            if (valeur && critere(*valeur)) return *valeur;
        }
        return nullptr;
    }
    static j::Valeur reponse_a(banc_essai::ClientTube& client, std::string_view action, std::chrono::milliseconds delai = 20s) {
        return ligne_ou(client, [action](const j::Valeur& v) { return v["action"] == action; }, delai);
    }
    static bool statut(banc_essai::ClientTube& client, std::string_view texte) {
        return !ligne_ou(client, [texte](const j::Valeur& v) {
                    return v["action"] == "EVENEMENT_VOCAL" && v["payload"]["type"] == "Statut" &&
                           v["payload"]["donnees"] == texte;
                }).is_null();
    }

    // A session whose service stops reading after its setup, then fed big chunks until the program
    // reports its microphone channel full (the session task stuck in a write to the service). The
    // chunks go from a thread of their own: a program that stops reading its pipe cannot hold the test.
    void session_saturee(banc_essai::ClientTube& client, const plateforme::ProcessusEnfant& p) {
        banc_essai::ScenarioConnexion sourd;
        sourd.lire_apres_setup = false;
        sourd.tampon_reception = 16 * 1024;
        faux_->ajouter_scenario(sourd);
        client.envoyer("{\"type\":\"DEMARRER_SESSION_VOCALE\"}\n");
        ASSERT_EQ(reponse_a(client, "DEMARRER_SESSION_VOCALE")["succes"], true);
        ASSERT_TRUE(statut(client, "Prête à l'écoute"));

        const std::string ligne = R"({"type":"ENVOYER_AUDIO_VOCAL","audio_base64":")" + std::string(64 * 1024, 'A') + "\"}\n";
        const std::size_t saturations = compter_saturations(p);
        std::atomic<bool> assez{false};
        auto envoi = std::async(std::launch::async, [&client, &ligne, &assez] {
            try {
                for (int i = 0; i < 2000 && !assez; ++i) client.envoyer(ligne);
                return true;
            } catch (const std::runtime_error&) {
                return false;
            }
        });
        const auto limite = std::chrono::steady_clock::now() + 30s;
        while (compter_saturations(p) == saturations && std::chrono::steady_clock::now() < limite) {
            std::this_thread::sleep_for(20ms);
        }
        assez = true;
        const bool envoyes = envoi.wait_for(30s) == std::future_status::ready;
        if (!envoyes) client.fermer();  // ends the pending write
        ASSERT_TRUE(envoyes && envoi.get()) << "le programme ne lit plus son tube";
        ASSERT_GT(compter_saturations(p), saturations) << testing::PrintToString(p.lignes_erreur());
    }

    // The stop and the disconnection took effect by themselves, not because a blocked write ran out
    // of time (which frees everything too, later).
    static void sans_envoi_bloque(const plateforme::ProcessusEnfant& p) {
        for (const auto& l : p.lignes_erreur()) EXPECT_EQ(l.find("Envoi bloqué"), std::string::npos) << l;
    }

    static std::size_t compter_saturations(const plateforme::ProcessusEnfant& p) {
        const auto erreurs = p.lignes_erreur();
        return static_cast<std::size_t>(std::count_if(erreurs.begin(), erreurs.end(), [](const std::string& l) {
            return l.starts_with("⚠️ [Micro Utilisateur] Canal micro saturé");
        }));
    }

    std::unique_ptr<banc_essai::FauxServiceVocal> faux_;
};

TEST_F(ServiceVocalSourd, ArretRepondEtDeconnexionLibereLaConnexionAuService) {
    auto p = demarrer_vers_le_faux_service();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->attendre_sortie("🧪 Service vocal Gemini Live remplacé par localhost:" + faux_->port(), 1s));

    auto client = banc_essai::ClientTube::connecter("kavoria_ia");
    session_saturee(*client, *p);
    client->envoyer("{\"type\":\"ARRETER_SESSION_VOCALE\"}\n");
    EXPECT_EQ(reponse_a(*client, "ARRETER_SESSION_VOCALE", 5s),
              attendue(true, "ARRETER_SESSION_VOCALE", "Session vocale arrêtée."));
    EXPECT_TRUE(faux_->attendre_fin_connexion(0, 10s));

    // A second session, left by an interface that disconnects.
    session_saturee(*client, *p);
    client->fermer();
    EXPECT_TRUE(faux_->attendre_fin_connexion(1, 10s));
    EXPECT_EQ(faux_->poignees().size(), 2u);
    sans_envoi_bloque(*p);

    // The program still serves.
    auto autre = banc_essai::ClientTube::connecter("kavoria_ia");
    EXPECT_EQ(requete(*autre, R"({"type":"ARRETER_SESSION_VOCALE"})"),
              attendue(true, "ARRETER_SESSION_VOCALE", "Session vocale arrêtée."));
}

}  // namespace
