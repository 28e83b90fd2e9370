// The settings file: where it is, what it holds, how damaged files load, save errors, the key setting,
// and saves and loads running at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../config/enregistrements_essai.hpp"
#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/crypto/hexa.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/json/json.hpp"
#include "config/config.hpp"
#include "plateforme/doubles/environnement_fictif.hpp"
#include "sauvegarde_parametre/secure.hpp"
#include "plateforme/dossiers_connus.hpp"

namespace fs = std::filesystem;
namespace sp = sauvegarde_parametre;

namespace {

// Exactly 24 printable ASCII characters, the one length the key setting accepts, so the tests that
// use it run with a known key and can work out the file's bytes themselves.
constexpr const char* cle_essai = "0123456789abcdefABCDEF!?";

// Binary mode keeps line ends as they are on disk, so contents can be compared byte for byte. A
// file that cannot be opened reads as an empty string.
std::string lire(const fs::path& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The parent folders come first because a stream does not create them. Earlier content is
// replaced, and the temporary stream closes the file at the end of the statement, so a load on the
// next line sees all of it.
void ecrire(const fs::path& chemin, std::string_view contenu) {
    fs::create_directories(chemin.parent_path());
    std::ofstream(chemin, std::ios::binary) << contenu;
}

// The file's content for a text, computed here byte by byte: text XOR key, lower-case hexadecimal.
std::string chiffrer(std::string_view texte, std::string_view cle) {
    // The key repeats over the text through i % cle.size(). With cle_essai, a text starting with
    // '{' (0x7B) meets '0' (0x30) and gives 0x4B, written "4b".
    std::string octets(texte);
    for (std::size_t i = 0; i < octets.size(); ++i) octets[i] = static_cast<char>(octets[i] ^ cle[i % cle.size()]);
    return commun::crypto::hexa_minuscules(commun::crypto::vue_octets(octets));
}

// XOR with the same key a second time gives the text back. Content that is not hexadecimal records
// a test failure and returns an empty text, since the loop checks octets before reading it.
std::string dechiffrer(std::string_view contenu, std::string_view cle) {
    auto octets = commun::crypto::decoder_hexa(contenu);
    EXPECT_TRUE(octets.has_value());
    std::string texte;
    for (std::size_t i = 0; octets && i < octets->size(); ++i) texte.push_back(static_cast<char>((*octets)[i] ^ cle[i % cle.size()]));
    return texte;
}

// A record with every strategy section filled in, so a section lost on the way to disk or back
// makes the comparison fail. The accented letter in the strategy name sends bytes above 0x7F
// through the cipher.
AppConfig config_non_defaut() {
    AppConfig c;
    c.active_strategy = "RER Évazi";
    c.gold_sniper = essai::gold_non_defaut();
    c.smart_grid = essai::grille_non_defaut();
    c.kavor_scalper = essai::scalper_non_defaut();
    // The blitz record as the interface may still send it, under its older key names.
    auto blitz = SmcBlitzConfig::from_json(commun::json::analyser_valeur(essai::blitz_non_defaut_anciens_noms).value());
    // If the older names stop being accepted, this reports it and value_or carries on with a
    // default record instead of reading an empty result.
    EXPECT_TRUE(blitz.has_value());
    c.smc_blitz_scalper = blitz.value_or(SmcBlitzConfig{});
    c.kavor_step = essai::step_non_defaut();
    return c;
}

// Without its variables no AppData folder is known, except where the system keeps it (Windows' known
// folders): there that case cannot be made, and a save would reach the real profile.
bool aucun_dossier_sans_environnement() {
    return !plateforme::dossier_donnees_itinerantes(plateforme::EnvironnementFictif{});
}

// GoogleTest builds a new fixture for each test, so no test sees another's file. The member order
// matters: env and chemin are both initialised from dossier, which must therefore be declared
// first.
class FichierParametres : public ::testing::Test {
protected:
    banc_essai::DossierTemporaire dossier;
    // APPDATA leads into the temporary folder, which keeps the saves made with this environment
    // out of the user's own settings.
    plateforme::EnvironnementFictif env{{"APPDATA", ::commun::fichiers::texte_chemin(dossier.roaming())},
                                        {"KAVOR_CLE_PARAMETRES", cle_essai}};
    // Spelled out by hand rather than asked of chemin_fichier_parametres, so that the Chemin test
    // compares two independent answers.
    fs::path chemin = dossier.roaming() / "KAVOR" / "kavor_core.sys";
};

TEST_F(FichierParametres, Chemin) {
    EXPECT_EQ(sp::chemin_fichier_parametres(env), chemin);
    if (aucun_dossier_sans_environnement()) {
        EXPECT_EQ(sp::chemin_fichier_parametres(plateforme::EnvironnementFictif{}), std::nullopt);
    }
}

// Each record is saved, checked as raw file content, decrypted here without the code under test,
// loaded back, then saved again.
TEST_F(FichierParametres, SauvegardeEtRelectureDuDefautEtDUnEnregistrementComplet) {
    const auto non_defaut = config_non_defaut();
    // The record read from the older key names must equal the one built directly; otherwise the
    // comparisons below would start from a wrong blitz section.
    EXPECT_EQ(non_defaut.smc_blitz_scalper, essai::blitz_non_defaut());
    for (const AppConfig& config : {AppConfig::defaut(), non_defaut}) {
        // One capture per round, so the message of the first save cannot satisfy the check of the
        // second.
        commun::journal::CaptureJournal capture;
        ASSERT_TRUE(sp::sauvegarder_parametres(config, env).has_value());
        EXPECT_TRUE(capture.contient(" INFO kavor_trading::sauvegarde_parametre::secure: 💾 Configuration globale "
                                     "sauvegardée et chiffrée avec succès dans " +
                                     ::commun::fichiers::texte_chemin(chemin)));
        // Comparing the whole content with chiffrer shows that nothing is added around the
        // hexadecimal text, neither a header nor a final line end.
        const auto contenu = lire(chemin);
        EXPECT_TRUE(std::all_of(contenu.begin(), contenu.end(),
                                [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
        EXPECT_EQ(contenu, chiffrer(config.to_json(), cle_essai));
        const auto texte = dechiffrer(contenu, cle_essai);
        EXPECT_EQ(contenu.size(), 2 * texte.size());
        // Members in declaration order, blitz under its current names only.
        std::vector<std::string> cles;
        for (auto& [cle, valeur] : essai::membres(texte)) cles.push_back(cle);
        EXPECT_EQ(cles, (std::vector<std::string>{"active_strategy", "gold_sniper", "smart_grid", "kavor_scalper",
                                                  "smc_blitz_scalper", "kavor_step"}));
        // An older blitz key name. The default record writes smc_blitz_scalper as null, so this
        // check has something to catch only in the round with the complete record.
        EXPECT_EQ(texte.find("breakeven_trigger_usd"), std::string::npos);
        EXPECT_EQ(sp::charger_parametres(env), config);
        // Saving the same record again gives the same file.
        ASSERT_TRUE(sp::sauvegarder_parametres(config, env).has_value());
        // The output depends on the record and the key alone: a timestamp or random salt in the
        // file would break this equality.
        EXPECT_EQ(lire(chemin), contenu);
    }
    // Nothing but the settings file is left in the folder.
    std::vector<fs::path> entrees(fs::directory_iterator(chemin.parent_path()), fs::directory_iterator{});
    // The comparison covers the whole folder listing, so a temporary file left behind by any of
    // the four saves would show up as an extra entry.
    EXPECT_EQ(entrees, std::vector<fs::path>{chemin});
}

TEST_F(FichierParametres, LeDefautEnClairEstLeTexteAttendu) {
    ASSERT_TRUE(sp::sauvegarder_parametres(AppConfig::defaut(), env).has_value());
    const auto texte = dechiffrer(lire(chemin), cle_essai);
    // rfind with position 0 can match only at the start, which makes it a prefix test. Together
    // with the next check it fixes both ends of the text, not its middle.
    EXPECT_EQ(texte.rfind(R"({"active_strategy":"KavorScalper","gold_sniper":{"symbol":"XAUUSD",)", 0), 0u) << texte;
    // Sections that are not set are written as null rather than left out.
    EXPECT_TRUE(texte.ends_with(R"("max_spread_points":22.0},"smc_blitz_scalper":null,"kavor_step":null})")) << texte;
}

// One row of the damaged-file table: the content put on disk, the record the load must give, and
// whether a warning naming the file is expected.
struct CasFichier {
    const char* nom;
    std::optional<std::string> contenu;  // none: no file
    AppConfig attendu;
    bool averti;
};

// What a load gives when the text fails as an AppConfig but passes as the older gold sniper
// record: that record keeps its defaults except the strategy, which is also copied to the top
// level.
AppConfig defaut_avec_strategie(std::optional<std::string> strategie) {
    auto c = AppConfig::defaut();
    c.active_strategy = strategie;
    c.gold_sniper.active_strategy = strategie;
    return c;
}

TEST_F(FichierParametres, FichiersEndommages) {
    const auto complet = config_non_defaut();
    const auto bon = chiffrer(complet.to_json(), cle_essai);
    auto majuscules = bon;
    // The hexadecimal text holds only ASCII digits and letters, so toupper changes just a to f.
    std::transform(majuscules.begin(), majuscules.end(), majuscules.begin(), [](char c) { return std::toupper(c); });

    auto gold = essai::gold_non_defaut();
    auto ancienne_objet = AppConfig::defaut();
    ancienne_objet.active_strategy = "GoldSniper";  // the other gold-sniper keys are not AppConfig's: skipped
    // An array does not pass as an AppConfig, so the older form is read, the whole gold sniper
    // record is recovered, and a warning is logged. The object form above passes as an AppConfig,
    // without a warning, and keeps only the strategy.
    auto ancienne_tableau = AppConfig::defaut();
    ancienne_tableau.gold_sniper = gold;
    ancienne_tableau.active_strategy = gold.active_strategy;
    const auto gold_tableau = commun::json::ecrire(essai::tableau_de(gold));
    // An object without members is accepted, but the missing strategy loads as none, not as the
    // default "KavorScalper".
    auto vide = AppConfig::defaut();
    vide.active_strategy.reset();

    // An absent file is normal and silent, while an empty one warns. Blanks are dropped around the
    // hexadecimal text but not inside it, and a byte order mark does not count as a blank. The
    // overflow rows use 1e400, beyond the largest double (about 1.8e308): nested in gold_sniper it
    // spoils only the AppConfig reading, so "X" survives; with lot_size at the top level
    // overflowing too, the older reading fails as well and the plain defaults remain.
    const std::vector<CasFichier> cas = {
        {"absent", std::nullopt, AppConfig::defaut(), false},
        {"vide", "", AppConfig::defaut(), true},
        {"un caractère", "a", AppConfig::defaut(), true},
        {"longueur impaire", bon + "a", AppConfig::defaut(), true},
        {"pas hexadécimal", "zz", AppConfig::defaut(), true},
        {"marque d'ordre des octets", "\xEF\xBB\xBF" + bon, AppConfig::defaut(), true},
        {"pas UTF-8", "\xFF\xFE" + bon, AppConfig::defaut(), true},
        {"fin de ligne au milieu", bon.substr(0, 10) + "\n" + bon.substr(10), AppConfig::defaut(), true},
        {"majuscules", majuscules, complet, false},
        {"fin de ligne finale", bon + "\n", complet, false},
        {"blancs Unicode autour", "\r\n\t \xC2\xA0" + bon + "\xE2\x80\x83\x0B\x0C\r\n", complet, false},
        {"autre clé", chiffrer(complet.to_json(), "ZYXWVUTSRQPONMLKJIHGFEDC"), AppConfig::defaut(), true},
        {"texte déchiffré pas UTF-8", chiffrer("{\"active_strategy\":\"\xC3\"}", cle_essai), AppConfig::defaut(), true},
        {"objet vide", chiffrer("{}", cle_essai), vide, false},
        {"ancienne forme gold sniper (objet)", chiffrer(gold.to_json_texte(), cle_essai), ancienne_objet, false},
        {"ancienne forme gold sniper (tableau)", chiffrer(gold_tableau, cle_essai), ancienne_tableau, true},
        {"grille sans clé requise",
         chiffrer(R"({"active_strategy":"SmartGrid","smart_grid":{"target_profit_min":0.1,"target_profit_max":0.2,)"
                  R"("max_trades":3,"base_step_points":5.0}})",
                  cle_essai),
         defaut_avec_strategie("SmartGrid"), true},
        {"gold_sniper null", chiffrer(R"({"gold_sniper":null,"active_strategy":"GoldSniper"})", cle_essai),
         defaut_avec_strategie("GoldSniper"), true},
        // Refused where it is read; in the older form's reading the AppConfig members are skipped.
        {"nombre qui déborde", chiffrer(R"({"active_strategy":"X","gold_sniper":{"lot_size":1e400}})", cle_essai),
         defaut_avec_strategie("X"), true},
        {"nombre qui déborde dans les deux formes",
         chiffrer(R"({"active_strategy":"X","lot_size":-1e999,"gold_sniper":{"lot_size":1e400}})", cle_essai),
         AppConfig::defaut(), true},
        {"texte après la valeur", chiffrer(R"({"active_strategy":"X"} x)", cle_essai), AppConfig::defaut(), true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // Removes the previous row's file along with its folder; the "absent" row depends on it,
        // and ecrire recreates the folder for the others.
        fs::remove_all(chemin.parent_path());
        if (c.contenu) ecrire(chemin, *c.contenu);
        commun::journal::CaptureJournal capture;
        EXPECT_EQ(sp::charger_parametres(env), c.attendu);
        // Comparing with averti checks both directions: a missing warning fails, and so does a
        // warning on a file that should load quietly.
        EXPECT_EQ(capture.contient(" WARN kavor_trading::sauvegarde_parametre::secure: Fichier de réglages " +
                                   ::commun::fichiers::texte_chemin(chemin)),
                  c.averti);
        // A load changes nothing on disk.
        if (c.contenu) EXPECT_EQ(lire(chemin), *c.contenu);
        else EXPECT_FALSE(fs::exists(chemin));
    }
}

// The test goes through three unreadable states at the same path: "zz", then "zzz", then a folder.
// Each new state is reported, and a repeated load of the same one is not.
TEST_F(FichierParametres, FichierIllisibleSignaleUneFoisParEtatEtConserve) {
    ecrire(chemin, "zz");
    {
        commun::journal::CaptureJournal capture;
        EXPECT_EQ(sp::charger_parametres(env), AppConfig::defaut());
        EXPECT_EQ(sp::charger_parametres(env), AppConfig::defaut());
        auto lignes = capture.lignes();
        // ASSERT rather than EXPECT, because lignes[0] is read next and would be out of range if
        // nothing had been logged.
        ASSERT_EQ(std::count_if(lignes.begin(), lignes.end(), [](auto& l) { return l.find(" WARN ") != l.npos; }), 1);
        EXPECT_NE(lignes[0].find("illisible"), std::string::npos);
    }
    {
        commun::journal::CaptureJournal capture;
        // One more character is enough to count as a new state, so the warning comes back although
        // the path has not changed.
        ecrire(chemin, "zzz");
        EXPECT_EQ(sp::charger_parametres(env), AppConfig::defaut());
        EXPECT_TRUE(capture.contient(" WARN "));
    }
    EXPECT_EQ(lire(chemin), "zzz");
    // A folder where the file should be.
    fs::remove(chemin);
    // A path that exists but cannot be read as a file also gives the defaults with a warning,
    // unlike a missing file, which is silent.
    fs::create_directory(chemin);
    commun::journal::CaptureJournal capture;
    EXPECT_EQ(sp::charger_parametres(env), AppConfig::defaut());
    EXPECT_TRUE(capture.contient(" WARN "));
    // Only a save replaces an unreadable file.
    fs::remove(chemin);
    ecrire(chemin, "zz");
    auto config = config_non_defaut();
    ASSERT_TRUE(sp::sauvegarder_parametres(config, env).has_value());
    EXPECT_EQ(sp::charger_parametres(env), config);
}

// The first capture spans every refused save up to the check that it is empty, so a message from
// any of them would be noticed there.
TEST_F(FichierParametres, ErreursDeSauvegarde) {
    commun::journal::CaptureJournal capture;
    if (aucun_dossier_sans_environnement()) {
        EXPECT_EQ(sp::sauvegarder_parametres(AppConfig::defaut(), plateforme::EnvironnementFictif{}).error(),
                  "Dossier AppData introuvable");
        EXPECT_EQ(sp::charger_parametres(plateforme::EnvironnementFictif{}), AppConfig::defaut());
    }

    // A plain file named KAVOR stands where the folder should go, so creating the folder fails.
    ecrire(dossier.roaming() / "KAVOR", "un fichier");
    auto erreur = sp::sauvegarder_parametres(AppConfig::defaut(), env);
    ASSERT_FALSE(erreur.has_value());
    EXPECT_EQ(erreur.error().rfind("Impossible de créer le dossier KAVOR: ", 0), 0u) << erreur.error();
    // The text after the prefix is not compared, only required to be there.
    EXPECT_TRUE(erreur.error().size() > std::string("Impossible de créer le dossier KAVOR: ").size());
    // Without this removal the blocking file would make the later saves fail for the wrong reason.
    fs::remove(dossier.roaming() / "KAVOR");

    // A key setting of the wrong length is refused rather than replaced by another key.
    plateforme::EnvironnementFictif courte{{"APPDATA", ::commun::fichiers::texte_chemin(dossier.roaming())},
                                           {"KAVOR_CLE_PARAMETRES", "trop courte"}};
    EXPECT_EQ(sp::sauvegarder_parametres(AppConfig::defaut(), courte).error(),
              "KAVOR_CLE_PARAMETRES doit compter exactement 24 caractères ASCII imprimables");
    // The key is refused before anything reaches the settings file, so a bad setting cannot leave
    // a file behind or damage one.
    EXPECT_FALSE(fs::exists(chemin));
    EXPECT_TRUE(capture.lignes().empty());  // a failed save logs nothing

    // The missing folder is created.
    ASSERT_TRUE(sp::sauvegarder_parametres(AppConfig::defaut(), env).has_value());
    EXPECT_TRUE(fs::is_regular_file(chemin));
    // With a bad key setting the load gives the defaults and says why.
    ASSERT_TRUE(sp::sauvegarder_parametres(config_non_defaut(), env).has_value());
    commun::journal::CaptureJournal capture2;
    EXPECT_EQ(sp::charger_parametres(courte), AppConfig::defaut());
    EXPECT_TRUE(capture2.contient("KAVOR_CLE_PARAMETRES doit compter exactement 24"));
    // The warning names the setting and its rule but must not reveal its value, since that would
    // put a key in the log.
    EXPECT_FALSE(capture2.contient("trop courte"));
}

// With the variable unset, saves and loads still work, using a different key from cle_essai. Each
// file is then loaded under the other key, in both directions, and must give the defaults rather
// than a garbled record.
TEST_F(FichierParametres, UnFichierNeSeRelitQuAvecSaCle) {
    const auto config = config_non_defaut();
    plateforme::EnvironnementFictif integree{{"APPDATA", ::commun::fichiers::texte_chemin(dossier.roaming())}};
    plateforme::EnvironnementFictif vide{{"APPDATA", ::commun::fichiers::texte_chemin(dossier.roaming())},
                                         {"KAVOR_CLE_PARAMETRES", ""}};
    ASSERT_TRUE(sp::sauvegarder_parametres(config, integree).has_value());
    const auto avec_cle_integree = lire(chemin);
    EXPECT_EQ(sp::charger_parametres(integree), config);
    EXPECT_EQ(sp::charger_parametres(vide), config);  // empty counts as unset
    EXPECT_EQ(sp::charger_parametres(env), AppConfig::defaut());

    ASSERT_TRUE(sp::sauvegarder_parametres(config, env).has_value());
    // The record is the same in both saves, so only the key can account for the different content.
    EXPECT_NE(lire(chemin), avec_cle_integree);
    EXPECT_EQ(sp::charger_parametres(env), config);
    EXPECT_EQ(sp::charger_parametres(integree), AppConfig::defaut());
}

// The startup settings are the gold sniper section with its strategy replaced by the top-level
// one. Without a file this gives the gold sniper defaults with "KavorScalper".
TEST_F(FichierParametres, ConfigDeDemarrage) {
    auto sans_fichier = sp::charger_config_demarrage(env);
    auto attendu = GoldSniperConfig::defaut();
    attendu.active_strategy = "KavorScalper";
    EXPECT_EQ(sans_fichier, attendu);

    auto config = config_non_defaut();
    config.active_strategy = "SmartGrid";
    ASSERT_TRUE(sp::sauvegarder_parametres(config, env).has_value());
    attendu = config.gold_sniper;
    attendu.active_strategy = "SmartGrid";
    EXPECT_EQ(sp::charger_config_demarrage(env), attendu);

    // With no top-level strategy the result has none either: the gold sniper section's own
    // strategy does not serve as a fallback.
    config.active_strategy.reset();
    ASSERT_TRUE(sp::sauvegarder_parametres(config, env).has_value());
    EXPECT_EQ(sp::charger_config_demarrage(env).active_strategy, std::nullopt);
}

// Each modification reads the file, changes it and saves it. If two threads could overlap between
// reading and saving, one increment would overwrite the other and the final count would fall
// short.
TEST_F(FichierParametres, ModificationsSimultaneesToutesGardees) {
    ASSERT_TRUE(sp::sauvegarder_parametres(AppConfig::defaut(), env).has_value());
    constexpr int fils = 4, tours = 25;
    std::vector<std::thread> travail;
    // Shared by the four threads, hence atomic; the total is checked once they have all been
    // joined.
    std::atomic<int> echecs = 0;
    for (int f = 0; f < fils; ++f) {
        travail.emplace_back([&] {
            for (int t = 0; t < tours; ++t) {
                if (!sp::modifier_parametres([](AppConfig& c) { ++c.gold_sniper.max_trades; }, env)) ++echecs;
            }
        });
    }
    for (auto& t : travail) t.join();
    EXPECT_EQ(echecs, 0);
    // The default of 8 plus 4 threads times 25 turns gives 108.
    EXPECT_EQ(sp::charger_parametres(env).gold_sniper.max_trades, 8u + fils * tours);
}

// A load that caught a half-written file would fail to decode it and give the defaults, which are
// neither a nor b. The two records also differ in length, as b has no kavor_step section.
TEST_F(FichierParametres, ChargementPendantLesSauvegardesNeVoitJamaisUnFichierPartiel) {
    auto a = config_non_defaut();
    auto b = a;
    b.active_strategy = "KavorStep";
    b.kavor_step.reset();
    // A file must exist before the writer starts, or an early load would rightly give the defaults
    // and be counted as bad.
    ASSERT_TRUE(sp::sauvegarder_parametres(a, env).has_value());
    std::atomic<bool> fini = false;
    std::thread ecrivain([&] {
        // Saves alternate, starting with b, so the content changes each time. Their results are
        // ignored because the test judges what the reader sees.
        for (int i = 0; i < 100; ++i) (void)sp::sauvegarder_parametres(i % 2 ? a : b, env);
        fini = true;
    });
    int lectures = 0, mauvaises = 0;
    // The second condition guarantees at least one load even if the writer finishes before the
    // loop begins.
    while (!fini || lectures == 0) {
        auto lu = sp::charger_parametres(env);
        ++lectures;
        if (lu != a && lu != b) ++mauvaises;
    }
    // Joined before the check, because the thread uses a, b and fini by reference and a
    // std::thread destroyed while still joinable ends the program.
    ecrivain.join();
    EXPECT_EQ(mauvaises, 0) << "sur " << lectures << " lectures";
}

}  // namespace
