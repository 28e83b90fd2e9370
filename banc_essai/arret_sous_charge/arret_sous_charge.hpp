#pragma once
// STOP under load, against a running `kavor_trading`: N smart-grid charts whose simulated EAs rewrite
// their status every period, on a price that swings, and take every command (the history asked for, the
// orders, the CLOSE_ALLs), a client polling STATUS_REQUEST every few milliseconds, a client sending
// MANUAL_ORDER CLOSE_ALL at random moments, and START/STOP cycles racing them on a third client.
//
// Checked at each cycle: every request answers within its deadline; each STOP answers with success and
// a CLOSE_ALL reaches every chart folder between the STOP and a few seconds after its reply; from that
// reply to the next START no chart takes any command but a CLOSE_ALL (no order of the ended run). The
// first request left unanswered ends the whole drive: the engine is wedged.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace banc_essai {

struct ReglagesArretSousCharge {
    std::filesystem::path fichiers_communs;  // the engine's MetaQuotes/Terminal/Common/Files
    std::string nom_tube = "kavoria_core";
    std::size_t graphiques = 200;
    std::size_t cycles = 3;
    std::chrono::milliseconds periode_ea{20};
    std::chrono::milliseconds periode_status{3};
    // Manual orders come at a random moment up to this far apart.
    std::chrono::milliseconds ecart_ordres_manuels{300};
    // How long a run trades once every chart has had a command, before its STOP.
    std::chrono::milliseconds duree_run{1000};
    std::chrono::milliseconds delai_reponse{10000};
    // Every chart's first command after START, and every folder's CLOSE_ALL after a STOP's reply.
    std::chrono::milliseconds delai_graphiques{30000};
    std::uint64_t graine = 1;
};

struct BilanArretSousCharge {
    std::size_t cycles = 0;  // STOPs answered, each one cycle
    std::size_t stops_en_echec = 0;  // answered without success
    std::size_t close_all_manquants = 0;  // (STOP, folder) with no CLOSE_ALL
    std::size_t ordres_tardifs = 0;  // commands other than CLOSE_ALL taken between a STOP's reply and the next START
    std::size_t graphiques_non_servis = 0;  // (run, chart) with no command before the STOP
    std::size_t sans_reponse = 0;  // requests of any client left unanswered
    std::size_t status_repondus = 0;
    std::size_t ordres_manuels_repondus = 0;
    std::size_t commandes_prises = 0;
    double pire_stop_ms = 0.0;
    std::string premier_blocage;  // the first request left unanswered, when any

    bool sain() const {
        return stops_en_echec == 0 && close_all_manquants == 0 && ordres_tardifs == 0 && graphiques_non_servis == 0 &&
               sans_reponse == 0;
    }
};

// Starts the charts' EAs ("Graphique_NNNN" in the grid's kind folder) and drives the cycles; the
// engine must already be serving its pipe. Blocks until the cycles are done or the engine is wedged.
BilanArretSousCharge executer_arret_sous_charge(const ReglagesArretSousCharge& reglages);

// One line of figures, in French.
std::string texte_bilan(const BilanArretSousCharge& bilan);

}  // namespace banc_essai
