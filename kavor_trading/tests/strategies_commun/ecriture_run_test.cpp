// Run-guarded command writing: no order of an ended run reaches the EA, and a pending CLOSE_ALL is
// never replaced before the EA has taken it.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/support/executer_coroutine.hpp"
#include "strategies/commun/ecriture_run.hpp"
#include "strategies/commun/lecture_ea.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using strategies::commun::IssueEcriture;

const bridge::NomsFichierCommande noms{"kavorscalpercommand.json", "kavorscalpercommand.tmp"};

std::string contenu(const fs::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct EtatRun {
    bool demarre;
    std::uint64_t generation_etat;
    std::uint64_t generation_run;
    bool ecrit;
};

class EcritureRun : public testing::TestWithParam<EtatRun> {};

TEST_P(EcritureRun, WritesOnlyWhileTheRunIsCurrent) {
    const auto cas = GetParam();
    banc_essai::DossierTemporaire temp;
    etat_moteur::EngineState etat;
    etat.engine_running = cas.demarre;
    etat.generation = cas.generation_etat;
    const etat_moteur::Execution execution{etat_moteur::partager_etat(etat), cas.generation_run};
    int construits = 0;
    const auto issue = strategies::commun::ecrire_commande_du_run(execution, temp.racine(), noms, [&] {
        ++construits;
        return std::string(R"({"action":"BUY"})");
    });
    ASSERT_TRUE(issue) << issue.error();
    EXPECT_EQ(*issue, cas.ecrit ? IssueEcriture::ecrite : IssueEcriture::abandonnee);
    EXPECT_EQ(fs::exists(temp.racine() / noms.json), cas.ecrit);
    EXPECT_EQ(construits, cas.ecrit ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cas, EcritureRun,
                         testing::Values(EtatRun{true, 3, 3, true},     // the current run
                                         EtatRun{false, 3, 3, false},   // after STOP
                                         EtatRun{true, 4, 3, false}));  // after STOP then START

TEST(EcritureRun, WaitsForAPendingCloseAllToBeTakenBeforeReplacingIt) {
    banc_essai::DossierTemporaire temp;
    etat_moteur::EngineState etat;
    etat.engine_running = true;
    const etat_moteur::Execution execution{etat_moteur::partager_etat(etat), 0};
    const auto fichier = temp.racine() / noms.json;
    ASSERT_TRUE(strategies::commun::ecrire_commande_exempte(temp.racine(), noms, R"({"action":"CLOSE_ALL"})", true));

    auto ecriture = std::async(std::launch::async, [&] {
        return strategies::commun::ecrire_commande_du_run(execution, temp.racine(), noms,
                                                          [] { return std::string(R"({"action":"EXPORT_HISTORY"})"); });
    });
    EXPECT_EQ(ecriture.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(contenu(fichier), R"({"action":"CLOSE_ALL"})");
    fs::remove(fichier);  // the EA takes it
    ASSERT_EQ(ecriture.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(ecriture.get().value(), IssueEcriture::ecrite);
    EXPECT_EQ(contenu(fichier), R"({"action":"EXPORT_HISTORY"})");
}

TEST(EcritureRun, ACloseAllIsNeverHeldBackByAnother) {
    banc_essai::DossierTemporaire temp;
    ASSERT_TRUE(strategies::commun::ecrire_commande_exempte(temp.racine(), noms, R"({"action":"CLOSE_ALL"})", true));
    auto ecriture = std::async(std::launch::async, [&] {
        return strategies::commun::ecrire_commande_exempte(temp.racine(), noms, R"({"action":"CLOSE_ALL","n":2})", true);
    });
    ASSERT_EQ(ecriture.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(ecriture.get());
}

struct CasTexte {
    const char* nom;
    std::string octets;
    std::optional<std::string> texte;
};

void PrintTo(const CasTexte& cas, std::ostream* flux) { *flux << cas.nom; }

class LectureEa : public testing::TestWithParam<CasTexte> {};

TEST_P(LectureEa, StrictDecodingOfEaFiles) {
    banc_essai::DossierTemporaire temp;
    const auto chemin = temp.racine() / "Kavor_scalper_status.json";
    std::ofstream(chemin, std::ios::binary) << GetParam().octets;
    const auto texte = strategies::commun::lire_texte_ea(chemin);
    ASSERT_EQ(texte.has_value(), GetParam().texte.has_value());
    if (texte) {
        EXPECT_EQ(*texte, *GetParam().texte);
    }
}

const std::string bom16("\xFF\xFE", 2);
const std::string nul(1, '\0');

INSTANTIATE_TEST_SUITE_P(
    Cas, LectureEa,
    testing::Values(CasTexte{"utf8", R"({"bid":1.5})", R"({"bid":1.5})"},
                    CasTexte{"utf16_octet_impair_ignore", bom16 + "{" + nul + "}" + nul + "x", "{}"},
                    CasTexte{"utf8_terminaison_nulle", "{}" + nul + nul + nul, "{}"},
                    CasTexte{"utf16_terminaison_nulle", bom16 + "{" + nul + "}" + nul + nul + nul + "\n" + nul, "{}"},
                    CasTexte{"blanc_final_sans_nul_garde", "{} \n", "{} \n"},
                    CasTexte{"nul_interieur_garde", "{" + nul + "}", "{" + nul + "}"},
                    CasTexte{"marque_utf8_gardee", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
                    CasTexte{"utf16_grand_boutien", "\xFE\xFF" + nul + "{", std::nullopt},
                    CasTexte{"utf8_invalide", "{\"a\":\"\x80\"}", std::nullopt}),
    [](const auto& cas) { return std::string(cas.param.nom); });

TEST(LectureEa, AMissingFileIsAnError) {
    banc_essai::DossierTemporaire temp;
    EXPECT_FALSE(strategies::commun::lire_texte_ea(temp.racine() / "absent.json"));
}

}  // namespace
