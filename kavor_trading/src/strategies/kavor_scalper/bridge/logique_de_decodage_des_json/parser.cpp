/*
 * Turns a file on disk into a checked record, giving the file a few chances because it may be
 * caught in the middle of being written. Both readers loop over `tentative`, which reads, trims
 * and parses once, and both sleep through the injected `pause` before every attempt but the first.
 * They part after a successful parse: a status must still pass `valeurs_impossibles` and stays on
 * disk, while a start-up history is consumed by deleting its file.
 */
#include "strategies/kavor_scalper/bridge/logique_de_decodage_des_json/parser.hpp"

#include <expected>
#include <string>
#include <system_error>
#include <thread>

#include "commun/journal/journal.hpp"
#include "commun/texte/unicode.hpp"
#include "strategies/commun/commun.hpp"

namespace strategies::kavor_scalper::bridge::logique_de_decodage_des_json {
namespace {

auto journal() {
    return ::commun::journal::journal(
        "kavor_trading::strategies::kavor_scalper::bridge::logique_de_decodage_des_json::parser");
}

// One attempt: the record, or the parser's error (`nullopt` inside when nothing was parsed: the file
// could not be read or decoded, or held only white space).
template <class R>
std::expected<R, std::optional<std::string>> tentative(const std::filesystem::path& chemin,
                                                       strategies::commun::SuiviFichier* suivi = nullptr) {
    auto texte = strategies::commun::lire_texte_ea(chemin);
    if (!texte) return std::unexpected(std::nullopt);
    // The content is noted before the blank and JSON checks, so the tracker also knows texts that
    // turn out unusable. `signaler` and `accepter_status` are consulted later for this same
    // reading.
    if (suivi) suivi->noter(*texte);
    if (::commun::texte::rogner(*texte).empty()) return std::unexpected(std::nullopt);
    auto record = R::from_json(*texte);
    if (!record) return std::unexpected(std::move(record.error()));
    return std::move(*record);
}

}  // namespace

void pause_fil(std::chrono::milliseconds duree) { std::this_thread::sleep_for(duree); }

std::optional<std::string> valeurs_impossibles(const ScalperStatus& s) {
    auto controle = strategies::commun::ControleValeurs::marche(s.bid, s.ask, s.profit, s.balance, s.equity);
    controle.prix_facultatif("m1_high_30", s.m1_high_30)
        .prix_facultatif("m1_low_30", s.m1_low_30)
        .positions("positions_total", s.positions_total)
        .positions("buy_count", s.buy_count)
        .positions("sell_count", s.sell_count)
        .montant("buy_profit", s.buy_profit)
        .montant("sell_profit", s.sell_profit);
    return controle.motif();
}

std::optional<ScalperStatus> lire_status_scalper(const std::filesystem::path& chemin, const PauseLecture& pause,
                                                 strategies::commun::SuiviFichier* suivi, std::string_view etiquette) {
    constexpr int tentatives = 2;
    for (int i = 1; i <= tentatives; ++i) {
        if (i > 1) pause(std::chrono::milliseconds(5));
        auto lu = tentative<ScalperStatus>(chemin, suivi);
        if (lu) {
            // Impossible values end the call at once, without a second attempt: the text parsed as
            // a whole record, so it is not treated as a half-written file.
            if (!strategies::commun::accepter_status(valeurs_impossibles(*lu), suivi, *journal(), etiquette))
                return std::nullopt;
            return std::move(*lu);
        }
        // `lu.error()` tests whether there is a parser message. A file that was unreadable or
        // blank on the last attempt carries none, so it yields nothing silently.
        if (i == tentatives && lu.error() && (!suivi || suivi->signaler(*lu.error())))
            journal()->error("❌ {} JSON invalide : {}", etiquette, *lu.error());
    }
    return std::nullopt;
}

std::optional<ScalperStartupPayload> lire_startup_scalper(const std::filesystem::path& chemin,
                                                          const PauseLecture& pause) {
    constexpr int tentatives = 3;
    for (int i = 1; i <= tentatives; ++i) {
        if (i > 1) pause(std::chrono::milliseconds(15));
        auto lu = tentative<ScalperStartupPayload>(chemin);
        if (lu) {
            journal()->info("📦 [SCALPER STARTUP] Reçu : M15={} | M5={} | M1={}", lu->m15_history.size(),
                            lu->m5_history.size(), lu->m1_history.size());
            // With an `error_code`, `remove` reports a failure there instead of throwing, so the
            // record already parsed still reaches the caller.
            std::error_code ec;
            std::filesystem::remove(chemin, ec);  // a file that will not go is read again later: harmless
            return std::move(*lu);
        }
        if (i == tentatives && lu.error())
            journal()->error("❌ [SCALPER STARTUP] JSON invalide : {}", *lu.error());
    }
    return std::nullopt;
}

}  // namespace strategies::kavor_scalper::bridge::logique_de_decodage_des_json
