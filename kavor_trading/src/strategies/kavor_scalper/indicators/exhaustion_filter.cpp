/*
 * Both public filters feed one shared routine with a side flag. It derives an RSI bound and a
 * maximum stretch from the volatility, then tests RSI, distance from EMA 21 and the newest
 * candle's wick in that order. The first veto ends the check and supplies the reason, so later
 * ones are neither evaluated nor logged. No state is kept between calls.
 */
#include "strategies/kavor_scalper/indicators/exhaustion_filter.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "commun/journal/journal.hpp"
#include "strategies/commun/seuils.hpp"
#include "strategies/commun/texte_du_cote.hpp"

namespace strategies::kavor_scalper::indicators::exhaustion_filter {

namespace {

spdlog::logger& journal() {
    static const auto j =
        ::commun::journal::journal("kavor_trading::strategies::kavor_scalper::indicators::exhaustion_filter");
    return *j;
}

// echelle shifts the RSI bounds and equals 1.0 at neutral volatility; etirement_max is the largest
// accepted distance from EMA 21, in price units.
struct Volatilite {
    double echelle;
    double etirement_max;
};

Volatilite volatilite(std::optional<double> atr) {
    // An unknown range gives the same figures as a range of 2.0: scale 1.0 and stretch 4.0.
    if (!atr) return {1.0, 4.0};
    // The floor keeps a very quiet market from shrinking the allowed stretch below 1.0.
    const double plancher = std::fmax(*atr, 0.5);
    // A range of 3.0 gives scale 1.5 and stretch 6.0; a range of 1.0 gives 0.5, raised to 0.6, and
    // stretch 2.0.
    return {std::clamp(plancher / 2.0, 0.6, 2.0), std::fmax(2.0 * plancher, 1.0)};
}

ExhaustionVerdict bloque(std::string raison) { return {true, std::move(raison)}; }

using strategies::commun::seuils::atteint;
using strategies::commun::seuils::Mesure;

// A candle of at least 1.2 whose wick is at least half of it: prices as the EA wrote them decide.
bool meche_de_rejet(double meche, double etendue) {
    return atteint(Mesure::prix, etendue, 1.2) && atteint(Mesure::prix, meche, 0.5 * etendue);
}

// One filter for both ends: a buy checks the top (overheated RSI, stretched above EMA 21, upper
// wick), a sell the bottom. The RSI bounds are each side's own figures, not 100 - RSI, so that a
// bound is met as written.
ExhaustionVerdict filtre(bool achat, double price, double ema21, std::optional<double> atr, double rsi,
                         const std::optional<::bridge::scalper::Candle>& last_candle) {
    using strategies::commun::journal_du_cote;
    using strategies::commun::texte_du_cote;
    const Volatilite v = volatilite(atr);
    // Higher volatility makes both bounds stricter. Scale 2.0 blocks buys from 76 and sells from
    // 24; scale 0.6 blocks them from 81.6 and 18.4.
    const double seuil = achat ? 80.0 - 4.0 * (v.echelle - 1.0) : 20.0 + 4.0 * (v.echelle - 1.0);
    if (achat ? rsi >= seuil : rsi <= seuil) {
        journal_du_cote(journal(), spdlog::level::debug, achat,
                        "🚫 [ANTI-TOP DYNAMIQUE] Achat bloqué : RSI ({:.1f}) >= Seuil Dynamique ({:.1f})",
                        "🚫 [ANTI-BOTTOM DYNAMIQUE] Vente bloquée : RSI ({:.1f}) <= Seuil Dynamique ({:.1f})", rsi, seuil);
        return bloque(texte_du_cote(achat, "RSI en surchauffe dynamique ({:.1f} >= {:.1f})",
                                    "RSI en survente dynamique ({:.1f} <= {:.1f})", rsi, seuil));
    }
    // Signed toward the entry side, so a price below EMA 21 gives a buy a negative distance and
    // cannot veto it here. An unknown EMA, passed as the price itself, gives zero.
    const double distance = achat ? price - ema21 : ema21 - price;
    if (strategies::commun::seuils::depasse(Mesure::prix, distance, v.etirement_max)) {
        journal_du_cote(journal(), spdlog::level::debug, achat,
                        "🚫 [ANTI-TOP DYNAMIQUE] Achat bloqué : Prix trop étiré de l'EMA21 (Distance: {:.2f}$ > Max: {:.2f}$)",
                        "🚫 [ANTI-BOTTOM DYNAMIQUE] Vente bloquée : Prix trop étiré sous l'EMA21 (Distance: {:.2f}$ > Max: {:.2f}$)",
                        distance, v.etirement_max);
        return bloque(texte_du_cote(achat, "Prix trop étiré au-dessus de l'EMA 21 ({:.2f}$ > {:.2f}$)",
                                    "Prix trop étiré sous l'EMA 21 ({:.2f}$ > {:.2f}$)", distance, v.etirement_max));
    }
    if (last_candle) {
        const auto& b = *last_candle;
        const double etendue = b.high - b.low;
        // The wick runs from the extreme to the nearer end of the body, whichever of open and
        // close that is. For a buy with high 10, low 8, open 8.5 and close 8.8, the wick is 1.2 of
        // a 2.0 range, so the entry is blocked at 60%.
        const double meche = achat ? b.high - std::fmax(b.open, b.close) : std::fmin(b.open, b.close) - b.low;
        if (meche_de_rejet(meche, etendue)) {
            // Divides only after the minimum range was accepted, so a flat candle never reaches
            // this line.
            const double ratio = meche / etendue;
            journal_du_cote(journal(), spdlog::level::debug, achat,
                            "🚫 [ANTI-TOP DYNAMIQUE] Achat bloqué : Mèche haute de rejet institutionnel ({:.0f}% sur bougie de {:.2f}$)",
                            "🚫 [ANTI-BOTTOM DYNAMIQUE] Vente bloquée : Mèche basse de rejet acheteur ({:.0f}% sur bougie de {:.2f}$)",
                            100.0 * ratio, etendue);
            return bloque(texte_du_cote(achat, "Mèche haute de rejet vendeur ({:.0f}%)", "Mèche basse de rejet acheteur ({:.0f}%)",
                                        100.0 * ratio));
        }
    }
    return {};
}

}  // namespace

ExhaustionVerdict anti_top_filter(double price, double ema21, std::optional<double> atr, double rsi,
                                  const std::optional<::bridge::scalper::Candle>& last_candle) {
    return filtre(true, price, ema21, atr, rsi, last_candle);
}

ExhaustionVerdict anti_bottom_filter(double price, double ema21, std::optional<double> atr, double rsi,
                                     const std::optional<::bridge::scalper::Candle>& last_candle) {
    return filtre(false, price, ema21, atr, rsi, last_candle);
}

}  // namespace strategies::kavor_scalper::indicators::exhaustion_filter
