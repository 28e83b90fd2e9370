// The start-up pass over the baskets noted before the engine stopped: one whose positions its EA shows
// gone is recorded once (at the balance change when the note knows its opening balance), one that may
// still be open (or an EA that cannot be read) is named and kept for the next START, and a record
// already decided before a crash is written whatever the EA shows.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "aiguilleur_strategie/reconciliation.hpp"
#include "aiguilleur_strategie/strategy_kind.hpp"
#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "banc_essai/simulateur_ea/simulateur_ea.hpp"
#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/temps/format_utc.hpp"
#include "db/clotures_en_attente.hpp"
#include "db/history.hpp"

namespace {

namespace db = kavor_trading::db;
using aiguilleur_strategie::StrategyKind;
using banc_essai::TypeEa;

struct CasReconciliation {
    std::string nom;
    TypeEa type;
    StrategyKind kind;
    std::optional<nlohmann::json> status;  // patch over the EA's status; absent: no status written
    bool decidee = false;                   // the engine died after deciding the record
    bool enregistre = false;                // expected: one row, the entry gone
    std::string ligne;                      // expected in the log
    // The note: from the basket's first fill (no close sent), its opening balance, its tickets.
    bool envoyee = true;
    std::optional<double> solde_ouverture;
    std::vector<std::uint64_t> tickets;
    double profit = 4.25;  // expected in the row
};

class Reconciliation : public ::testing::TestWithParam<CasReconciliation> {
protected:
    std::filesystem::path base() const { return dossier_.racine() / "kavor_history.db"; }
    std::filesystem::path fichier() const { return db::chemin_clotures(base()); }
    std::size_t lignes() const {
        auto r = db::get_recent_trades(base(), 10);
        return r ? r->size() : 0;
    }
    banc_essai::DossierTemporaire dossier_;
};

TEST_P(Reconciliation, ClosedIsRecordedOnceOpenWaitsForStart) {
    const auto& cas = GetParam();
    ASSERT_TRUE(db::init_db(base()));
    banc_essai::SimulateurEa ea(dossier_.racine() / "communs", cas.type, "Instance_1");
    ea.definir_prix(1000.0, 1000.2);
    if (cas.status) {
        ea.surcharger_status(*cas.status);
        ea.ecrire_status();
        // The same again as a patch, so that a null removes its key from the file the scan reads.
        auto status = ea.status();
        status.merge_patch(*cas.status);
        ea.ecrire_status_texte(status.dump());
    }
    db::ClotureEnAttente entree{
        .cle = "cle_1",
        .strategie_ea = std::string(aiguilleur_strategie::nom_strategie(cas.kind)),
        .dossier = commun::fichiers::texte_chemin(ea.dossier()),
        .trade = db::ClosedTrade{.symbol = "SYM", .strategy = "Strat", .direction = "SELL", .nb_positions = 2,
                                 .lot_size = 0.1, .avg_entry = 1001.5, .avg_exit = 1001.0, .total_profit = 4.25,
                                 .duration_secs = 7, .is_emergency = false},
        .debut_ms = 1'000,
        .envoi_ms = cas.envoyee ? 8'000 : 0,
        .solde_ouverture = cas.solde_ouverture,
        .tickets = cas.tickets,
        .closed_at = std::nullopt};
    ASSERT_TRUE(db::noter_cloture(fichier(), entree));
    if (cas.decidee) {
        ASSERT_TRUE(db::decider_cloture(fichier(), entree.cle, entree.trade, "2025-03-07T14:00:00+00:00"));
    }

    commun::journal::CaptureJournal capture;
    const commun::temps::HorlogeManuelle horloge{*commun::temps::lire_rfc3339("2025-03-07T15:00:00Z")};
    for (int depart = 0; depart < 2; ++depart) aiguilleur_strategie::reconcilier_clotures(base(), horloge);

    EXPECT_TRUE(capture.contient(cas.ligne)) << cas.ligne << "\n" << ::testing::PrintToString(capture.lignes());
    const auto reste = db::lire_clotures(fichier());
    ASSERT_TRUE(reste);
    EXPECT_EQ(lignes(), cas.enregistre ? 1u : 0u);
    EXPECT_EQ(reste->size(), cas.enregistre ? 0u : 1u);
    if (cas.enregistre) {
        const auto ligne = db::get_recent_trades(base(), 1)->front();
        EXPECT_EQ(ligne.nb_positions, 2);
        EXPECT_DOUBLE_EQ(ligne.total_profit, cas.profit);
        EXPECT_DOUBLE_EQ(ligne.avg_entry, 1001.5);
        EXPECT_DOUBLE_EQ(ligne.avg_exit, cas.decidee ? 1001.0 : 1000.0);  // else the bid the EA shows now
    } else {
        EXPECT_FALSE((*reste)[0].closed_at);  // still the run's to take over at START
    }
}

const char* const enregistre = "clôturé pendant l'arrêt du moteur enregistré";
const char* const en_attente = "il attend le prochain START de sa stratégie.";

INSTANTIATE_TEST_SUITE_P(
    Cas, Reconciliation,
    ::testing::Values(
        CasReconciliation{"step_ferme", TypeEa::Step, StrategyKind::KavorStep, nlohmann::json::object(), false, true,
                          enregistre},
        CasReconciliation{"step_ouvert", TypeEa::Step, StrategyKind::KavorStep, nlohmann::json{{"positions_total", 3}},
                          false, false, "Panier Strat (SYM SELL) dont la clôture a été envoyée avant l'arrêt du moteur "
                                        "toujours ouvert"},
        CasReconciliation{"scalper_ouvert", TypeEa::Scalper, StrategyKind::KavorScalper,
                          nlohmann::json{{"positions_total", 1}}, false, false, "(1 position(s) ouverte(s))"},
        CasReconciliation{"blitz_ferme", TypeEa::Blitz, StrategyKind::RizOrodiVudered, nlohmann::json::object(), false,
                          true, enregistre},
        // Without a count, the tickets it lists are the positions.
        CasReconciliation{"blitz_tickets_sans_compte", TypeEa::Blitz, StrategyKind::RizOrodiVudered,
                          nlohmann::json{{"positions_total", nullptr}, {"tickets", {11, 12}}}, false, false,
                          "(2 position(s) ouverte(s))"},
        CasReconciliation{"gold_ferme", TypeEa::GoldSniper, StrategyKind::GoldSniper, nlohmann::json::object(), false,
                          true, enregistre},
        CasReconciliation{"gold_ouvert", TypeEa::GoldSniper, StrategyKind::GoldSniper,
                          nlohmann::json{{"positions_total", 1}}, false, false, en_attente},
        CasReconciliation{"sans_status", TypeEa::Step, StrategyKind::KavorStep, std::nullopt, false, false,
                          "(statut de l'EA illisible)"},
        // Decided before the crash: written as decided, even though the EA holds a newer basket now.
        CasReconciliation{"deja_decide", TypeEa::Step, StrategyKind::KavorStep, nlohmann::json{{"positions_total", 2}},
                          true, true, enregistre},
        // Killed with the basket open, closed (by the broker) meanwhile: its note from the first fill is
        // recorded at the balance change (the EA's balance is 10,000).
        CasReconciliation{"scalper_tue_puis_ferme", TypeEa::Scalper, StrategyKind::KavorScalper,
                          nlohmann::json::object(), false, true, enregistre, false, 10'004.4, {}, -4.4},
        CasReconciliation{"scalper_tue_encore_ouvert", TypeEa::Scalper, StrategyKind::KavorScalper,
                          nlohmann::json{{"positions_total", 2}}, false, false,
                          "ouvert avant l'arrêt du moteur, peut-être encore ouvert", false, 10'004.4},
        // Other positions than the note's tickets: its own are gone.
        CasReconciliation{"blitz_autres_tickets", TypeEa::Blitz, StrategyKind::RizOrodiVudered,
                          nlohmann::json{{"positions_total", 1}, {"tickets", {9}}}, false, true, enregistre, false,
                          10'001.0, {7}, -1.0},
        CasReconciliation{"blitz_ses_tickets", TypeEa::Blitz, StrategyKind::RizOrodiVudered,
                          nlohmann::json{{"positions_total", 2}, {"tickets", {7, 9}}}, false, false,
                          "peut-être encore ouvert", false,
                          10'001.0, {7}}),
    [](const auto& info) { return info.param.nom; });

}  // namespace
