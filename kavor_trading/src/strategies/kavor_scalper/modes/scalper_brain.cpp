/*
 * Decides whether to open a scalping trade and on which side, and tracks runs of same-side
 * entries. decide_entry first applies the timing and basket limits, then computes indicators from
 * the candles, and finally follows one of two paths: pullback entries in rafale mode, fresh EMA
 * crosses otherwise. Both paths share the same support, resistance and exhaustion vetoes. It only
 * reads the wave state; update_wave_pause writes it, and must be called after an entry for the
 * minimum gap and the pause to take effect.
 */
#include "strategies/kavor_scalper/modes/scalper_brain.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "commun/journal/journal.hpp"
#include "commun/texte/forme_debug.hpp"
#include "commun/texte/nombres.hpp"
#include "strategies/commun/seuils.hpp"
#include "strategies/commun/texte_du_cote.hpp"
#include "strategies/kavor_scalper/core/indicateurs.hpp"
#include "strategies/kavor_scalper/indicators/exhaustion_filter.hpp"
#include "strategies/kavor_scalper/indicators/rsi.hpp"
#include "strategies/kavor_scalper/indicators/support_resistance.hpp"
#include "strategies/kavor_scalper/risk/session_risk_manager.hpp"

namespace strategies::kavor_scalper::modes::scalper_brain {

namespace {

namespace ex = indicators::exhaustion_filter;
using core::EmaCross;
using core::TrendState;
using strategies::commun::journal_du_cote;
using strategies::commun::seuils::Mesure;
namespace seuils = strategies::commun::seuils;

// Price comparisons as the EA wrote its prices (see seuils.hpp).
bool pas_au_dessus(double a, double b) { return seuils::au_plus(Mesure::prix, a, b); }

// The static keeps the logger alive, so the returned reference stays valid between calls.
spdlog::logger& journal() {
    static const auto j = ::commun::journal::journal("kavor_trading::strategies::kavor_scalper::modes::scalper_brain");
    return *j;
}

std::string option_prix(const std::optional<double>& niveau) {
    return ::commun::texte::forme_debug_option(niveau, [](double v) { return ::commun::texte::debug_flottant(v); });
}

}  // namespace

const char* texte_side(EntrySide side) { return side == EntrySide::Buy ? "BUY" : "SELL"; }

std::optional<EntrySide> decide_entry(const WaveState& vague, const core::MarketBuffers& marche,
                                      const KavorScalperConfig& config, risk::session_risk_manager::ModeScalper mode) {
    // All timing below uses the timestamp of the last status, not the local clock, so without a
    // status nothing can be decided.
    if (!marche.loaded || !marche.last_status) return std::nullopt;
    const auto& status = *marche.last_status;

    if (config.wave_pause_enabled && vague.pause_until) {
        // The pause ends at the exact second: with pause_until 1025, timestamp 1024 is refused and
        // 1025 passes.
        const std::int64_t reste = *vague.pause_until - status.timestamp;
        if (reste > 0) {
            journal().debug("🌊 [PAUSE DE VAGUE ACTIVE] En attente de respiration du marché (reste {}s)", reste);
            return std::nullopt;
        }
    }

    const bool rafale = mode == risk::session_risk_manager::ModeScalper::rafale;
    // Rafale caps the configured cooldown at 10 seconds and the other modes raise it to at least
    // 60. A setting of 30 thus becomes 10 or 60.
    const std::int64_t ecart_min =
        rafale ? std::min<std::int64_t>(config.cooldown_seconds, 10) : std::max<std::int64_t>(config.cooldown_seconds, 60);
    if (vague.last_entry_time && status.timestamp - *vague.last_entry_time < ecart_min) return std::nullopt;

    // The sign test comes before the cast because a negative count would turn into a huge unsigned
    // number and block every entry. A negative total skips this limit.
    if (status.positions_total >= 0 && static_cast<std::uint64_t>(status.positions_total) >= config.max_basket_size)
        return std::nullopt;
    if (marche.m1.size() < 25) return std::nullopt;

    // With 25 candles every value below exists.
    const std::vector<double> clotures = core::closes(marche.m1);
    const std::size_t n = clotures.size();
    const double prix = clotures.back();
    const core::EmaPair emas = core::ema_8_21(clotures);
    const double e8 = *emas.ema8;
    const double e21 = *emas.ema21;
    const EmaCross croisement = core::ema_crossover(clotures);
    const double rsi = *indicators::rsi::rsi_scalper(clotures, 14);
    // Change over five candles: the newest close minus the close five positions earlier.
    const double momentum = clotures[n - 1] - clotures[n - 6];
    // With too few M5 or M15 candles the trend stays Mixed, which refuses every cross entry;
    // rafale entries do not consult it.
    const TrendState tendance = marche.m5.size() >= 22 && marche.m15.size() >= 22
                                    ? core::macro_trend(core::closes(marche.m5), core::closes(marche.m15))
                                    : TrendState::Mixed;
    double somme_etendues = 0.0;
    // Covers the 14 newest candles including the last, unlike the levels below, which leave the
    // last one out.
    for (std::size_t i = marche.m1.size() - 14; i < marche.m1.size(); ++i)
        somme_etendues += marche.m1[i].high - marche.m1[i].low;
    const double etendue_moyenne = somme_etendues / 14.0;
    const auto niveaux = indicators::support_resistance::support_resistance_levels(marche.m1, 20);
    const core::Candle& bougie = marche.m1.back();

    bool pres_resistance = false;
    bool pres_support = false;
    if (config.sr_filter_enabled) {
        // The veto zone scales with the mean range but never falls below 0.4; a mean of 2.0 gives
        // 1.6.
        const double limite = std::max(etendue_moyenne, 0.5) * 0.8;
        // Only a price still at or under the resistance counts as near. With resistance 100 and
        // limit 0.8, a price of 99.4 blocks a buy, while 100.3 has already broken through and does
        // not.
        pres_resistance = niveaux.resistance && pas_au_dessus(*niveaux.resistance - prix, limite) &&
                          pas_au_dessus(prix, *niveaux.resistance);
        pres_support =
            niveaux.support && pas_au_dessus(prix - *niveaux.support, limite) && pas_au_dessus(*niveaux.support, prix);
    }

    // Default verdicts are unblocked, so a disabled filter lets refuse pass without a special
    // case.
    ex::ExhaustionVerdict sommet;
    ex::ExhaustionVerdict creux;
    if (config.anti_exhaustion_filter) {
        sommet = ex::anti_top_filter(prix, e21, etendue_moyenne, rsi, bougie);
        creux = ex::anti_bottom_filter(prix, e21, etendue_moyenne, rsi, bougie);
    }

    // The vetoes both modes share, for the side about to enter: the major level it runs into (the
    // resistance for a buy), then its exhaustion.
    const auto refuse = [&](EntrySide side) {
        const bool achat = side == EntrySide::Buy;
        if (achat ? pres_resistance : pres_support) {
            journal_du_cote(journal(), spdlog::level::debug, achat,
                            "🏰 [BRAIN ANTI-RESISTANCE] Signal BUY bloqué : Prix ({:.2f}) trop proche de la Résistance Majeure ({})",
                            "🏰 [BRAIN ANTI-SUPPORT] Signal SELL bloqué : Prix ({:.2f}) trop proche du Support Majeur ({})", prix,
                            option_prix(achat ? niveaux.resistance : niveaux.support));
            return true;
        }
        const ex::ExhaustionVerdict& epuisement = achat ? sommet : creux;
        if (epuisement.blocked) {
            journal().debug("🛡️ [BRAIN ANTI-{}] Signal {} bloqué : {}", achat ? "TOP" : "BOTTOM", texte_side(side),
                            ::commun::texte::forme_debug_option(epuisement.reason));
            return true;
        }
        return false;
    };

    if (rafale) {
        // Keeps the tolerance around EMA 8 between 0.3 and 0.65: a mean range of 1.5 gives 0.45,
        // while 3.0 is capped at 0.65.
        const double tol = std::min(0.65, std::max(0.3, 0.3 * std::max(etendue_moyenne, 0.4)));
        const double etendue = bougie.high - bougie.low;
        // On a smaller candle, a tenth of the range is too little to tell a turn from the extreme,
        // so that test is skipped.
        const bool grande_bougie = seuils::atteint(Mesure::prix, etendue, 0.3);
        // A buy needs a price between EMA 21 less 0.5 and EMA 8 plus the tolerance, and off the
        // low of a large candle. With EMA 8 at 100, EMA 21 at 99.5 and tolerance 0.3, the band is
        // 99.0 to 100.3; a candle from 99 to 100 raises the floor to 99.1.
        const bool repli_pret = pas_au_dessus(e21 - 0.5, prix) && pas_au_dessus(prix, e8 + tol) &&
                                (!grande_bougie || pas_au_dessus(bougie.low + 0.1 * etendue, prix));
        // Mirror image for a sell: the price must have rallied to near EMA 8 without passing EMA
        // 21 by more than 0.5, and must sit below the top tenth of a large candle.
        const bool rebond_pret = pas_au_dessus(e8 - tol, prix) && pas_au_dessus(prix, e21 + 0.5) &&
                                 (!grande_bougie || pas_au_dessus(prix, bougie.high - 0.1 * etendue));

        // The side the EMAs point to enters on its pullback toward EMA 8 (a dip for a buy, a rally for a sell).
        const auto au_repli = [&](EntrySide side) -> std::optional<EntrySide> {
            const bool achat = side == EntrySide::Buy;
            // Runs before the pullback test, so a veto is logged even when the price is not yet in
            // the band.
            if (refuse(side)) return std::nullopt;
            if (achat ? repli_pret : rebond_pret) {
                journal_du_cote(journal(), spdlog::level::info, achat,
                                "🟢 [BRAIN BUY MICRO-DIP] Entrée Sniper sur repli EMA8={:.2f} (EMA21={:.2f}) | RSI={:.1f} | Prix={:.2f}",
                                "🔴 [BRAIN SELL MICRO-RALLY] Entrée Sniper sur retracement EMA8={:.2f} (EMA21={:.2f}) | RSI={:.1f} | "
                                "Prix={:.2f}",
                                e8, e21, rsi, prix);
                return side;
            }
            journal_du_cote(journal(), spdlog::level::debug, achat,
                            "⏳ [BRAIN MICRO-DIP ATTENTE] Achat en attente d'un repli vers EMA 8 ({:.2f}) | Prix actuel: {:.2f}",
                            "⏳ [BRAIN MICRO-RALLY ATTENTE] Vente en attente d'un retracement vers EMA 8 ({:.2f}) | Prix actuel: {:.2f}",
                            e8, prix);
            return std::nullopt;
        };
        // No fresh cross is needed here; the current EMA order is enough. Equal EMAs without a
        // cross give no entry.
        if (croisement == EmaCross::CrossUp || e8 > e21) return au_repli(EntrySide::Buy);
        if (croisement == EmaCross::CrossDown || e21 > e8) return au_repli(EntrySide::Sell);
        return std::nullopt;
    }

    // A fresh cross enters when momentum, RSI and the M5/M15 trend confirm it. The bounds are each
    // side's own figures (70 and 30, not 100 - RSI), so that a bound is met as written.
    const auto au_croisement = [&](EntrySide side) -> std::optional<EntrySide> {
        const bool achat = side == EntrySide::Buy;
        // Any single failed condition refuses. An RSI of exactly 70 still allows a buy and exactly
        // 30 still allows a sell.
        const bool infirme = achat ? rsi > 70.0 || !seuils::depasse(Mesure::prix, momentum, 0.05) || tendance != TrendState::Bullish
                                   : rsi < 30.0 || !seuils::sous(Mesure::prix, momentum, -0.05) || tendance != TrendState::Bearish;
        // The confirmations come first, so refuse and its log messages are reached only by an
        // otherwise valid cross.
        if (infirme || refuse(side)) return std::nullopt;
        journal().info("{} [BRAIN {} CROISEMENT] EMA8={:.2f} croise EMA21={:.2f} | RSI={:.1f} | Biais={} | Mode=Prudent",
                       achat ? "🟢" : "🔴", texte_side(side), e8, e21, rsi, core::nom(tendance));
        return side;
    };
    if (croisement == EmaCross::CrossUp) return au_croisement(EntrySide::Buy);
    if (croisement == EmaCross::CrossDown) return au_croisement(EntrySide::Sell);
    return std::nullopt;
}

// Records an entry and starts a 25 second pause once enough consecutive entries share a side. With
// max_wave 3, the third buy in a row at timestamp 1000 sets pause_until to 1025. Outside rafale
// the minimum gap of 60 seconds already outlasts this pause.
void update_wave_pause(WaveState& vague, std::int64_t timestamp, EntrySide side, std::uint64_t max_wave,
                       bool enabled) {
    vague.last_entry_time = timestamp;
    bool complete = false;
    // The first entry or a change of side starts a new wave, counting the current entry as 1.
    if (!vague.wave_side || *vague.wave_side != side) {
        vague.wave_side = side;
        vague.wave_count = 1;
        // A limit of 0 or 1 is met by the first entry of a wave.
        complete = max_wave < 2;
    } else {
        vague.wave_count += 1;
        complete = vague.wave_count >= max_wave;
    }
    // While pauses are disabled the count keeps growing, since only a triggered pause or a change
    // of side restarts it.
    if (enabled && complete) {
        journal().info("🌊 [PAUSE DE VAGUE DÉCLENCHÉE] {} trades consécutifs atteints sur la vague {}. Pause de respiration de 25s.",
                       vague.wave_count, texte_side(side));
        vague.pause_until = timestamp + 25;
        // Cleared after the log line that prints it. The side is kept, so the next entry on that
        // side counts as 1 again.
        vague.wave_count = 0;
    }
}

}  // namespace strategies::kavor_scalper::modes::scalper_brain
