// The EA simulator against the engine's readers: what it writes must read as each kind's records.
#include <gtest/gtest.h>

#include <thread>

#include <atomic>
#include <filesystem>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "bridge/commande.hpp"
#include "bridge/enregistrements_blitz.hpp"
#include "bridge/enregistrements_indice_sniper.hpp"
#include "bridge/enregistrements_scalper.hpp"
#include "bridge/lecture_fichier.hpp"
#include "decodeur_mt5/decodeur_mt5.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using banc_essai::Encodage;
using banc_essai::SimulateurEa;
using banc_essai::TypeEa;

// The simulator gets its root from communs(), the engine's writer from the environment. Both must
// lead to the same temporary tree, otherwise commands would never reach the simulated EA.
class Simulateur : public testing::Test {
protected:
    // The engine's writer places the exchange root from APPDATA.
    void SetUp() override { temp_.appliquer_environnement(); }
    fs::path communs() const { return banc_essai::fichiers_communs_de(temp_.roaming()); }
    // Reads a file as the engine does and returns the decoded text. A failed read or decode is
    // recorded and gives an empty text, so the parse that follows fails too and the test does not
    // go on with wrong data.
    std::string lire(const fs::path& chemin) {
        auto octets = bridge::lire_fichier_entier(chemin);
        EXPECT_TRUE(octets) << chemin;
        auto texte = decodeur_mt5::decoder_texte_strict_non_vide(octets.value_or(""));
        EXPECT_TRUE(texte) << chemin;
        return texte.value_or("");
    }
    banc_essai::DossierTemporaire temp_;
};

// No loop runs in this test: traiter_commande takes the waiting command in the calling thread, so
// every step is finished when its call returns.
TEST_F(Simulateur, PositionsSimuleesEtProfitSelonLePrix) {
    SimulateurEa ea(communs(), TypeEa::Step, "s");
    // The pair is bid then ask. The buys open at the ask, 2000.2, and are valued at the bid.
    ea.definir_prix(2000.0, 2000.2);
    ASSERT_TRUE(bridge::ecrire_fichier_commande(ea.dossier(), bridge::fichier_commande(type_strategie::StrategyKind::KavorStep),
                                                R"({"action":"BUY","count":3,"req_id":42,"timestamp":1,"volume":0.01})"));
    ASSERT_TRUE(ea.traiter_commande());
    EXPECT_FALSE(fs::exists(ea.chemin_commande()));  // taken
    ASSERT_EQ(ea.positions().size(), 3u);
    ea.definir_prix(2001.2, 2001.4);
    // With the bid at 2001.2 each position has gained 1.0, so the total is 3 x 1.0 x 0.01 x 100 =
    // 3.0. The tolerance covers floating-point rounding.
    EXPECT_NEAR(ea.profit_flottant(), 3 * (2001.2 - 2000.2) * 0.01 * 100, 1e-9);

    // The status goes out as UTF-16 and still has to parse, because lire decodes it before the
    // record sees it.
    const auto status = bridge::scalper::ScalperStatus::from_json(lire(ea.ecrire_status(Encodage::Utf16LeAvecMarque)));
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->positions_total, 3);
    EXPECT_EQ(status->buy_count, 3);
    EXPECT_NEAR(status->profit, 3.0, 1e-9);

    ASSERT_TRUE(bridge::ecrire_fichier_commande(ea.dossier(), bridge::fichier_commande(type_strategie::StrategyKind::KavorStep),
                                                R"({"action":"CLOSE_ALL","count":0,"req_id":1,"timestamp":1,"volume":0.0})"));
    ASSERT_TRUE(ea.traiter_commande());
    EXPECT_TRUE(ea.positions().empty());
    // Closing moves the floating 3.0 into the balance, which started at 10000.
    EXPECT_NEAR(ea.solde(), 10003.0, 1e-9);
}

