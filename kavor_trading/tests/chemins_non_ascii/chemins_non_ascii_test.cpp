// A non-ASCII name crossing from a text (an environment variable, a symbol, a file name) into the file
// system and back: the name on disk is the UTF-8 text, byte for byte, and the texts shown are the same.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "bridge/commande.hpp"
#include "bridge/dossiers_donnees.hpp"
#include "bridge/dossiers_echange.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/temps/horloge.hpp"
#include "db/db_path.hpp"
#include "db/history.hpp"
#include "gestionnaire_captures/archiveur.hpp"
#include "gestionnaire_logs/journal_session.hpp"
#include "gestionnaire_logs/session.hpp"
#include "gestionnaire_logs/session_courante.hpp"
#include "plateforme/doubles/environnement_fictif.hpp"
#include "plateforme/environnement.hpp"
#include "sauvegarde_parametre/secure.hpp"
#include "verificateur_de_ea/verification_ex5.hpp"

namespace {

namespace fs = std::filesystem;
using ::commun::fichiers::chemin_utf8;
using ::commun::fichiers::texte_chemin;

// The UTF-8 names of a folder's entries, as the OS lists them.
std::set<std::string> noms(const fs::path& dossier) {
    // An unreadable or missing folder gives an empty set: with an error code the iterator starts
    // at its end instead of throwing, so the caller's size or name check fails and reports it.
    std::set<std::string> n;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dossier, ec)) n.insert(texte_chemin(e.path().filename()));
    return n;
}

// Each test gets its own instance from gtest, hence its own temporary root, so folders made by one
// test are not met by the next.
class CheminsNonAscii : public ::testing::Test {
protected:
    // The environment must point into the temporary folder before a test body runs, since some of
    // the calls under test are given no environment or folder of their own.
    void SetUp() override { temp.appliquer_environnement(); }
    // A failed ASSERT leaves the test body early, but TearDown still runs, so the session folder
    // left by an opened journal is cleared in that case too.
    void TearDown() override { gestionnaire_logs::effacer_dossier_session(); }

    // A user folder such as C:\Users\Léa, created from its UTF-8 name.
    fs::path lea() const {
        const fs::path p = temp.racine() / chemin_utf8("Léa");
        // Succeeds when the folder is already there, so lea() can be called several times in one
        // test and gives the same path each time.
        fs::create_directories(p);
        return p;
    }

    banc_essai::DossierTemporaire temp;
};

// Runs the same checks for two sources of the data root. The test creates nothing below "Léa"
// itself, so what it finds there comes from the two calls to bridge.
TEST_F(CheminsNonAscii, LaRacineDeDonneesGardeSonNomQuelleQueSoitSaSource) {
    struct Cas {
        std::string nom;
        std::function<void(bridge::SourcesRacineDonnees&, const fs::path&)> preparer;
        // Listed from the outside in, since the loop below appends them one after the other.
        std::vector<std::string> sous_lea;  // the data root's folders below "Léa", UTF-8
    };
    const std::vector<Cas> cas{
        {"KAVOR_DATA_DIR",
         [](bridge::SourcesRacineDonnees& s, const fs::path& l) {
             // This source is a text, so the path is turned back into UTF-8 here; the other source
             // takes a path directly. The two cases thus enter by different conversions.
             s.kavor_data_dir = texte_chemin(l / chemin_utf8("données_été"));
         },
         {"données_été"}},
        {"application data",
         [](bridge::SourcesRacineDonnees& s, const fs::path& l) { s.appdata = l / chemin_utf8("Roaming_ü"); },
         {"Roaming_ü", "Kavor IA"}},
    };
    for (const auto& c : cas) {
        bridge::SourcesRacineDonnees s;
        c.preparer(s, lea());
        // Both folders have to be asked for before the names are checked, because the check lists
        // what is really on the disk.
        const fs::path captures = bridge::dossier_captures(s);
        const fs::path sessions = bridge::dossier_sessions(s);
        // Walks down from "Léa" one level at a time. For the second case it finds "Roaming_ü" in
        // "Léa", then "Kavor IA" in "Roaming_ü", and ends at Léa/Roaming_ü/Kavor IA, the expected
        // data root. Listing each parent compares the bytes of the stored name, which comparing
        // two paths built by the same conversion would not do.
        fs::path attendu = lea();
        for (const auto& n : c.sous_lea) {
            EXPECT_TRUE(noms(attendu).contains(n)) << c.nom << " : " << n;
            attendu /= chemin_utf8(n);
        }
        EXPECT_EQ(captures, attendu / "kavor_captures") << c.nom;
        EXPECT_EQ(sessions, attendu / "kavor_logs" / "sessions") << c.nom;
        EXPECT_TRUE(fs::is_directory(captures) && fs::is_directory(sessions)) << c.nom;
    }
}

