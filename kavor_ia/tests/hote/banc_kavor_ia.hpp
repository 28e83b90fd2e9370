/*
 * Gives the end-to-end tests a fixture that runs the program as a child process and talks to it as
 * an interface would. A test calls demarrer, or lancer when the startup is itself under test,
 * connects a client, sends JSON lines through requete or tentative and compares the parsed replies
 * with attendue. The child gets its settings from the environment that lancer rebuilds, and coffre
 * opens the file it leaves on disk. The fake backend belongs to the fixture, so its scripted
 * replies and recorded requests survive a restart of the program within one test.
 */
#pragma once
// The bench of the end-to-end tests: the built kavor_ia started with a temporary HOME, APPDATA and
// XDG_RUNTIME_DIR, its backend URL at the fake account backend, driven over its pipe by clients.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "banc_essai/client_tube/client_tube.hpp"
#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/faux_backend_auth/faux_backend_auth.hpp"
#include "banc_essai/support/programme_construit.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "coffre_session/coffre.hpp"
#include "commun/json/valeur.hpp"
#include "empreinte_materielle/empreinte_materielle.hpp"
#include "plateforme/processus_enfant.hpp"

namespace banc_kavor_ia {

namespace fs = std::filesystem;
namespace j = commun::json;
using banc_essai::ReponseScriptee;
using namespace std::chrono_literals;

// Tests also read this output by position: the session line is at index 6, so a line added above
// it shifts their indexes. The ready line is kept apart because a second instance does not get
// that far.
inline std::vector<std::string> banniere_et_rapport(const std::string& url, const std::string& session) {
    return {"╔══════════════════════════════════════════╗",
            "║     KAVOR IA — Assistant vocal Kavor     ║",
            "╚══════════════════════════════════════════╝",
            "📍 Supabase URL : " + url,
            "🔑 Supabase Key : Configurée (sécurisée)",
            "🛡️  Empreinte Matérielle (HWID) : calculée pour ce poste (jamais affichée)",
            session,
            "✅ Tous les modules de sécurité sont armés.",
            R"(📡 Démarrage du canal mémoire IPC Kavor IA sur : \\.\pipe\kavoria_ia)"};
}
inline const std::string sans_session = "🔒 Aucune session active mémorisée. Connexion requise.";
inline const std::string pret = R"(🟢 Canal IPC Named Pipe Windows (\\.\pipe\kavoria_ia) prêt.)";

class KavorIa : public ::testing::Test {
protected:
    void SetUp() override { dossier_.appliquer_environnement(); }

    // `variables`: "NOM=valeur" entries given to the program in place of the bench's own.
    std::unique_ptr<plateforme::ProcessusEnfant> lancer(const std::string& url,
                                                        const std::vector<std::string>& variables = {}) {
        auto env = dossier_.environnement_enfant();
        // Old entries go before new ones are added, since a name present twice leaves it unclear
        // which value the child sees. KAVOR_CLE_SESSION is removed without a default, so the
        // program uses the default key material that coffre needs to read the vault.
        std::erase_if(env, [&variables](const std::string& e) {
            for (const char* nom : {"SUPABASE_URL=", "SUPABASE_ANON_KEY=", "GEMINI_API_KEYS=", "GEMINI_API_KEY=",
                                    "KAVOR_CLE_SESSION=", "NO_COLOR="}) {
                if (e.starts_with(nom)) return true;
            }
            for (const auto& v : variables) {
                // The prefix includes the equals sign, so "APPDATA=" does not match a longer name.
                // Each entry of `variables` must contain one: without it, npos + 1 is 0 and the
                // empty prefix matches the whole environment.
                if (e.starts_with(v.substr(0, v.find('=') + 1))) return true;
            }
            return false;
        });
        env.insert(env.end(), variables.begin(), variables.end());
        // Added only for names the caller did not give. The empty GEMINI_API_KEYS is deliberate:
        // set but empty, it wins over a key that a .env file could supply. NO_COLOR keeps the
        // output comparable as plain text.
        for (std::string defaut : {"SUPABASE_URL=" + url, std::string("SUPABASE_ANON_KEY=cle-anon-e2e"),
                                   std::string("GEMINI_API_KEYS="), std::string("NO_COLOR=1")}) {
            const bool donnee = std::any_of(variables.begin(), variables.end(), [&defaut](const std::string& v) {
                return v.substr(0, v.find('=') + 1) == defaut.substr(0, defaut.find('=') + 1);
            });
            if (!donnee) env.push_back(std::move(defaut));
        }
        auto p = plateforme::ProcessusEnfant::lancer(
            banc_essai::programme_construit(commun::fichiers::chemin_utf8(KAVOR_BIN_DIR), "kavor_ia"), {}, env);
        // Not fatal, because a fatal assertion cannot be used in a function that returns a value;
        // the caller has to check for null.
        EXPECT_TRUE(p) << p.error();
        return p ? std::move(*p) : nullptr;
    }
    // Waits for the end of the ready line, after which a client can connect. The pointer is
    // returned even when the wait fails, with the failure already recorded.
    std::unique_ptr<plateforme::ProcessusEnfant> demarrer(const std::vector<std::string>& variables = {}) {
        auto p = lancer(backend_.url(), variables);
        EXPECT_TRUE(p && p->attendre_sortie("prêt.", 20s)) << (p ? "" : "non lancé");
        return p;
    }

