// The watcher side of a chart: which events carry a record into the chart task, and the watcher
// started on a real folder.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/journal/capture_journal.hpp"
#include "banc_essai/support/executer_coroutine.hpp"
#include "banc_essai/support/sous_wine.hpp"
#include "strategies/smart_grid/demarreur_du_moteur_de_smartgrid/demarreur.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plateforme::ErreurSurveillance;
using plateforme::EvenementDossier;
using plateforme::TypeEvenementDossier;
using strategies::smart_grid::demarreur::relayer_tick_mt5;

// Binary mode keeps the bytes as given, which the UTF-16 case needs. The temporary stream is
// closed at the end of the statement, so the content is in the file before the caller goes on.
void ecrire(const fs::path& chemin, std::string_view octets) { std::ofstream(chemin, std::ios::binary) << octets; }

// The record the callback sends for `evenement`, if any.
std::optional<bridge::Mt5Tick> relayer(const fs::path& status,
                                       const std::expected<EvenementDossier, ErreurSurveillance>& evenement,
                                       strategies::commun::SuiviFichier* suivi = nullptr) {
    // The context is never run: it only lends the channel an executor. The record must therefore
    // be in the channel when relayer_tick_mt5 returns, since essayer_recevoir looks once without
    // waiting; an empty result means nothing was sent.
    boost::asio::io_context contexte;
    auto [emetteur, recepteur] =
        commun::execution::creer_canal<bridge::Mt5Tick>(contexte.get_executor(), commun::execution::capacite_illimitee);
    relayer_tick_mt5(status, emetteur, evenement, suivi);
    return recepteur.essayer_recevoir();
}

// One event handed to the callback, with the file content it finds. The event is an expected value
// so that a watcher error can be a case like the others.
struct CasEvenement {
    std::string nom;
    std::string contenu;  // bytes of kavorstatus.json
    std::expected<EvenementDossier, ErreurSurveillance> evenement;
    bool relaye;
};

TEST(RelaisStatus, OnlyACreateOrModifyOfTheStatusFileWithAValidRecordIsSent) {
    banc_essai::DossierTemporaire temp;
    const fs::path status = temp.racine() / "kavorstatus.json";
    const fs::path autre = temp.racine() / "kavorcommand.json";
    const std::string valide = R"({"symbol":"Crash 500 Index","bid":5000.5,"ask":5001.0,"positions":2,"tickets":{"7":-1.5}})";
    // UTF-16 little endian: the mark FF FE, then each character followed by a zero byte, so '{'
    // becomes 7B 00. This holds because the record is pure ASCII.
    std::string utf16 = "\xFF\xFE";
    for (char c : valide) utf16 += std::string{c, '\0'};
    const std::vector<CasEvenement> cas{
        {"modification", valide, EvenementDossier{TypeEvenementDossier::modification, {status}}, true},
        {"creation_parmi_d_autres", valide, EvenementDossier{TypeEvenementDossier::creation, {autre, status}}, true},
        {"utf16", utf16, EvenementDossier{TypeEvenementDossier::modification, {status}}, true},
        {"suppression", valide, EvenementDossier{TypeEvenementDossier::suppression, {status}}, false},
        {"autre_fichier", valide, EvenementDossier{TypeEvenementDossier::modification, {autre}}, false},
        {"illisible", R"({"symbol":"Crash 500 Index","bid":)", EvenementDossier{TypeEvenementDossier::modification, {status}},
         false},
        {"erreur", valide, std::unexpected(ErreurSurveillance{"événements perdus", {status}}), false},
    };
    // The status file is rewritten before each event. In the deletion, other-file and error cases
    // it holds a valid record, so the refusal can only come from the event itself.
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        ecrire(status, c.contenu);
        const auto recu = relayer(status, c.evenement);
        ASSERT_EQ(recu.has_value(), c.relaye);
        if (recu) {
            EXPECT_EQ(recu->symbol, "Crash 500 Index");
            EXPECT_EQ(recu->positions, 2u);
            // The ticket key is text in the JSON, "7", and is expected as the number 7.
            EXPECT_EQ(recu->tickets, (std::map<std::uint64_t, double>{{7, -1.5}}));
        }
    }
}

// Values no market has: never relayed, one WARN per change of the file.
struct CasRecord {
    // One step of a sequence: warn_total is cumulative, so the order of the cases matters.
    std::string nom;
    std::string contenu;
    bool relaye;
    std::size_t warn_total;  // WARN lines so far
};

