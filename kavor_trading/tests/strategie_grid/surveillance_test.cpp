// The watcher side of a chart: which events carry a record into the chart task, and the watcher
// started on a real folder.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/support/executer_coroutine.hpp"
#include "strategies/smart_grid/demarreur_du_moteur_de_smartgrid/demarreur.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plateforme::ErreurSurveillance;
using plateforme::EvenementDossier;
using plateforme::TypeEvenementDossier;
using strategies::smart_grid::demarreur::relayer_tick_mt5;

void ecrire(const fs::path& chemin, std::string_view octets) { std::ofstream(chemin, std::ios::binary) << octets; }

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
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        ecrire(status, c.contenu);
        boost::asio::io_context contexte;
        auto [emetteur, recepteur] =
            commun::execution::creer_canal<bridge::Mt5Tick>(contexte.get_executor(), commun::execution::capacite_illimitee);
        relayer_tick_mt5(status, emetteur, c.evenement);
        const auto recu = recepteur.essayer_recevoir();
        ASSERT_EQ(recu.has_value(), c.relaye);
        if (recu) {
            EXPECT_EQ(recu->symbol, "Crash 500 Index");
            EXPECT_EQ(recu->positions, 2u);
            EXPECT_EQ(recu->tickets, (std::map<std::uint64_t, double>{{7, -1.5}}));
        }
    }
}

TEST(SurveillanceStatus, RecordsOfTheRealFolderArriveAndAMissingFolderIsAnError) {
    banc_essai::DossierTemporaire temp;
    const fs::path dossier = temp.racine() / "Indice" / "Boom_1000";
    const auto manquant =
        strategies::smart_grid::demarreur::demarrer_surveillance_status(dossier, boost::asio::system_executor());
    ASSERT_FALSE(manquant);
    EXPECT_TRUE(manquant.error().starts_with("Erreur surveillance dossier MT5: ")) << manquant.error();

    fs::create_directories(dossier);
    auto recu = banc_essai::executer_coroutine([&](auto executeur) -> boost::asio::awaitable<std::optional<bridge::Mt5Tick>> {
        auto surveillance = strategies::smart_grid::demarreur::demarrer_surveillance_status(dossier, executeur);
        if (!surveillance) co_return std::nullopt;
        // Written under another name, then renamed over the status file, as the EA does.
        ecrire(dossier / "kavorstatus.tmp", R"({"symbol":"Boom 1000 Index","bid":9000.25,"ask":9000.75})");
        fs::rename(dossier / "kavorstatus.tmp", dossier / "kavorstatus.json");
        co_return co_await surveillance->ticks.recevoir();
    });
    ASSERT_TRUE(recu);
    EXPECT_EQ(recu->symbol, "Boom 1000 Index");
    EXPECT_EQ(recu->bid, 9000.25);
}

}  // namespace
