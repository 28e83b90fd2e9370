/*
 * Turns one status and the engine's current state into the figures and texts of a thought line.
 * `composer_pensee` computes them and `ligne_pensee` only formats the result, so the starter can
 * give the same values to the log and to the session journal. The engine is taken as const and no
 * order is decided here: the hints and veto marks are display only.
 */
#include "strategies/kavor_step/demarreur_du_moteur_de_kavor_step/pensee.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "commun/texte/nombres.hpp"
#include "strategies/kavor_step/core/step_modes.hpp"

namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step {

using ::commun::texte::fixe;
using ::commun::texte::fixe_signe;

PenseeStep composer_pensee(const core::StepEngine& moteur, const ::bridge::scalper::ScalperStatus& status,
                           std::int64_t maintenant_ms) {
    const auto& config = moteur.config;
    const auto& signal = moteur.signal_state;
    const double bid = status.bid;
    const double ask = status.ask;

    const auto [haut, bas] = core::range_30m(moteur.price_history, status);
    // The floor of 0.1 keeps the division below valid when high and low are equal.
    const double etendue = std::max(haut - bas, 0.1);
    double position = 0.5;
    // Without a positive low the position stays at 0.5, which is neither a low nor a high. With a
    // range of 2650 to 2660, a bid of 2657.50 gives 0.75; a bid outside the range is held at 0 or
    // 1.
    if (bas > 0.0 && etendue > 0.0) position = std::clamp((bid - bas) / etendue, 0.0, 1.0);
    const double tampon = core::clamp_buffer(etendue * 0.2, std::max(config.anti_peak_buffer_points, 0.8));
    // Three tenths of the range, kept between 0.9 and 3.0: a range of 2 gives 0.9, 6 gives 1.8 and
    // 20 gives 3.0.
    const double limite_etirement = std::min(std::max(etendue * 0.3, 0.9), 3.0);

    const double ema8 = signal.ema8;
    const double ema21 = signal.ema21;
    const double d8 = bid - ema8;
    const double d21 = bid - ema21;
    // The slope is the distance from the first stored EMA21, not a rate per second. An empty
    // history gives 0, which rules out both breakout hints.
    const double pente = signal.ema21_history.empty() ? 0.0 : ema21 - signal.ema21_history.front();

    const std::string m1 = status.m1_trend.value_or("FLAT");
    const std::string h1 = status.h1_trend.value_or("FLAT");
    const core::Tendance tendance_m1 = core::lire_tendance(m1);

    std::string indice;
    // The stretched mark comes first and hides a breakout: when the price is too far from EMA21,
    // in either direction, no breakout hint is shown.
    if (std::abs(d21) > limite_etirement) {
        indice = " ⚠️ BOUGIE ÉTIRÉE";
    } else if (ema8 > ema21 && tendance_m1 == core::Tendance::hausse && pente > 0.04 && position < 0.75) {
        indice = " 🚀 BREAKOUT BUY";
    } else if (ema8 < ema21 && tendance_m1 == core::Tendance::baisse && pente < -0.04 && position > 0.25) {
        indice = " 🚀 BREAKOUT SELL";
    }

    PenseeStep p;
    p.prix = bid;
    p.tendance = fmt::format("{} (EMA8 {} {} EMA21 {} | Δ8: {}pt | Δ21: {}pt | Slope21: {}{})",
                             ema8 >= ema21 ? "↗ HAUSSIER" : "↘ BAISSIER", fixe(ema8, 2), ema8 >= ema21 ? ">=" : "<",
                             fixe(ema21, 2), fixe_signe(d8, 2), fixe_signe(d21, 2), fixe_signe(pente, 3), indice);
    p.distance_ancre = bid - signal.anchor;

    const std::int32_t achats = status.buy_count.value_or(0);
    const std::int32_t ventes = status.sell_count.value_or(0);
    const double profit_achats = status.buy_profit.value_or(0.0);
    const double profit_ventes = status.sell_profit.value_or(0.0);
    if (achats >= 1 && ventes >= 1) {
        p.duo = fmt::format("HEDGED [{}] (BUY: {} [{}$] | SELL: {} [{}$])", config.duo_exit_mode, achats,
                            fixe_signe(profit_achats, 2), ventes, fixe_signe(profit_ventes, 2));
    } else if (achats >= 1 && moteur.second_bullet_fired) {
        p.duo = fmt::format("JAMBE RESTANTE BUY ({} pos [{}$])", achats, fixe_signe(profit_achats, 2));
    } else if (ventes >= 1 && moteur.second_bullet_fired) {
        p.duo = fmt::format("JAMBE RESTANTE SELL ({} pos [{}$])", ventes, fixe_signe(profit_ventes, 2));
    } else {
        p.duo = fmt::format("{} [{}] (Recov: {} pts)", config.duo_approach, config.duo_exit_mode,
                            fixe(config.duo_recovery_distance, 1));
    }

    const std::int64_t pause_ms = std::max<std::int64_t>(config.post_close_cooldown_seconds, 0) * 1000;
    // With a 30 s cooldown and a close 12.5 s ago, 17.5 s remain. A negative setting counts as 0
    // and shows no pause.
    const std::int64_t reste = pause_ms - (maintenant_ms - moteur.last_close_ms);
    // A running pause is shown even while positions are open; their state appears only once it is
    // over.
    if (moteur.last_close_ms >= 1 && reste > 0) {
        p.pause = fmt::format("⏸️ ACTIVE ({}s rest.)", fixe(static_cast<double>(reste) / 1000.0, 1));
    } else {
        p.pause = status.positions_total < 1 ? "PRÊT" : "EN POSITION";
    }

    if (bas > 0.0 && haut > 0.0) {
        // Closeness to the low is measured from the bid and closeness to the high from the ask.
        // Either the buffer or the outer quarter is enough, so a range narrower than the buffer
        // can show both marks.
        const bool creux = bid - bas <= tampon || position <= 0.25;
        const bool sommet = haut - ask <= tampon || position >= 0.75;
        // The distance to the high is printed as ask minus high, the reverse of the test: an ask
        // of 2658 under a high of 2660 shows -2.00.
        p.etat_30m = fmt::format("[Creux: {} ({}pts{}) ↔ Sommet: {} ({}pts{}) | Range: {}pts ({}%)]", fixe(bas, 2),
                                 fixe_signe(bid - bas, 2), creux ? " ⚠️ CREUX (VETO SELL)" : "", fixe(haut, 2),
                                 fixe_signe(ask - haut, 2), sommet ? " ⚠️ SOMMET (VETO BUY)" : "", fixe(etendue, 1),
                                 fixe(position * 100.0, 1));
    } else {
        p.etat_30m = "[Calibrage...]";
    }

    p.m1_h1 = fmt::format("M1: {} | H1: {}", m1, h1);
    p.positions = status.positions_total;
    p.pnl = status.profit;
    p.resultat_session = moteur.objective.pnl_realise;
    p.objectif_session = config.session_profit_target;
    return p;
}

std::string ligne_pensee(const PenseeStep& p) {
    return fmt::format(
        "🧠 [PENSÉE STEP] Prix: {} (Δ ancr: {}) | Tendance: {} | {} | 30m: {} | Pause: {} | Duo: {} | Pos: {} | "
        "PnL: {}$ | Session: {}$ / {}$",
        fixe(p.prix, 2), fixe_signe(p.distance_ancre, 2), p.tendance, p.m1_h1, p.etat_30m, p.pause, p.duo, p.positions,
        fixe_signe(p.pnl, 2), fixe_signe(p.resultat_session, 2), fixe(p.objectif_session, 2));
}

}  // namespace strategies::kavor_step::demarreur_du_moteur_de_kavor_step
