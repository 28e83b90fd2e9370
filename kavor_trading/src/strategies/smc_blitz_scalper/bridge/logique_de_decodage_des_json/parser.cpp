/*
 * Reads the EA's status and history files into typed records through one retry loop, lire, which
 * differs per file only in record type, attempts and delay. A status then passes a plausibility
 * check before it is returned; a history is returned as decoded.
 */
#include "strategies/smc_blitz_scalper/bridge/logique_de_decodage_des_json/parser.hpp"

#include <string_view>
#include <thread>

#include "commun/journal/journal.hpp"
#include "commun/texte/unicode.hpp"
#include "strategies/commun/commun.hpp"

namespace strategies::smc_blitz_scalper::bridge::logique_de_decodage_des_json {
namespace {

using namespace std::chrono_literals;

spdlog::logger& journal() {
    static const auto j = ::commun::journal::journal(
        "kavor_trading::strategies::smc_blitz_scalper::bridge::logique_de_decodage_des_json::parser");
    return *j;
}

// Returns the first attempt that decodes. The pause comes before attempts 2 and later, so 3
// attempts at 15 ms wait 30 ms at most and a first success waits not at all.
template <class Enregistrement>
std::optional<Enregistrement> lire(const std::filesystem::path& chemin, int essais, std::chrono::milliseconds attente,
                                   std::string_view etiquette, const Pause& pause,
                                   strategies::commun::SuiviFichier* suivi = nullptr) {
    for (int essai = 1; essai <= essais; ++essai) {
        if (essai > 1) pause(attente);
        const auto texte = strategies::commun::lire_texte_ea(chemin);
        // Noted before the blank and JSON tests, so the tracker knows the current content when
        // signaler or accepter_status is asked about it.
        if (texte && suivi) suivi->noter(*texte);
        // Trimming serves only this emptiness test; the decoder receives the full text.
        if (!texte || ::commun::texte::rogner(*texte).empty()) continue;
        auto lu = Enregistrement::from_json(*texte);
        if (lu) return std::move(*lu);
        // Earlier failures stay silent because the file may be mid-write. Without a tracker the
        // error is logged each time; with one, signaler decides.
        if (essai == essais && (!suivi || suivi->signaler(lu.error())))
            journal().error("❌ [DUR IZORU {}] JSON invalide : {}", etiquette, lu.error());
    }
    return std::nullopt;
}

}  // namespace

void dormir(std::chrono::milliseconds duree) { std::this_thread::sleep_for(duree); }

// Runs the shared market checks on prices and account values, then adds the two optional fields.
std::optional<std::string> valeurs_impossibles(const ::bridge::blitz::BlitzStatusPayload& s) {
    auto controle = strategies::commun::ControleValeurs::marche(s.bid, s.ask, s.profit, s.balance, s.equity);
    controle.prix_facultatif("open_price", s.open_price).positions("positions_total", s.positions_total);
    return controle.motif();
}

std::optional<::bridge::blitz::BlitzStatusPayload> lire_status_blitz(const std::filesystem::path& chemin,
                                                                     const Pause& pause,
                                                                     strategies::commun::SuiviFichier* suivi) {
    auto lu = lire<::bridge::blitz::BlitzStatusPayload>(chemin, 2, 5ms, "STATUS", pause, suivi);
    // The order matters: the record is dereferenced only once it is known to exist.
    if (!lu || !strategies::commun::accepter_status(valeurs_impossibles(*lu), suivi, journal(), "[DUR IZORU STATUS]"))
        return std::nullopt;
    return lu;
}

std::optional<::bridge::blitz::BlitzHistoryPayload> lire_historique_blitz(const std::filesystem::path& chemin,
                                                                          const Pause& pause) {
    auto lu = lire<::bridge::blitz::BlitzHistoryPayload>(chemin, 3, 15ms, "HISTORY", pause);
    if (lu) journal().info("📦 [DUR IZORU HISTORY] Reçu : {} bougies M1", lu->m1_history.size());
    return lu;
}

}  // namespace strategies::smc_blitz_scalper::bridge::logique_de_decodage_des_json
