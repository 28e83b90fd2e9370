/*
 * Builds small folder trees in a temporary directory and checks how compiled EAs (.ex5) are
 * matched to a strategy, gathered from a source folder, copied into a MetaTrader terminal and
 * found again there. The name rule and the per-kind tables come first, with no disk involved. The
 * fixture tests then write files under `pont()` and `base()`, call the search or the installer,
 * and compare the result, the folders left on disk and the log lines. What a test leaves out of
 * the tree matters as much as what it writes, since several failures depend on a missing folder.
 * Messages are compared as exact text, so rewording one breaks its test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "bridge/dossiers_echange.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/capture_journal.hpp"
#include "verificateur_de_ea/verification_ex5.hpp"

namespace {

namespace fs = std::filesystem;
using type_strategie::StrategyKind;
using namespace verificateur_de_ea;

// Parents are made first because a file stream creates no folders. The unnamed stream closes at
// the end of its statement, so the bytes are on disk before the code under test lists or copies
// the file.
void ecrire(const fs::path& chemin, std::string_view contenu = "ex5") {
    fs::create_directories(chemin.parent_path());
    std::ofstream(chemin, std::ios::binary) << contenu;
}

// Keeps order and duplicates: two files of the same name in different folders give two entries.
std::vector<std::string> noms(const std::vector<fs::path>& chemins) {
    std::vector<std::string> n;
    for (const auto& c : chemins) n.push_back(::commun::fichiers::texte_chemin(c.filename()));
    return n;
}

TEST(NomEaCorrespond, RegleParStrategie) {
    struct Cas {
        const char* nom;
        std::vector<StrategyKind> accepte;
    };
    // An empty list means that every kind must refuse the name. KAVOR_Sniper.ex5 belongs to a kind
    // while Gold_Sniper.ex5 belongs to none, so the strategy's word alone is not enough.
    const Cas cas[] = {
        {"KAVOR_Sniper.ex5", {StrategyKind::GoldSniper}},
        // The smart grid's own EA: "indice" belongs to its rule.
        {"KAVOR_Indice.ex5", {StrategyKind::SmartGrid}},
        {"KAVOR_SmartGrid.ex5", {StrategyKind::SmartGrid}},
        {"SMC_Blitz_Scalper.ex5", {StrategyKind::RizOrodiVudered}},
        {"KAVOR_Scalper.ex5", {StrategyKind::KavorScalper}},
        {"KAVOR_Step.ex5", {StrategyKind::KavorStep}},
        {"Gold_Sniper.ex5", {}},
        {"Step_Index.ex5", {}},
    };
    for (const auto& [nom, accepte] : cas) {
        // Each name is tried against every kind, so a rule that becomes too wide fails as surely
        // as one too narrow. SMC_Blitz_Scalper.ex5, for instance, must be refused for KavorScalper
        // although it holds "Scalper".
        for (StrategyKind kind : type_strategie::toutes_les_strategies) {
            const bool attendu = std::find(accepte.begin(), accepte.end(), kind) != accepte.end();
            EXPECT_EQ(nom_ea_correspond(kind, nom), attendu) << nom << " / " << kind;
        }
    }
}

TEST(Tables, NomsEtIndices) {
    EXPECT_EQ(nom_affichage_ea(StrategyKind::RizOrodiVudered), "RER Evazi Doradur");
    EXPECT_EQ(nom_affichage_ea(std::nullopt), "KAVOR");
    EXPECT_EQ(indice_compilation(StrategyKind::SmartGrid),
              "Compilez KAVOR_Indice.mq5 dans /pont/Pont_Smart_Grid/ (F7 dans MetaEditor).");
    EXPECT_EQ(indice_compilation(std::nullopt), "Compilez vos EA (.mq5) dans MetaEditor (F7) d'abord.");
    // The source folder's name follows neither the display name checked above nor the exchange
    // folder, which is RIZOrodiVudered for this same kind.
    EXPECT_EQ(dossier_pont(StrategyKind::RizOrodiVudered), "Pont_SMC_Blitz_Scalper");
}

// The helpers only compose paths and create nothing. Each test gets its own fixture object, so a
// folder exists only if the test or the code it calls made it.
class Installation : public testing::Test {
protected:
    fs::path pont() const { return temp_.racine() / "pont"; }
    fs::path base() const { return temp_.roaming(); }
    fs::path terminal(const char* id) const { return base() / "MetaQuotes" / "Terminal" / id; }
    // Tests that install into an empty terminal create only its Experts folder, leaving this last
    // level for the installer to make.
    fs::path advisors(const char* id) const { return terminal(id) / "MQL5" / "Experts" / "Advisors"; }
    banc_essai::DossierTemporaire temp_;
};

TEST_F(Installation, FichiersEaEtParcoursSansSuivreLesLiens) {
    // The extension is compared without regard to case. The next entries must all be left out:
    // ".ex5" is a bare name with no extension for std::filesystem, ".bak" is the real extension of
    // the third, and a folder is not a file whatever its name.
    ecrire(pont() / "a.EX5");
    ecrire(pont() / ".ex5");
    ecrire(pont() / "b.ex5.bak");
    ecrire(pont() / "c.mq5");
    fs::create_directories(pont() / "dossier.ex5");
    ecrire(pont() / "sous" / "d.ex5");
    // A link back to an ancestor: the walk must neither loop nor list a file twice.
    std::error_code lien;
    fs::create_directory_symlink(pont(), pont() / "sous" / "boucle", lien);
    // Following this second link would list d.ex5 twice. It is tried only if the first link
    // succeeded, so `lien` keeps the first failure for the check below.
    if (!lien) fs::create_directory_symlink(pont() / "sous", pont() / "raccourci", lien);
    // mingw's C++ library makes no links on Windows (ENOSYS): there the walk is checked without them.
    if (lien) ASSERT_EQ(lien, std::errc::function_not_supported) << lien.message();
    auto trouves = noms(scanner_ex5_recursif(pont()));
    // Directory order is unspecified, hence the sort before comparing.
    std::sort(trouves.begin(), trouves.end());
    EXPECT_EQ(trouves, (std::vector<std::string>{"a.EX5", "d.ex5"}));
    EXPECT_TRUE(scanner_ex5_recursif(temp_.racine() / "absent").empty());
}

TEST_F(Installation, ChoixDesFichiersParStrategie) {
    ecrire(pont() / "Pont_Kavor_Scalper" / "KAVOR_Scalper.ex5");
    ecrire(pont() / "Pont_Gold_Sniper" / "KAVOR_Sniper.ex5");
    ecrire(pont() / "divers" / "KAVOR_Indice.ex5");
    EXPECT_EQ(noms(trouver_fichiers_ex5(pont(), StrategyKind::KavorScalper)),
              (std::vector<std::string>{"KAVOR_Scalper.ex5"}));
    // No Pont_Smart_Grid folder: the name rule finds its EA elsewhere in `pont`.
    EXPECT_EQ(noms(trouver_fichiers_ex5(pont(), StrategyKind::SmartGrid)), (std::vector<std::string>{"KAVOR_Indice.ex5"}));
    // Nothing of the step kind: nothing at all, never the other strategies' EAs.
    EXPECT_TRUE(trouver_fichiers_ex5(pont(), StrategyKind::KavorStep).empty());
    // Without a kind, all three files come back from their three folders; only the count is
    // compared.
    EXPECT_EQ(trouver_fichiers_ex5(pont(), std::nullopt).size(), 3u);
}

TEST_F(Installation, DepuisUnPontVersUnTerminalPuisRetrouve) {
    // Three different contents under one file name let the end of the test tell which copy
    // remains.
    ecrire(pont() / "Pont_SMC_Blitz_Scalper" / "v1" / "SMC_Blitz_Scalper.ex5", "ancien");
    ecrire(pont() / "Pont_SMC_Blitz_Scalper" / "v2" / "SMC_Blitz_Scalper.ex5", "nouveau");
    fs::create_directories(terminal("0123456789ABCDEF0123456789ABCDEF") / "MQL5" / "Experts");
    ecrire(advisors("0123456789ABCDEF0123456789ABCDEF") / "SMC_Blitz_Scalper.ex5", "plus ancien");
    fs::create_directories(terminal("Common") / "Files");
    // The older copy already counts as installed: the search looks at names, not at content or
    // age.
    EXPECT_TRUE(trouver_ea_installe(StrategyKind::RizOrodiVudered, base()));

    commun::journal::CaptureJournal capture;
    const auto resultat = installer_pont_mt5(pont(), StrategyKind::RizOrodiVudered, base());
    ASSERT_TRUE(resultat) << resultat.error().message;
    const fs::path cible = advisors("0123456789ABCDEF0123456789ABCDEF");
    // The name appears once although both v1 and v2 are copied.
    EXPECT_EQ(resultat->installed_files, "SMC_Blitz_Scalper.ex5");
    EXPECT_EQ(resultat->target_path, ::commun::fichiers::texte_chemin(cible));
    EXPECT_EQ(resultat->message, "Pont MT5 [SMC_Blitz_Scalper.ex5] (RER Evazi Doradur) installé avec succès dans " +
                                     ::commun::fichiers::texte_chemin(cible));
    EXPECT_TRUE(resultat->success);
    EXPECT_TRUE(fs::is_directory(bridge::racine_echange(base()) / "RIZOrodiVudered"));
    EXPECT_TRUE(capture.contient("INFO kavor_trading::verificateur_de_ea::verification_ex5: 📁 Dossier KavorTrading créé dans : " +
                                 ::commun::fichiers::texte_chemin(bridge::racine_echange(base()))));
    EXPECT_TRUE(capture.contient("📁 Dossier stratégie créé : " +
                                 ::commun::fichiers::texte_chemin(bridge::racine_echange(base()) / "RIZOrodiVudered")));
    EXPECT_TRUE(capture.contient("✅ EA copié : SMC_Blitz_Scalper.ex5 → " +
                                 ::commun::fichiers::texte_chemin(cible / "SMC_Blitz_Scalper.ex5")));

    const auto trouve = trouver_ea_installe(StrategyKind::RizOrodiVudered, base());
    ASSERT_TRUE(trouve);
    EXPECT_EQ(*trouve, cible / "SMC_Blitz_Scalper.ex5");
    // Both copies ran, the later replacing the earlier: of the two sub-folders the one listed last
    // is walked first, so the first listed gives the final content.
    const fs::path premier = fs::directory_iterator(pont() / "Pont_SMC_Blitz_Scalper")->path();
    std::string contenu;
    std::ifstream(*trouve) >> contenu;  // closed at once: Windows renames nothing over an open file
    // If v1 is listed first, v2 is copied first and v1 then overwrites it, leaving "ancien"; the
    // reverse listing leaves "nouveau".
    EXPECT_EQ(contenu, premier.filename() == "v1" ? "ancien" : "nouveau");
    // Without a kind only names holding "kavor" count.
    EXPECT_FALSE(trouver_ea_installe(std::nullopt, base()));
    EXPECT_FALSE(trouver_ea_installe(StrategyKind::KavorScalper, base()));

    // A second installation finds the exchange folders in place and logs no creation.
    capture.vider();
    ASSERT_TRUE(installer_pont_mt5(pont(), StrategyKind::RizOrodiVudered, base()));
    // This fragment is common to both folder-creation lines but absent from "EA copié", which may
    // appear again. The capture had to be emptied first, or the first installation's lines would
    // match.
    EXPECT_FALSE(capture.contient("créé"));
}

TEST_F(Installation, SeulLePremierTerminalRecoitEtUnEaHorsAdvisorsEstTrouve) {
    ecrire(pont() / "KAVOR_Step.ex5");
    ecrire(pont() / "KAVOR_Sniper.ex5");
    fs::create_directories(terminal("A") / "MQL5" / "Experts");
    fs::create_directories(terminal("B") / "MQL5" / "Experts");
    fs::create_directories(terminal("Common") / "Files");
    const auto resultat = installer_pont_mt5(pont(), std::nullopt, base());
    ASSERT_TRUE(resultat) << resultat.error().message;
    const fs::path premier = fs::directory_iterator(base() / "MetaQuotes" / "Terminal")->path();
    EXPECT_TRUE(resultat->target_path.starts_with(::commun::fichiers::texte_chemin(premier))) << resultat->target_path;
    EXPECT_NE(resultat->message.find("(KAVOR)"), std::string::npos);
    int recus = 0;
    // The Advisors folder stands as proof of delivery, since neither terminal had one before the
    // call.
    for (const char* id : {"A", "B"}) recus += fs::exists(advisors(id)) ? 1 : 0;
    EXPECT_EQ(recus, 1);
    // No kind: no kind folder is created.
    EXPECT_TRUE(fs::is_empty(bridge::racine_echange(base())));

    // With both Advisors folders removed below, this is the only step EA left in a terminal, so
    // the result cannot be the copy just installed. Its lower case and "_v2" suffix must still
    // match.
    ecrire(terminal("B") / "MQL5" / "Experts" / "Perso" / "kavor_step_v2.ex5");
    fs::remove_all(advisors("A"));
    fs::remove_all(advisors("B"));
    const auto trouve = trouver_ea_installe(StrategyKind::KavorStep, base());
    ASSERT_TRUE(trouve);
    EXPECT_EQ(trouve->filename(), "kavor_step_v2.ex5");
}

// Each stage supplies what the previous one lacked, so the errors appear in the order the
// installer meets them: source file, AppData, terminal folder, then a terminal able to receive the
// copy.
TEST_F(Installation, Echecs) {
    const auto sans_fichier = installer_pont_mt5(pont(), StrategyKind::KavorStep, base());
    ASSERT_FALSE(sans_fichier);
    EXPECT_EQ(sans_fichier.error().message,
              "Aucun fichier .ex5 trouvé dans " + ::commun::fichiers::texte_chemin(pont()) +
                  ". Compilez KAVOR_Step.mq5 dans /pont/Pont_Kavor_Step/ (F7 dans MetaEditor).");
    // Other strategies' EAs are never installed in place of the one asked for.
    ecrire(pont() / "Pont_Gold_Sniper" / "KAVOR_Sniper.ex5");
    EXPECT_EQ(installer_pont_mt5(pont(), StrategyKind::KavorStep, base()).error().message, sans_fichier.error().message);
    // A missing source file is reported before anything is created under `base()`.
    EXPECT_FALSE(fs::exists(base() / "MetaQuotes"));

    ecrire(pont() / "Pont_Kavor_Step" / "KAVOR_Step.ex5");
    EXPECT_EQ(installer_pont_mt5(pont(), StrategyKind::KavorStep, std::nullopt).error().message,
              "Dossier AppData introuvable");
    EXPECT_EQ(installer_pont_mt5(pont(), StrategyKind::KavorStep, base()).error().message,
              "MetaTrader 5 non installé ou introuvable dans : " +
                  ::commun::fichiers::texte_chemin(base() / "MetaQuotes" / "Terminal"));

    // MetaTrader present, no terminal with MQL5/Experts: the exchange folders are made, nothing copied.
    fs::create_directories(base() / "MetaQuotes" / "Terminal" / "Common" / "Files");
    EXPECT_EQ(installer_pont_mt5(pont(), StrategyKind::KavorStep, base()).error().message,
              "Impossible de copier les fichiers vers le répertoire MT5.");
    // The exchange folder is made before the copy and stays in place when the copy fails.
    EXPECT_TRUE(fs::is_directory(bridge::racine_echange(base()) / "KavorStep"));
}

TEST_F(Installation, RacineDEchangeImpossibleACreer) {
    // A source file is needed here, otherwise the call would stop at the missing .ex5 error.
    ecrire(pont() / "KAVOR_Step.ex5");
    // `Files` is a plain file: nothing can be made below it.
    ecrire(base() / "MetaQuotes" / "Terminal" / "Common" / "Files");
    const auto resultat = installer_pont_mt5(pont(), std::nullopt, base());
    ASSERT_FALSE(resultat);
    EXPECT_EQ(resultat.error().message, "Impossible de créer le dossier KavorTrading dans " +
                                            ::commun::fichiers::texte_chemin(bridge::racine_echange(base())));
    // The underlying error travels with the message instead of being lost in it.
    EXPECT_TRUE(resultat.error().cause);
    EXPECT_TRUE(erreur_creation_dossier_trading({}, "/x").has_value());
}

}  // namespace