TEST_F(Simulateur, ExportHistoryDonneLeFichierDuType) {
    const auto fin = std::chrono::system_clock::now();
    struct Cas {
        TypeEa type;
        type_strategie::StrategyKind kind;
    };
    // The four kinds have different history records; sending each through the same command shows
    // that the simulator chooses the file and format from its type.
    for (const Cas& c : {Cas{TypeEa::Scalper, type_strategie::StrategyKind::KavorScalper},
                         Cas{TypeEa::Blitz, type_strategie::StrategyKind::RizOrodiVudered},
                         Cas{TypeEa::GoldSniper, type_strategie::StrategyKind::GoldSniper},
                         Cas{TypeEa::SmartGrid, type_strategie::StrategyKind::SmartGrid}}) {
        SimulateurEa ea(communs(), c.type, "h");
        // Thirty one-minute bars are the only input, so any longer bars in the export must be
        // built from them.
        ea.definir_bougies_m1(banc_essai::generer_bougies_m1(30, fin, 1500.0));
        ASSERT_TRUE(bridge::envoyer_commande_dossier(ea.dossier(), "EXPORT_HISTORY", 0.0));
        ASSERT_TRUE(ea.traiter_commande());
        const std::string texte = lire(ea.chemin_historique());
        switch (c.type) {
            case TypeEa::Scalper: {
                const auto h = bridge::scalper::ScalperStartupPayload::from_json(texte);
                ASSERT_TRUE(h) << h.error();
                EXPECT_EQ(h->m1_history.size(), 30u);
                // The bars of 15 minutes come out of the M1 ones; the exact number is not checked
                // because it depends on where the current time cuts the quarter hours.
                EXPECT_FALSE(h->m15_history.empty());
                break;
            }
            case TypeEa::Blitz: {
                const auto h = bridge::blitz::BlitzHistoryPayload::from_json(texte);
                ASSERT_TRUE(h) << h.error();
                EXPECT_EQ(h->m1_history.size(), 30u);
                break;
            }
            case TypeEa::GoldSniper: {
                const auto h = bridge::StartupPayload::from_json(texte);
                ASSERT_TRUE(h) << h.error();
                EXPECT_EQ(h->m1_history.size(), 30u);
                break;
            }
            // SmartGrid ends up here. Its file also announces a count, which the reader does not
            // compare with the list, so both are checked.
            default: {
                const auto h = bridge::HistoryFile::from_json(texte);
                ASSERT_TRUE(h) << h.error();
                EXPECT_EQ(h->candles.size(), 30u);
                EXPECT_EQ(h->count, 30u);
            }
        }
        // The status of each kind reads as its record too.
        const std::string status = lire(ea.ecrire_status());
        bool lisible = false;
        switch (c.type) {
            case TypeEa::Blitz: lisible = bridge::blitz::BlitzStatusPayload::from_json(status).has_value(); break;
            case TypeEa::SmartGrid: lisible = bridge::Mt5Tick::from_json(status).has_value(); break;
            case TypeEa::Scalper: lisible = bridge::scalper::ScalperStatus::from_json(status).has_value(); break;
            // GoldSniper takes this branch: what is checked is that its status file exists under
            // the expected name, and lire above has already decoded the text.
            default: lisible = fs::exists(ea.dossier() / "Kavor_sniper_status.json");
        }
        EXPECT_TRUE(lisible) << status;
    }
}

TEST_F(Simulateur, CapturesEtDatesDeFichier) {
    SimulateurEa ea(communs(), TypeEa::Scalper, "c");
    const fs::path png = ea.deposer_capture("capture_1.png");
    // Captures go to a folder shared by all EAs, not into the EA's own folder.
    EXPECT_EQ(png, communs() / "KavorCaptures" / "capture_1.png");
    const auto octets = bridge::lire_fichier_entier(png);
    ASSERT_TRUE(octets);
    // These are the eight bytes of the PNG signature. The hex escape ends before the P because P
    // is not a hex digit.
    EXPECT_TRUE(octets->starts_with("\x89PNG\r\n\x1a\n"));

    // A whole second, so the comparison with the file's date stays exact after the clock
    // conversion.
    const auto instant = std::chrono::system_clock::time_point(1'741'356'309s);
    ea.definir_heure(instant);
    ea.ecrire_status();
    EXPECT_EQ(std::chrono::file_clock::to_sys(fs::last_write_time(ea.chemin_status())), instant);
    // Changes the date of the file already written, so a test can age a status without writing it
    // again.
    ea.dater_status(instant - 1h);
    EXPECT_EQ(std::chrono::file_clock::to_sys(fs::last_write_time(ea.chemin_status())), instant - 1h);
}

// Here the EA runs in its own loop, and the test polls its positions with a deadline of 10 s, so a
// lost command ends in a failed assertion and not in a hang.
TEST_F(Simulateur, BoucleDeLEa) {
    SimulateurEa ea(communs(), TypeEa::Blitz, "boucle");
    ea.demarrer(5ms);
    ASSERT_TRUE(bridge::envoyer_commande_dossier(ea.dossier(), "BUY", 0.3));
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (ea.positions().empty() && std::chrono::steady_clock::now() < limite) std::this_thread::yield();
    // Stopped before the checks so that the positions and the status file no longer change while
    // they are read. The last status must by then hold the new position.
    ea.arreter();
    ASSERT_EQ(ea.positions().size(), 1u);
    // Compared exactly: the volume must survive the trip through the command's text unchanged.
    EXPECT_EQ(ea.positions()[0].volume, 0.3);
    const auto status = bridge::blitz::BlitzStatusPayload::from_json(lire(ea.chemin_status()));
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->tickets.size(), 1u);
}