TEST(RelaisStatus, UnRecordSansMarcheNEstPasRelayeEtSignaleUneFoisParChangement) {
    banc_essai::DossierTemporaire temp;
    // The records of this test carry no symbol, so the name expected in the WARN can only come
    // from this folder.
    const fs::path dossier = temp.racine() / "Volatility 75";
    fs::create_directories(dossier);
    const fs::path status = dossier / "kavorstatus.json";
    // The count goes 0, 1, 1, 1, 2, 3, 3. Rewriting the same impossible prices, even with a
    // timestamp added, adds no line; a missing quote and then an absurd ticket profit add one
    // each. The last record is relayed and leaves the count at 3.
    const std::vector<CasRecord> cas{
        {"marche", R"({"bid":5000.5,"ask":5001.0,"positions":1,"tickets":{"7":-1.5}})", true, 0},
        {"prix_absurde", R"({"bid":1e308,"ask":1e308,"positions":0})", false, 1},
        {"meme_fichier_relu", R"({"bid":1e308,"ask":1e308,"positions":0})", false, 1},
        {"meme_defaut_reecrit", R"({"bid":1e308,"ask":1e308,"positions":0,"timestamp":5})", false, 1},
        {"sans_cotation", R"({"bid":0.0,"ask":0.0,"positions":1})", false, 2},
        {"profit_de_position_absurde", R"({"bid":5000.5,"ask":5001.0,"positions":1,"tickets":{"7":-1e300}})", false, 3},
        {"marche_de_nouveau", R"({"bid":5000.5,"ask":5001.0,"positions":1})", true, 3},
    };
    commun::journal::CaptureJournal capture;
    // Shared by all the cases, like the capture: it carries what was already reported from one
    // event to the next.
    strategies::commun::SuiviFichier suivi;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        ecrire(status, c.contenu);
        EXPECT_EQ(relayer(status, EvenementDossier{TypeEvenementDossier::modification, {status}}, &suivi).has_value(),
                  c.relaye);
        std::size_t warn = 0;
        for (const auto& l : capture.lignes())
            warn += l.find("⚠️ [SmartGrid] Status ignoré pour Volatility 75, valeurs impossibles : ") != std::string::npos;
        EXPECT_EQ(warn, c.warn_total) << testing::PrintToString(capture.lignes());
    }
}

TEST(SurveillanceStatus, RecordsOfTheRealFolderArriveAndAMissingFolderIsAnError) {
    banc_essai::DossierTemporaire temp;
    const fs::path dossier = temp.racine() / "Indice" / "Boom_1000";
    // The folder does not exist yet, so the start must fail at once with an error text; no
    // coroutine is needed to see it.
    const auto manquant =
        strategies::smart_grid::demarreur::demarrer_surveillance_status(dossier, boost::asio::system_executor());
    ASSERT_FALSE(manquant);
    EXPECT_TRUE(manquant.error().starts_with("Erreur surveillance dossier MT5: ")) << manquant.error();

    fs::create_directories(dossier);
    auto recu = banc_essai::executer_coroutine([&](auto executeur) -> boost::asio::awaitable<std::optional<bridge::Mt5Tick>> {
        auto surveillance = strategies::smart_grid::demarreur::demarrer_surveillance_status(dossier, executeur);
        // An ASSERT cannot be used here, as its plain return is not allowed in a coroutine. The
        // empty result is caught by the ASSERT after it.
        if (!surveillance) co_return std::nullopt;
        // Written under another name, then renamed over the status file, as the EA does.
        ecrire(dossier / "kavorstatus.tmp", R"({"symbol":"Boom 1000 Index","bid":9000.25,"ask":9000.75})");
        // The watcher is already running at this point, so the rename happens under its eyes, and
        // the status name never shows a half-written record.
        fs::rename(dossier / "kavorstatus.tmp", dossier / "kavorstatus.json");
        co_return co_await surveillance->records.recevoir();
    });
    ASSERT_TRUE(recu);
    EXPECT_EQ(recu->symbol, "Boom 1000 Index");
    EXPECT_EQ(recu->bid, 9000.25);
}

// The chart folder goes away: the channel closes (its chart task then ends), records before it came.
// Also when the command writer makes the folder again at once: that is another folder, unwatched.
TEST(SurveillanceStatus, TheChannelClosesWhenTheFolderGoesAway) {
    KAVOR_SAUTER_SOUS_WINE("wine ne retire le dossier qu'une fois sa surveillance fermée et ne la prévient pas");
    for (const bool recree : {false, true}) {
        SCOPED_TRACE(recree ? "recréé aussitôt" : "supprimé");
        banc_essai::DossierTemporaire temp;
        const fs::path dossier = temp.racine() / "Indice" / "Boom_1000";
        fs::create_directories(dossier);
        auto lus = banc_essai::executer_coroutine([&](auto executeur) -> boost::asio::awaitable<std::vector<double>> {
            std::vector<double> bids;
            auto surveillance = strategies::smart_grid::demarreur::demarrer_surveillance_status(dossier, executeur);
            // An empty list means the watcher did not start, as opposed to a list ending in -1.
            if (!surveillance) co_return bids;
            ecrire(dossier / "kavorstatus.json", R"({"symbol":"Boom 1000 Index","bid":9000.25})");
            // The removal follows the write at once, so the record may or may not be read in time;
            // that is why only the last value is checked.
            fs::remove_all(dossier);
            if (recree) {
                fs::create_directories(dossier);
                ecrire(dossier / "kavorcommand.json", "{}");
            }
            while (auto tick = co_await surveillance->records.recevoir()) bids.push_back(tick->bid);
            // Reached only once recevoir has returned nothing, which ends the loop above.
            bids.push_back(-1.0);  // the channel closed
            co_return bids;
        });
        // Must come first: back() on an empty vector is undefined.
        ASSERT_FALSE(lus.empty());
        EXPECT_EQ(lus.back(), -1.0);
    }
}

}  // namespace
