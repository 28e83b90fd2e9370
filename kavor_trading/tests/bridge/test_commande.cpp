/*
 * Sends commands through the bridge into the folders of simulated EAs and checks what each EA then
 * takes. A send goes through a .tmp neighbour to the .json name chosen from the folder's path, and
 * traiter_commande consumes that file, which is also what lets a manual order follow a CLOSE_ALL.
 * The fixture redirects the environment to a temporary tree before each test, because listing the
 * live folders takes no path. File naming and JSON text are tested as plain functions, without the
 * fixture; the last test races writers against a reader.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "bridge/commande.hpp"
#include "bridge/dossiers_echange.hpp"
#include "bridge/lecture_fichier.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/texte/forme_debug.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/json/valeur.hpp"
#include "commun/temps/horloge.hpp"
#include "banc_essai/support/temporaire_au_repos.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;

// Sorted because directory_iterator promises no order, while a caller compares the result with a
// fixed list. A missing folder throws.
std::vector<std::string> noms_dans(const fs::path& dossier) {
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(dossier))
        noms.push_back(::commun::fichiers::texte_chemin(e.path().filename()));
    std::sort(noms.begin(), noms.end());
    return noms;
}

class Commande : public testing::Test {
protected:
    // Has to run before the bridge is called: the calls that pass no roaming folder would
    // otherwise depend on the real environment of the machine.
    void SetUp() override { temp_.appliquer_environnement(); }
    fs::path communs() const { return banc_essai::fichiers_communs_de(temp_.roaming()); }
    banc_essai::DossierTemporaire temp_;
};

TEST_F(Commande, UnCloseAllArriveSousLeNomQueChaqueEaLit) {
    std::vector<std::unique_ptr<SimulateurEa>> eas;
    for (TypeEa type : {TypeEa::GoldSniper, TypeEa::SmartGrid, TypeEa::Scalper, TypeEa::Blitz, TypeEa::Step}) {
        // Instance names that hold other kinds' keywords must not redirect the file.
        eas.push_back(std::make_unique<SimulateurEa>(communs(), type, "Stephen_smc_scalper"));
        // The status comes before the listing below, which must find all five instances live.
        eas.back()->ecrire_status();
    }
    const auto vivants = bridge::lister_dossiers_ea_actifs();
    ASSERT_EQ(vivants.size(), 5u);
    // A fixed clock makes the text predictable: 1741356309042 ms gives req_id as it is and
    // timestamp 1741356309, the 42 ms dropped.
    commun::temps::HorlogeManuelle horloge(std::chrono::system_clock::time_point(1'741'356'309'042ms));
    for (const fs::path& dossier : vivants) {
        ASSERT_TRUE(bridge::envoyer_commande_dossier(dossier, "CLOSE_ALL", 0.0, horloge, temp_.roaming()));
    }
    // The listing's order does not matter here: each EA looks in its own folder under its own file
    // name, so a command written under another kind's name would not be taken.
    for (const auto& ea : eas) {
        const auto recue = ea->traiter_commande();
        ASSERT_TRUE(recue) << banc_essai::fichiers_ea(ea->type()).commande;
        EXPECT_EQ(recue->texte,
                  R"({"action":"CLOSE_ALL","lot":0.0,"req_id":1741356309042,"timestamp":1741356309,"volume":0.0})");
        for (const std::string& nom : noms_dans(ea->dossier())) {
            if (nom.ends_with(".tmp")) {
                EXPECT_TRUE(banc_essai::temporaire_au_repos(ea->dossier() / nom)) << nom;
            }
        }
    }
}

// A manual order over a CLOSE_ALL the EA has not taken yet is refused, with the reason, and the
// CLOSE_ALL stays; another CLOSE_ALL may replace it; once the EA has taken it the order goes through.
TEST_F(Commande, UnOrdreManuelNeRemplacePasUnCloseAllNonPris) {
    // The clock never advances in this test, so what changes the answer to BUY is the EA taking
    // the CLOSE_ALL, not time going by.
    SimulateurEa ea(communs(), TypeEa::Scalper, "XAUUSD");
    commun::temps::HorlogeManuelle horloge(std::chrono::system_clock::time_point(1'741'356'309'042ms));
    ASSERT_TRUE(bridge::envoyer_commande_dossier(ea.dossier(), "CLOSE_ALL", 0.0, horloge, temp_.roaming()));
    const auto refus = bridge::envoyer_commande_dossier(ea.dossier(), "BUY", 0.1, horloge, temp_.roaming());
    ASSERT_FALSE(refus);
    EXPECT_EQ(refus.error(), "un CLOSE_ALL attend encore que l'EA le prenne");
    EXPECT_TRUE(bridge::envoyer_commande_dossier(ea.dossier(), "CLOSE_ALL", 0.0, horloge, temp_.roaming()));
    // Taking the command is what lifts the refusal; value() throws, and so fails the test, if
    // there was nothing to take.
    ASSERT_EQ(ea.traiter_commande().value().action, "CLOSE_ALL");
    EXPECT_TRUE(bridge::envoyer_commande_dossier(ea.dossier(), "BUY", 0.1, horloge, temp_.roaming()));
    EXPECT_EQ(ea.traiter_commande().value().action, "BUY");
}

TEST(FichierCommande, LeDossierDeTypeDecideDansLaRacine) {
    // The root itself holds "step", inside "Stephen". A keyword search over the whole path would
    // name the step file for Autre/x, which must get kavorcommand.json; below the root, only the
    // remaining part may count. These paths are only compared as text and need not exist.
    const fs::path racine = "/home/Stephen/AppData/Roaming/MetaQuotes/Terminal/Common/Files/KavorTrading";
    struct Cas {
        fs::path dossier;
        std::string_view attendu;
    };
    const Cas cas[] = {
        {racine / "RIZOrodiVudered" / "chart_1", "smc_blitz_command.json"},
        {racine / "KavorScalper" / "x", "kavorscalpercommand.json"},
        {racine / "KavorStep" / "x", "kavorstepcommand.json"},
        {racine / "Indice" / "step_index", "kavorcommand.json"},
        {racine / "GoldSniper" / "smc", "kavorcommand.json"},
        {racine / "kavorstep" / "x", "kavorstepcommand.json"},  // kind folders compare without case
        // Outside the table the keywords of the part below the root decide.
        {racine / "Autre" / "smc_step", "smc_blitz_command.json"},
        {racine / "Autre" / "x", "kavorcommand.json"},
        // Outside the root the whole path is looked at, "smc" before "scalper" and "step".
        {"/tmp/ea/SMC_step_scalper", "smc_blitz_command.json"},
        {"/tmp/ea/Scalper_Step", "kavorscalpercommand.json"},
        {"/tmp/KavorStep/a", "kavorstepcommand.json"},
        {"/tmp/ea/a", "kavorcommand.json"},
    };
    for (const auto& [dossier, attendu] : cas) {
        const auto noms = bridge::fichier_commande_pour_dossier(dossier, racine);
        EXPECT_EQ(noms.json, attendu) << dossier;
        // The temporary must belong to the same kind as its command: same stem, only the extension
        // differs.
        EXPECT_EQ(fs::path(noms.tmp).stem(), fs::path(noms.json).stem());
        EXPECT_EQ(fs::path(noms.tmp).extension(), ".tmp");
    }
    // With no root known, the whole path is searched, and "scalper" in the folder name decides.
    EXPECT_EQ(bridge::fichier_commande_pour_dossier("/x/KavorScalper/a", std::nullopt).json,
              "kavorscalpercommand.json");
}

TEST(TexteCommande, ObjetCompactClesTriees) {
    // The timestamp is an argument of its own and is not derived from req_id: 1741356310 here,
    // although 1741356309042 ms would give 1741356309.
    EXPECT_EQ(bridge::texte_commande_generique("BUY", 0.01, 1741356309042, 1741356310),
              R"({"action":"BUY","lot":0.01,"req_id":1741356309042,"timestamp":1741356310,"volume":0.01})");
    // JSON has no NaN, so a lot that is not a number is written as null and the text stays
    // parseable.
    EXPECT_EQ(bridge::texte_commande_generique("SELL", std::nan(""), 1, 0),
              R"({"action":"SELL","lot":null,"req_id":1,"timestamp":0,"volume":null})");
    EXPECT_EQ(bridge::texte_commande_generique("\"é\"", 1.0, 2, 0),
              R"({"action":"\"é\"","lot":1.0,"req_id":2,"timestamp":0,"volume":1.0})");
}

TEST_F(Commande, UnFichierExistantEstRemplaceEntier) {
    SimulateurEa ea(communs(), TypeEa::SmartGrid, "g");
    // Both old files are longer than the new command. Writing over them without truncating would
    // leave a tail of x or y after the object, and the parse below would fail.
    std::ofstream(ea.chemin_commande()) << std::string(500, 'x');
    std::ofstream(ea.dossier() / "kavorcommand.tmp") << std::string(800, 'y');
    ASSERT_TRUE(bridge::envoyer_commande_dossier(ea.dossier(), "CLOSE_ALL", 0.0));
    const auto texte = bridge::lire_fichier_entier(ea.chemin_commande());
    ASSERT_TRUE(texte);
    EXPECT_TRUE(commun::json::analyser_valeur(*texte)) << *texte;
    // Beside the command, at most the empty temporary made for the next write (POSIX): never the old one.
    auto noms = noms_dans(ea.dossier());
    // The temporary is dropped from the list only when it is at rest; one still holding the old
    // 800 bytes stays in and breaks the equality.
    std::erase_if(noms, [&](const std::string& nom) {
        return nom == "kavorcommand.tmp" && banc_essai::temporaire_au_repos(ea.dossier() / nom);
    });
    EXPECT_EQ(noms, (std::vector<std::string>{"kavorcommand.json"}));
}

TEST_F(Commande, UnEchecEstRenduEtJournaliseAvecLeDossier) {
    // Must exist before the send, since the WARN is written during it.
    commun::journal::CaptureJournal capture;
    const fs::path absent = temp_.racine() / "absent" / "RIZOrodiVudered";
    const auto resultat = bridge::envoyer_commande_dossier(absent, "CLOSE_ALL", 0.0);
    ASSERT_FALSE(resultat);
    EXPECT_FALSE(resultat.error().empty());
    // A failed send must not create the missing folder.
    EXPECT_FALSE(fs::exists(absent));
    // Exactly one line per failure; the assertion also guards the front() that follows.
    ASSERT_EQ(capture.lignes().size(), 1u);
    const std::string ligne = capture.lignes().front();
    EXPECT_NE(ligne.find(" WARN kavor_trading::bridge: "), std::string::npos) << ligne;
    EXPECT_NE(ligne.find(::commun::texte::forme_debug_chemin(absent)), std::string::npos) << ligne;
    EXPECT_NE(ligne.find(resultat.error()), std::string::npos) << ligne;
}

// Eight threads write 40 commands each to one folder while a reader parses whatever it finds. No
// action equals CLOSE_ALL, so no send may be refused and the failure count must be 0.
TEST_F(Commande, HuitEcrivainsNeLaissentJamaisUnFichierDechire) {
    SimulateurEa ea(communs(), TypeEa::Blitz, "b");
    constexpr int ecrivains = 8, ecritures = 40;
    std::atomic<int> finis{0};
    std::atomic<int> lectures_fausses{0};
    std::thread lecteur([&] {
        while (finis.load() < ecrivains) {
            // A failed read is not counted, as the file may not exist yet. What is read must be a
            // whole object with its five keys: action, lot, req_id, timestamp and volume.
            if (auto texte = bridge::lire_fichier_entier(ea.chemin_commande())) {
                auto valeur = commun::json::analyser_valeur(*texte);
                if (!valeur || !valeur->is_object() || valeur->size() != 5) ++lectures_fausses;
            }
        }
    });
    std::vector<std::thread> fils;
    std::atomic<int> echecs{0};
    for (int n = 0; n < ecrivains; ++n) {
        // n is copied because the loop variable changes while the thread runs; the rest is shared
        // by reference and outlives the joins.
        fils.emplace_back([&, n] {
            // Over its 40 turns each writer uses every length from 1 to 40 once, starting at a
            // different point: n = 3 begins at 22 letters D, reaches 40 at i = 18 and restarts at
            // 1.
            for (int i = 0; i < ecritures; ++i) {
                // Texts of different lengths, so that an overlap inside one temporary file would show.
                const std::string action = std::string(static_cast<std::size_t>(1 + (n * 7 + i) % 40), 'A' + n);
                if (!bridge::envoyer_commande_dossier(ea.dossier(), action, 0.01 * i)) ++echecs;
            }
            // Counted even after failed sends; otherwise the reader would never see 8 and its join
            // would hang.
            ++finis;
        });
    }
    for (auto& f : fils) f.join();
    lecteur.join();
    EXPECT_EQ(echecs.load(), 0);
    EXPECT_EQ(lectures_fausses.load(), 0);
    // Whichever writer came last, one complete command must remain for the EA.
    const auto recue = ea.traiter_commande();
    ASSERT_TRUE(recue);
    EXPECT_TRUE(recue->objet.is_object());
    for (const std::string& nom : noms_dans(ea.dossier())) {
        if (nom.ends_with(".tmp")) {
            EXPECT_TRUE(banc_essai::temporaire_au_repos(ea.dossier() / nom)) << nom;
        }
    }
}

}  // namespace