    static j::Valeur requete(banc_essai::ClientTube& client, std::string_view ligne) {
        auto texte = client.requete(ligne, 20s);
        if (!texte) {
            ADD_FAILURE() << "pas de réponse à " << ligne;
            return nullptr;
        }
        auto valeur = j::analyser_valeur(*texte);
        EXPECT_TRUE(valeur) << *texte;
        return valeur ? *valeur : j::Valeur(nullptr);
    }
    // A sign-in attempt; retried while the limiter refuses an attempt that follows the previous one
    // by less than 800 ms.
    static j::Valeur tentative(banc_essai::ClientTube& client, std::string_view ligne) {
        // At most 100 pauses of 50 ms, 5 s in all, well past the 800 ms. Only the exact one-second
        // message is retried; a longer lock goes back to the caller as a reply.
        for (int i = 0; i < 100; ++i) {
            auto r = requete(client, ligne);
            if (r["message"] != "Trop de tentatives. Veuillez patienter 1s.") return r;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "toujours refusé";
        return nullptr;
    }

    // The payload key is present even when null, because replies are compared as whole objects.
    static j::Valeur attendue(bool succes, std::string_view action, std::string_view message,
                              j::Valeur payload = nullptr) {
        j::Valeur v = j::Valeur::object();
        v["succes"] = succes;
        v["action"] = action;
        v["message"] = message;
        v["payload"] = std::move(payload);
        return v;
    }

    // Only observes the process: the caller still calls terminer to collect the exit status.
    static bool attendre_fin(const plateforme::ProcessusEnfant& p, std::chrono::milliseconds delai) {
        const auto limite = std::chrono::steady_clock::now() + delai;
        while (p.en_vie()) {
            if (std::chrono::steady_clock::now() > limite) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    fs::path chemin_coffre() const { return dossier_.roaming() / "KAVOR" / ".kavor_session.vault"; }
    // The vault as the program wrote it, read with the same key material and machine hash.
    std::optional<coffre_session::SessionUtilisateur> coffre() const { return coffre(chemin_coffre()); }
    // Each call opens the file anew, so it sees what the running program has just written; the
    // memory console keeps the vault's messages out of the test output.
    static std::optional<coffre_session::SessionUtilisateur> coffre(const fs::path& chemin) {
        console::ConsoleMemoire console;
        coffre_session::CoffreSession c(chemin, std::string(coffre_session::materiel_cle_session_par_defaut),
                                        &empreinte_materielle::hash_empreinte_materielle, console);
        return c.charger_session();
    }

    banc_essai::DossierTemporaire dossier_;
    banc_essai::FauxBackendAuth backend_;
};

}  // namespace banc_kavor_ia