TEST_F(CheminsNonAscii, LeDossierDeSessionPorteLeSymboleDeLEaDeLOuvertureALaFermeture) {
    // The variable as the process reads it, then a symbol as the EA sends it.
    const fs::path racine = lea() / chemin_utf8("Données");
    // The data root goes through the real process variable here, because ouvrir_session_journal is
    // given no environment. It must be set before the session is opened.
    ASSERT_TRUE(plateforme::definir_variable_environnement("KAVOR_DATA_DIR", texte_chemin(racine)));
    // A fixed date keeps the test independent of the day it runs. The part of the folder name
    // between the symbol and the ending is not compared.
    commun::temps::HorlogeManuelle horloge{std::chrono::sys_days{std::chrono::year{2025} / 3 / 7}};

    auto j = gestionnaire_logs::ouvrir_session_journal("KAVOR_STEP", "GER40€", 100.0, horloge);
    const fs::path sessions = racine / "kavor_logs" / "sessions";
    // Exactly one entry is required before begin() is dereferenced: on an empty set that would be
    // undefined behaviour.
    ASSERT_EQ(noms(sessions).size(), 1u);
    const std::string ouvert = *noms(sessions).begin();
    // The euro sign takes three bytes in UTF-8, and starts_with compares all of them, so a
    // replaced or re-encoded symbol fails here.
    EXPECT_TRUE(ouvert.starts_with("KAVOR_STEP_GER40€_") && ouvert.ends_with("_EN_COURS")) << ouvert;
    EXPECT_EQ(j.dossier_session, sessions / chemin_utf8(ouvert));
    EXPECT_TRUE(noms(j.dossier_session).contains("journal_session.log"));

    // Closing changes the ending of the name: with 12.5 and "OBJECTIF", "_EN_COURS" gives way to
    // "_FIN_TARGET_ATTEINT_+12.50$". The count of one that follows shows that the open folder was
    // renamed, not left beside a second one.
    gestionnaire_logs::fermer_session_journal(j, 12.5, "OBJECTIF");
    ASSERT_EQ(noms(sessions).size(), 1u);
    const std::string ferme = *noms(sessions).begin();
    EXPECT_TRUE(ferme.starts_with("KAVOR_STEP_GER40€_") && ferme.ends_with("_FIN_TARGET_ATTEINT_+12.50$")) << ferme;
}

TEST_F(CheminsNonAscii, UneCaptureGardeSonNomDansLArchiveEtSonNumeroSuivant) {
    const fs::path roaming = lea() / chemin_utf8("AppData_é");
    const fs::path global = lea() / chemin_utf8("kavor_captures_ß");
    fs::create_directories(global);
    // The sweep learns of the EA's files from this APPDATA text alone, while the simulator gets
    // the path. They meet only if the text converts back to the same folder.
    const plateforme::EnvironnementFictif env{{"APPDATA", texte_chemin(roaming)}};
    banc_essai::SimulateurEa ea{banc_essai::fichiers_communs_de(roaming), banc_essai::TypeEa::Scalper, "S1"};
    // Built before the sweeps, so that the message logged by the second one is there for the last
    // check.
    commun::journal::CaptureJournal capture;

    const fs::path premiere = ea.deposer_capture("capture_é.png");
    EXPECT_EQ(gestionnaire_captures::balayer_captures(global, env), 1u);
    EXPECT_EQ(noms(global), (std::set<std::string>{"capture_é.png"}));
    // The picture is moved, not copied: the EA's folder no longer holds it, which frees the name
    // for the second drop.
    EXPECT_FALSE(fs::exists(premiere));

    // Another picture under the same name: never written over, numbered after the name's own stem.
    const fs::path seconde = ea.deposer_capture("capture_é.png");
    // Sets the file's time one hour back, so the two pictures differ clearly in time even though
    // they are dropped almost at once.
    fs::last_write_time(seconde, fs::last_write_time(seconde) - std::chrono::hours(1));
    EXPECT_EQ(gestionnaire_captures::balayer_captures(global, env), 1u);
    EXPECT_EQ(noms(global), (std::set<std::string>{"capture_é.png", "capture_é_1.png"}));
    EXPECT_TRUE(capture.contient("Nouvelle capture archivée dans \"kavor_captures_ß\" : \"capture_é_1.png\""));
}

