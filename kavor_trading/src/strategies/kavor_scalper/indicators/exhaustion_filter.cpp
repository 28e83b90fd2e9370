#include "strategies/kavor_scalper/indicators/exhaustion_filter.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "commun/journal/journal.hpp"
#include "strategies/commun/seuils.hpp"

namespace strategies::kavor_scalper::indicators::exhaustion_filter {

namespace {

spdlog::logger& journal() {
    static const auto j =
        ::commun::journal::journal("kavor_trading::strategies::kavor_scalper::indicators::exhaustion_filter");
    return *j;
}

struct Volatilite {
    double echelle;
    double etirement_max;
};

Volatilite volatilite(std::optional<double> atr) {
    if (!atr) return {1.0, 4.0};
    const double plancher = std::fmax(*atr, 0.5);
    return {std::clamp(plancher / 2.0, 0.6, 2.0), std::fmax(2.0 * plancher, 1.0)};
}

ExhaustionVerdict bloque(std::string raison) { return {true, std::move(raison)}; }

using strategies::commun::seuils::atteint;
using strategies::commun::seuils::Mesure;

// A candle of at least 1.2 whose wick is at least half of it: prices as the EA wrote them decide.
bool meche_de_rejet(double meche, double etendue) {
    return atteint(Mesure::prix, etendue, 1.2) && atteint(Mesure::prix, meche, 0.5 * etendue);
}

}  // namespace

ExhaustionVerdict anti_top_filter(double price, double ema21, std::optional<double> atr, double rsi,
                                  const std::optional<::bridge::scalper::Candle>& last_candle) {
    const Volatilite v = volatilite(atr);
    const double plafond = 80.0 - 4.0 * (v.echelle - 1.0);
    if (rsi >= plafond) {
        journal().debug("🚫 [ANTI-TOP DYNAMIQUE] Achat bloqué : RSI ({:.1f}) >= Seuil Dynamique ({:.1f})", rsi, plafond);
        return bloque(fmt::format("RSI en surchauffe dynamique ({:.1f} >= {:.1f})", rsi, plafond));
    }
    const double distance = price - ema21;
    if (strategies::commun::seuils::depasse(Mesure::prix, distance, v.etirement_max)) {
        journal().debug(
            "🚫 [ANTI-TOP DYNAMIQUE] Achat bloqué : Prix trop étiré de l'EMA21 (Distance: {:.2f}$ > Max: {:.2f}$)",
            distance, v.etirement_max);
        return bloque(fmt::format("Prix trop étiré au-dessus de l'EMA 21 ({:.2f}$ > {:.2f}$)", distance, v.etirement_max));
    }
    if (last_candle) {
        const auto& b = *last_candle;
        const double etendue = b.high - b.low;
        const double meche = b.high - std::fmax(b.open, b.close);
        if (meche_de_rejet(meche, etendue)) {
            const double ratio = meche / etendue;
            journal().debug(
                "🚫 [ANTI-TOP DYNAMIQUE] Achat bloqué : Mèche haute de rejet institutionnel ({:.0f}% sur bougie de {:.2f}$)",
                100.0 * ratio, etendue);
            return bloque(fmt::format("Mèche haute de rejet vendeur ({:.0f}%)", 100.0 * ratio));
        }
    }
    return {};
}

ExhaustionVerdict anti_bottom_filter(double price, double ema21, std::optional<double> atr, double rsi,
                                     const std::optional<::bridge::scalper::Candle>& last_candle) {
    const Volatilite v = volatilite(atr);
    const double plancher = 20.0 + 4.0 * (v.echelle - 1.0);
    if (rsi <= plancher) {
        journal().debug("🚫 [ANTI-BOTTOM DYNAMIQUE] Vente bloquée : RSI ({:.1f}) <= Seuil Dynamique ({:.1f})", rsi,
                        plancher);
        return bloque(fmt::format("RSI en survente dynamique ({:.1f} <= {:.1f})", rsi, plancher));
    }
    const double distance = ema21 - price;
    if (strategies::commun::seuils::depasse(Mesure::prix, distance, v.etirement_max)) {
        journal().debug(
            "🚫 [ANTI-BOTTOM DYNAMIQUE] Vente bloquée : Prix trop étiré sous l'EMA21 (Distance: {:.2f}$ > Max: {:.2f}$)",
            distance, v.etirement_max);
        return bloque(fmt::format("Prix trop étiré sous l'EMA 21 ({:.2f}$ > {:.2f}$)", distance, v.etirement_max));
    }
    if (last_candle) {
        const auto& b = *last_candle;
        const double etendue = b.high - b.low;
        const double meche = std::fmin(b.open, b.close) - b.low;
        if (meche_de_rejet(meche, etendue)) {
            const double ratio = meche / etendue;
            journal().debug(
                "🚫 [ANTI-BOTTOM DYNAMIQUE] Vente bloquée : Mèche basse de rejet acheteur ({:.0f}% sur bougie de {:.2f}$)",
                100.0 * ratio, etendue);
            return bloque(fmt::format("Mèche basse de rejet acheteur ({:.0f}%)", 100.0 * ratio));
        }
    }
    return {};
}

}  // namespace strategies::kavor_scalper::indicators::exhaustion_filter
