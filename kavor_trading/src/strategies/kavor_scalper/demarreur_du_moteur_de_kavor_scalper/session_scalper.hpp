#pragma once
// Inside the scalper starter: what one run owns (settings, journal, engine, EA paths, radar, loop
// wait) and the loop variables of its turns.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "bridge/enregistrements_scalper.hpp"
#include "commun/execution/canal.hpp"
#include "plateforme/surveillance_dossier.hpp"
#include "commun/temps/horloge.hpp"
#include "config/kavor_scalper_config.hpp"
#include "etat_moteur/engine_state.hpp"
#include "gestionnaire_logs/journal_session.hpp"
#include "strategies/commun/commun.hpp"
#include "strategies/commun/panier.hpp"
#include "strategies/kavor_scalper/core/scalper_engine.hpp"

namespace strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper {

inline constexpr std::string_view cible_demarreur =
    "kavor_trading::strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper::demarreur";

struct SessionScalper {
    etat_moteur::Execution execution;
    strategies::commun::ServicesStrategie services;
    KavorScalperConfig config;
    gestionnaire_logs::JournalSession journal;
    std::unique_ptr<strategies::kavor_scalper::core::ScalperEngine> moteur;
    std::filesystem::path dossier;
    std::filesystem::path chemin_status;
    std::filesystem::path chemin_startup;
    std::optional<strategies::commun::Radar> radar;  // its notices are moved into `attente`
    std::unique_ptr<strategies::commun::AttenteBoucle> attente;
    std::optional<::commun::execution::Emetteur<plateforme::EvenementDossier>> emetteur_muet;

    // Loop variables.
    // Which wake-ups bring a new status file (set once the folder is known).
    std::optional<strategies::commun::SuiviStatus> changement_status;
    ::commun::temps::InstantMonotone derniere_pensee{};
    ::commun::temps::InstantMonotone debut_boucle{};
    std::int64_t debut_boucle_utc_ms = 0;
    strategies::commun::SuiviPanier panier;
    // Entries and reinforcements sent and not shown yet: they count in the cap (set once the folder is known).
    std::optional<strategies::commun::EntreesDuRun> en_vol;
    std::int32_t positions_precedentes = 0;
    double dernier_profit_flottant = 0.0;
    std::string dernier_symbole;
    double dernier_bid = 0.0;
    bool panier_enregistre = false;
    // The status file's contents as read, and whether its data are fresh enough to open positions.
    strategies::commun::SuiviFichier suivi_status;
    strategies::commun::GardeFraicheur fraicheur;
    // A reading that gave nothing stands for the periodic one: an unreadable file is not read again
    // on every tick.
    std::optional<::commun::temps::InstantMonotone> derniere_lecture_ratee;
    // Set when the loop starts.
    strategies::commun::RelanceHistorique relance_historique{::commun::temps::InstantMonotone{}};
};

enum class SuiteTour { continuer, fin_de_session };

// The basket's record as the loop would make it now, from a status's symbol and bid.
kavor_trading::db::ClosedTrade trade_du_panier(const SessionScalper& session, const std::string& symbol, double bid,
                                               std::int32_t positions, double profit);

// STOP seen with a basket open: its close is kept on disk and, once the EA shows it gone, recorded.
boost::asio::awaitable<void> solder_a_l_arret(SessionScalper& session);

// Loads the start-up history at `chemin` into the engine; true when it held M1 candles.
bool charger_historique(SessionScalper& session, const std::filesystem::path& chemin);

// One turn with the loop wait's outcome.
boost::asio::awaitable<SuiteTour> executer_tour(SessionScalper& session, strategies::commun::IssueAttente issue);

}  // namespace strategies::kavor_scalper::demarreur_du_moteur_de_kavor_scalper
