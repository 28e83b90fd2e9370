// The child process facility, with this test program as the child: it plays the child's part when
// KAVOR_TEST_ENFANT is set in its environment, before any test runs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/processus_enfant.hpp"
#include "plateforme/tests/systeme/processus_test.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using commun::fichiers::chemin_utf8;
using commun::fichiers::texte_chemin;
using plateforme::ProcessusEnfant;

void ecrire(std::FILE* flux, const std::string& texte) { std::fwrite(texte.data(), 1, texte.size(), flux); }

// "echo": tells what it was given and ends with status 7; "attente": says it is ready and waits.
[[noreturn]] void jouer_l_enfant(const std::string& role) {
    if (role == "attente") {
        ecrire(stdout, "prêt\n");
        std::fflush(stdout);
        for (;;) std::this_thread::sleep_for(1h);
    }
    for (const auto& a : test_processus::arguments_recus()) ecrire(stdout, "arg:" + a + "\n");
    ecrire(stdout, "dossier:" + texte_chemin(fs::current_path()) + "\n");
    ecrire(stdout, "valeur:" + plateforme::variable_environnement("KAVOR_TEST_VALEUR").value_or("(absente)") + "\n");
    ecrire(stdout, "non transmise:" + plateforme::variable_environnement("KAVOR_TEST_NON_TRANSMISE").value_or("(absente)") + "\n");
    ecrire(stderr, "sur l'erreur\n");
    ecrire(stdout, "fin sans saut de ligne");
    std::exit(7);
}

const bool enfant = [] {
    if (auto role = plateforme::variable_environnement("KAVOR_TEST_ENFANT")) jouer_l_enfant(*role);
    return false;
}();

// The parent's environment without the variables of this test, plus `ajouts`.
std::vector<std::string> environnement(std::vector<std::string> ajouts) {
    std::vector<std::string> r;
    for (auto& e : plateforme::lister_environnement())
        if (!e.starts_with("KAVOR_TEST_")) r.push_back(std::move(e));
    r.insert(r.end(), ajouts.begin(), ajouts.end());
    return r;
}

bool attendre_fin(const ProcessusEnfant& p) {
    const auto limite = std::chrono::steady_clock::now() + 20s;
    while (p.en_vie()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(ProcessusEnfant, ArgumentsEnvironnementDossierEtSorties) {
    ASSERT_FALSE(enfant);
    banc_essai::DossierTemporaire tmp;
    const fs::path dossier = tmp.racine() / chemin_utf8("dossier_é");
    fs::create_directories(dossier);
    ASSERT_TRUE(plateforme::definir_variable_environnement("KAVOR_TEST_NON_TRANSMISE", "oui"));
    // Blanks, quotes and backslashes in every position the command-line rules treat apart.
    const std::vector<std::string> arguments{"simple", "deux mots", "", R"(un "guillemet")", R"(barre\)",
                                             R"(barres\\" puis guillemet)", R"(fin en barres\\)", R"(\\serveur\partage)",
                                             "tab\tulation", "été"};
    auto p = ProcessusEnfant::lancer(test_processus::programme_du_test(), arguments,
                                     environnement({"KAVOR_TEST_ENFANT=echo", "KAVOR_TEST_VALEUR=valeur é = égale"}),
                                     dossier);
    plateforme::retirer_variable_environnement("KAVOR_TEST_NON_TRANSMISE");
    ASSERT_TRUE(p) << p.error();
    ASSERT_TRUE(attendre_fin(**p));
    EXPECT_EQ((*p)->terminer(1s), 7);
    // The readers may still be on their way to the end of the streams.
    ASSERT_TRUE((*p)->attendre_sortie("fin sans saut de ligne", 20s)) << testing::PrintToString((*p)->lignes_sortie());
    for (int i = 0; i < 2000 && (*p)->lignes_erreur().empty(); ++i) std::this_thread::sleep_for(10ms);

    std::vector<std::string> attendues;
    for (const auto& a : arguments) attendues.push_back("arg:" + a);
    auto sortie = (*p)->lignes_sortie();
    ASSERT_EQ(sortie.size(), attendues.size() + 4) << testing::PrintToString(sortie);
    EXPECT_EQ(std::vector<std::string>(sortie.begin(), sortie.begin() + static_cast<long>(attendues.size())), attendues);
    const std::string prefixe = "dossier:";
    ASSERT_TRUE(sortie[attendues.size()].starts_with(prefixe));
    EXPECT_TRUE(fs::equivalent(chemin_utf8(sortie[attendues.size()].substr(prefixe.size())), dossier))
        << sortie[attendues.size()];
    EXPECT_EQ(std::vector<std::string>(sortie.end() - 3, sortie.end()),
              (std::vector<std::string>{"valeur:valeur é = égale", "non transmise:(absente)", "fin sans saut de ligne"}));
    EXPECT_EQ((*p)->lignes_erreur(), std::vector<std::string>{"sur l'erreur"});
}

TEST(ProcessusEnfant, TerminerUnProcessusQuiAttend) {
    // Named as the end-to-end tests name the programs: without the ".exe" they have on Windows.
    auto p = ProcessusEnfant::lancer(test_processus::programme_du_test().replace_extension(), {},
                                     environnement({"KAVOR_TEST_ENFANT=attente"}));
    ASSERT_TRUE(p) << p.error();
    ASSERT_TRUE((*p)->attendre_sortie("prêt", 20s));
    EXPECT_TRUE((*p)->en_vie());
    EXPECT_EQ((*p)->terminer(5s), 143);
    EXPECT_FALSE((*p)->en_vie());
    // Ended already: the same status again.
    EXPECT_EQ((*p)->terminer(5s), 143);
}

TEST(ProcessusEnfant, ProgrammeIntrouvable) {
    banc_essai::DossierTemporaire tmp;
    const fs::path absent = tmp.racine() / chemin_utf8("absent_é");
    auto p = ProcessusEnfant::lancer(absent, {}, {});
    ASSERT_FALSE(p);
    EXPECT_TRUE(p.error().starts_with("impossible de lancer " + texte_chemin(absent) + " : ")) << p.error();
}

}  // namespace