TEST_F(CheminsNonAscii, UnDossierDEaAuNomNonAsciiEstTrouveEtRecoitSesCommandes) {
    const fs::path base = lea();
    // The real time is used rather than a fixed date because lire_status_ea_recent, called below,
    // receives no clock. The EA's status and both manual clocks share this instant, so the status
    // counts as fresh everywhere.
    const auto maintenant = std::chrono::system_clock::now();
    // The name mixes an accented Latin letter with Japanese characters. Windows-1252, for one, has
    // no place for the latter, so a detour through such a code page would lose them.
    banc_essai::SimulateurEa ea{banc_essai::fichiers_communs_de(base), banc_essai::TypeEa::GoldSniper, "Élan_or_日本"};
    ea.definir_heure(maintenant);
    ea.ecrire_status();

    const auto actifs = bridge::lister_dossiers_ea_actifs(base, commun::temps::HorlogeManuelle{maintenant});
    ASSERT_EQ(actifs.size(), 1u);
    EXPECT_EQ(texte_chemin(actifs[0].filename()), "Élan_or_日本");
    const auto recent = bridge::lire_status_ea_recent(type_strategie::StrategyKind::GoldSniper, base);
    ASSERT_TRUE(recent);
    EXPECT_EQ(recent->dossier, ea.dossier());

    commun::temps::HorlogeManuelle horloge{maintenant};
    // The command goes to the folder as found by the status search, not to the path the simulator
    // knows, so the whole chain from listing to writing is covered.
    const auto envoi = bridge::envoyer_commande_dossier(recent->dossier, "BUY", 0.1, horloge, base);
    ASSERT_TRUE(envoi) << envoi.error();
    EXPECT_TRUE(noms(ea.dossier()).contains("kavorcommand.json"));
}

TEST_F(CheminsNonAscii, UnEaAuNomNonAsciiEstInstalleDansLeTerminalSousCeNom) {
    const fs::path base = lea();
    const fs::path pont = lea() / chemin_utf8("pont_été");
    const std::string nom_ea = "SMC_Blitz_Scalper_é.ex5";
    fs::create_directories(pont / "Pont_SMC_Blitz_Scalper");
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // installer reads the file.
    std::ofstream(pont / "Pont_SMC_Blitz_Scalper" / chemin_utf8(nom_ea), std::ios::binary) << "ex5";
    const fs::path experts = base / "MetaQuotes" / "Terminal" / chemin_utf8("Terminal_ü") / "MQL5" / "Experts";
    fs::create_directories(experts);
    // "Common" sits beside the terminal's own folder. The target expected below lies under
    // "Terminal_ü", so "Common" must not be taken for a terminal.
    fs::create_directories(base / "MetaQuotes" / "Terminal" / "Common" / "Files");

    const auto resultat =
        verificateur_de_ea::installer_pont_mt5(pont, type_strategie::StrategyKind::RizOrodiVudered, base);
    ASSERT_TRUE(resultat) << resultat.error().message;
    EXPECT_EQ(resultat->installed_files, nom_ea);
    // The test creates "Experts" but not "Advisors", so the installer has to make that last level
    // itself.
    EXPECT_EQ(resultat->target_path, texte_chemin(experts / "Advisors"));
    EXPECT_EQ(noms(experts / "Advisors"), (std::set<std::string>{nom_ea}));
}

TEST_F(CheminsNonAscii, LHistoriqueEtLesReglagesViventSousUnDossierNonAscii) {
    const fs::path roaming = lea() / chemin_utf8("AppData_ñ");
    // Neither the roaming folder nor its "KAVOR" subfolder is created by the test; the listings
    // further down check that they appear under the right names.
    const fs::path chemin_db = kavor_trading::db::resolve_db_path(temp.racine() / "exe", roaming);
    EXPECT_EQ(chemin_db, roaming / "KAVOR" / "kavor_history.db");
    ASSERT_TRUE(kavor_trading::db::init_db(chemin_db));
    kavor_trading::db::ClosedTrade trade;
    trade.symbol = "GER40€";
    trade.strategy = "KavorStep";
    trade.direction = "BUY";
    trade.total_profit = 3.0;
    ASSERT_TRUE(kavor_trading::db::save_trade(chemin_db, trade));
    const auto lues = kavor_trading::db::get_recent_trades(chemin_db, 10);
    ASSERT_TRUE(lues) << lues.error();
    ASSERT_EQ(lues->size(), 1u);
    EXPECT_EQ(lues->front().symbol, "GER40€");
    EXPECT_TRUE(noms(lea()).contains("AppData_ñ"));
    EXPECT_TRUE(noms(roaming / "KAVOR").contains("kavor_history.db"));

    // Saving and loading share this one environment, so both resolve the same file and work with
    // the same key.
    const plateforme::EnvironnementFictif env{{"APPDATA", texte_chemin(roaming)},
                                              {"KAVOR_CLE_PARAMETRES", "0123456789abcdefABCDEF!?"}};
    EXPECT_EQ(sauvegarde_parametre::chemin_fichier_parametres(env), roaming / "KAVOR" / "kavor_core.sys");
    AppConfig config = AppConfig::defaut();
    config.active_strategy = "Stratégie_é";
    ASSERT_TRUE(sauvegarde_parametre::sauvegarder_parametres(config, env));
    EXPECT_TRUE(noms(roaming / "KAVOR").contains("kavor_core.sys"));
    // Compares the whole record, so the accented strategy name must come back unchanged along with
    // every other setting compared by its equality.
    EXPECT_EQ(sauvegarde_parametre::charger_parametres(env), config);
}

}  // namespace