TEST_F(Simulateur, ParcoursDePrixUnPrixParPeriodeAvantLaCommande) {
    SimulateurEa ea(communs(), TypeEa::Scalper, "parcours");
    // Two prices for at least five periods: one is used per period, and the list runs out on
    // purpose.
    ea.suivre_prix({{2000.0, 2000.2}, {2010.0, 2010.2}});
    // Present before the first period: filled at the path's first price, not at the default one.
    ASSERT_TRUE(bridge::envoyer_commande_dossier(ea.dossier(), "BUY", 0.01));
    ea.demarrer(2ms);
    ASSERT_TRUE(ea.attendre_periodes(5, 10s));
    ea.arreter();
    ASSERT_EQ(ea.positions().size(), 1u);
    // The ask of the first price. A fill at 2010.2 would mean that the command was taken a period
    // late.
    EXPECT_EQ(ea.positions()[0].prix_ouverture, 2000.2);
    // The list is spent: its last price stays.
    EXPECT_GE(ea.prix_suivis(), 5u);
    const auto status = bridge::scalper::ScalperStatus::from_json(lire(ea.chemin_status()));
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->bid, 2010.0);
    // The position opened at 2000.2 is valued at the final bid: (2010.0 - 2000.2) x 0.01 x 100 =
    // 9.8.
    EXPECT_NEAR(status->profit, (2010.0 - 2000.2) * 0.01 * 100, 1e-9);

    // A function of the time since the loop started, asked once per period.
    std::atomic<std::int64_t> dernier{-1};
    // The function runs while the loop is active and holds dernier by reference, so the loop must
    // be stopped before dernier goes out of scope. Starting from -1 lets a first time of 0 pass
    // the check.
    ea.suivre_prix([&dernier](std::chrono::milliseconds t) {
        EXPECT_GE(t.count(), dernier.load());
        dernier = t.count();
        return banc_essai::PrixEa{1500.0 + static_cast<double>(t.count()), 1500.5 + static_cast<double>(t.count())};
    });
    ea.demarrer(2ms);
    // The target is relative to the current count, since the first run's periods may already be
    // included.
    ASSERT_TRUE(ea.attendre_periodes(ea.periodes() + 3, 10s));
    ea.arreter();
    const auto apres = bridge::scalper::ScalperStatus::from_json(lire(ea.chemin_status()));
    ASSERT_TRUE(apres) << apres.error();
    // The last time asked for must be the one behind the last status written; a further call
    // without a status would make the two differ.
    EXPECT_EQ(apres->bid, 1500.0 + static_cast<double>(dernier.load()));
}

// A lagging EA: the status shows the position it opened only once the lag has passed.
TEST_F(Simulateur, EaEnRetardMontreSaPositionApresLeRetard) {
    SimulateurEa ea(communs(), TypeEa::Scalper, "en_retard");
    // Long against the 10 ms period, so many statuses are written while the position is still
    // hidden.
    ea.definir_retard_status(600ms);
    ea.demarrer(10ms);
    ASSERT_TRUE(ea.attendre_periodes(5, 10s));  // flat statuses written first
    ASSERT_TRUE(bridge::envoyer_commande_dossier(ea.dossier(), "BUY", 0.05));
    ASSERT_TRUE(ea.attendre_action("BUY", 10s));
    // Measured from the moment the test saw the command taken. The real take is slightly earlier,
    // so the measured lag can come out shorter than 600 ms.
    const auto pris = std::chrono::steady_clock::now();
    // The position exists at once inside the simulator; the lag concerns what the status shows.
    ASSERT_EQ(ea.positions().size(), 1u);
    // Returns -1 when the status does not parse, a value that no position count equals, so the
    // polling goes on.
    auto positions = [&] {
        const auto s = bridge::scalper::ScalperStatus::from_json(lire(ea.chemin_status()));
        return s ? s->positions_total : -1;
    };
    while (positions() != 1 && std::chrono::steady_clock::now() - pris < 10s) std::this_thread::sleep_for(5ms);
    // Shown well after the take (the margin is for a test thread that woke late).
    EXPECT_GE(std::chrono::steady_clock::now() - pris, 200ms);
    EXPECT_EQ(positions(), 1);
    ea.arreter();
}

TEST_F(Simulateur, EaLenteLaisseLaCommandeDansSonEmplacement) {
    SimulateurEa ea(communs(), TypeEa::Scalper, "lente");
    // An hour is far longer than the test, so the command stays in its slot until the delay is
    // lifted below.
    ea.definir_delai_commande(1h);
    ea.demarrer(2ms);
    ASSERT_TRUE(bridge::envoyer_commande_dossier(ea.dossier(), "SELL", 0.01));
    // Ten more periods must pass first: without them a file still in place could simply mean that
    // the loop had not looked yet.
    ASSERT_TRUE(ea.attendre_periodes(ea.periodes() + 10, 10s));
    EXPECT_TRUE(fs::exists(ea.chemin_commande()));
    EXPECT_TRUE(ea.commandes_recues().empty());
    // A command renamed over it replaces it in the slot: the EA takes only the newer one.
    ASSERT_TRUE(bridge::envoyer_commande_dossier(ea.dossier(), "BUY", 0.05));
    ASSERT_TRUE(ea.attendre_periodes(ea.periodes() + 3, 10s));
    // The delay is changed while the loop runs, and the waiting command is then due.
    ea.definir_delai_commande(0ms);
    // The result is kept and the loop stopped before anything is asserted, so a failure does not
    // leave the test with the EA still running.
    const auto prise = ea.attendre_action("BUY", 10s);
    ea.arreter();
    ASSERT_TRUE(prise);
    // One command in all: the SELL was overwritten in the slot and never received.
    ASSERT_EQ(ea.commandes_recues().size(), 1u);
    EXPECT_FALSE(fs::exists(ea.chemin_commande()));
    EXPECT_EQ(ea.positions().size(), 1u);
}

TEST_F(Simulateur, EcritureDuStatusEnPlaceOuParRenommage) {
    // A hard link follows the file's content only while the file is rewritten in place.
    struct Cas {
        banc_essai::Ecriture ecriture;
        bool lien_suit;
    };
    for (const Cas& c : {Cas{banc_essai::Ecriture::EnPlace, true}, Cas{banc_essai::Ecriture::Entiere, false}}) {
        // A separate folder per case, because creating the hard link fails if that name already
        // exists.
        SimulateurEa ea(communs(), TypeEa::Scalper, c.lien_suit ? "en_place" : "entiere");
        ea.definir_prix(1000.0, 1000.2);
        // A first status has to exist before it can be linked; it carries the bid 1000.0.
        ea.ecrire_status();
        const fs::path lien = ea.dossier() / "lien_status";
        fs::create_hard_link(ea.chemin_status(), lien);
        // Sets how the loop writes its statuses from now on; the first one was written directly.
        ea.definir_ecriture_boucle(c.ecriture);
        ea.suivre_prix({{1234.5, 1234.7}});
        ea.demarrer(2ms);
        ASSERT_TRUE(ea.attendre_periodes(3, 10s));
        ea.arreter();
        const auto vu = bridge::scalper::ScalperStatus::from_json(lire(lien));
        ASSERT_TRUE(vu) << vu.error();
        // Writing in place changes the content that both names share, so the link shows 1234.5.
        // Renaming a new file over the status leaves the link on the old content, 1000.0.
        EXPECT_EQ(vu->bid, c.lien_suit ? 1234.5 : 1000.0);
    }
}

TEST_F(Simulateur, StatusSuiviDeCaracteresNuls) {
    struct Cas {
        Encodage encodage;
        // A NUL character takes one byte in UTF-8 and two in UTF-16, so seven of them are 7 or 14
        // bytes.
        std::size_t octets_par_nul;
    };
    for (const Cas& c : {Cas{Encodage::Utf8, 1}, Cas{Encodage::Utf16LeAvecMarque, 2}}) {
        SimulateurEa ea(communs(), TypeEa::Step, "nuls");
        ea.definir_nuls_finaux(7);
        const auto octets = bridge::lire_fichier_entier(ea.ecrire_status(c.encodage));
        ASSERT_TRUE(octets);
        // The object's closing brace, then exactly seven NUL characters.
        const std::string accolade = c.octets_par_nul == 2 ? std::string("}\0", 2) : std::string("}");
        // Starting the comparison at the brace fixes the number of NULs: one too many or too few
        // would shift it. In UTF-16LE the brace has a zero byte of its own, which accolade
        // includes.
        EXPECT_TRUE(octets->ends_with(accolade + std::string(7 * c.octets_par_nul, '\0')));
        // The engine's strict decoding drops the terminators: the record reads.
        const auto status = bridge::scalper::ScalperStatus::from_json(lire(ea.chemin_status()));
        EXPECT_TRUE(status) << status.error();
    }
}

}  // namespace
