// What may be opened on a tick: the entry gates and the breathing pause, the basket's second
// bullet (hedge or rescue), the vetoes an entry signal must pass, and the burst that opens a basket.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "strategies/commun/seuils.hpp"
#include "strategies/commun/texte_du_cote.hpp"
#include "strategies/kavor_step/core/step_engine.hpp"
#include "strategies/kavor_step/core/step_engine_interne.hpp"

namespace strategies::kavor_step::core {

using step_math::math_engine::texte_side;
using strategies::commun::journal_du_cote;
using strategies::commun::texte_du_cote;

namespace {

StepSide oppose(StepSide side) { return side == StepSide::Buy ? StepSide::Sell : StepSide::Buy; }

StepOrder ordre_entree(StepSide side, double lot, std::uint64_t count, std::uint64_t req_id) {
    if (side == StepSide::Buy) return StepOrder{StepOrder::Buy{lot, count, req_id}};
    return StepOrder{StepOrder::Sell{lot, count, req_id}};
}

}  // namespace

// Gates run from cheapest to most specific, and the first that fails ends the tick without an
// order. With positions showing, control goes to seconde_balle and never comes back to the opening
// path; with none showing, a fired signal goes on to vetos_et_rafale, which may open a basket.
std::optional<StepOrder> StepEngine::entrees(const Contexte& c) {
    const ScalperStatus& st = c.status;
    const std::int64_t now = c.now;
    // Counts from the last order returned, burst or second bullet alike, so the two also space
    // each other out. A configured 0 or negative cooldown still gives 1 second, which keeps
    // consecutive ticks from each sending an order.
    if (now - last_entry_ms < std::max<std::int64_t>(config.cooldown_seconds, 1) * 1000) return std::nullopt;
    // For 3 seconds after a loss cut nothing opens on either side, second bullet included. The
    // longer wait in vetos_et_rafale then holds back only the side opposite the one that was cut.
    if (now - last_loss_cut_ms < 3000) return std::nullopt;

    // Tested before the signal because a second bullet needs no fired signal: it reads the
    // basket's own drawdown. Everything below this branch concerns new baskets only.
    if (st.positions_total > 0) return seconde_balle(c);
    // A burst is on its way: the statuses do not show it yet.
    if (c.comptees > 0) return std::nullopt;

    // The spread verdict and the session lock stop a new basket here, before the signal's side is
    // read; the next test then guarantees that side is set for the dereferences further down.
    if (c.entree_interdite || objective.session_verrouillee) return std::nullopt;
    if (!c.signal.fired || !c.signal.side) return std::nullopt;

    const std::int64_t pause_ms = std::max<std::int64_t>(config.post_close_cooldown_seconds, 0) * 1000;
    const std::int64_t ecoule = now - last_close_ms;
    // last_close_ms is 0 until a first close, and that case must skip the pause. With a 10 s pause
    // and a close 4 s ago, 6.0 s remain and the signal is dropped, not queued. Standing after the
    // signal test, the warning appears only when there was a signal to drop.
    if (last_close_ms > 0 && pause_ms - ecoule > 0) {
        const double restant = static_cast<double>(pause_ms - ecoule) / 1000.0;
        const char* side = texte_side(*c.signal.side);
        journal_core().warn(
            "⏸️ [KAVOR STEP PAUSE RESPIRATION] Signal {} ignoré : Pause post-clôture active ({:.1f}s restantes). Stabilisation du marché.",
            side, restant);
        lignes_journal_.push_back(
            {"WARN", fmt::format("⏸️ [VETO PAUSE RESPIRATION] Signal {} ignoré : temporisation post-clôture active ({:.1f}s restantes). "
                                 "Évite d'entrer sur un mauvais sens/retournement.",
                                 side, restant)});
        return std::nullopt;
    }
    return vetos_et_rafale(c);
}

// Adds at most one order to the open basket. The approach mode picks one of two paths: a hedge on
// the opposite side, or a rescue on the same side. Both set second_bullet_fired as they return
// their order, and that flag closes this method for the rest of the basket.
std::optional<StepOrder> StepEngine::seconde_balle(const Contexte& c) {
    const ScalperStatus& st = c.status;
    if (!config.duo_sniper_mode || second_bullet_fired || !entry_price || !basket_side) return std::nullopt;

    // Never more positions than the basket still shows: with a burst size of 5 but only 2
    // positions left, the second bullet is 2. The outer maximum keeps the count at 1 or more.
    const std::uint64_t count =
        std::max<std::uint64_t>(std::min<std::uint64_t>(taille_rafale(config), static_cast<std::uint64_t>(st.positions_total)), 1);
    const bool panier_achat = *basket_side == StepSide::Buy;
    // Positive when price has moved against the basket. The entry was recorded at the ask for a
    // buy and the bid for a sell, while this reads the opposite quote, so the spread counts:
    // bought at 100.20 with the bid at 100.00, the distance starts at 0.20.
    const double adverse = panier_achat ? *entry_price - st.bid : st.ask - *entry_price;
    const auto& s = c.signal;
    const double profit = st.profit;

    // Every mode except tendance hedges, and this block returns on all its paths, so the code
    // after it serves the rescue alone.
    if (modes_.approche != ApprocheDuo::tendance) {
        const bool contre = panier_achat ? (s.tick_move < 0.0 || s.trend_down) : (s.tick_move > 0.0 || s.trend_up);
        const bool m1_contre = c.m1 == (panier_achat ? Tendance::baisse : Tendance::hausse);
        double seuil = config.duo_recovery_distance;
        // In dynamic mode, an opposing move replaces the configured distance with a fraction held
        // between bounds. For a distance of 0.5, a slope of at least 0.03 in size gives 0.2 and a
        // flatter one 0.3. Because of the lower bounds, a very small configured distance can come
        // out larger.
        if (config.duo_dynamic_mode && (contre || m1_contre)) {
            seuil = std::fabs(s.ema21_slope) >= 0.03 ? std::min(std::max(config.duo_recovery_distance * 0.4, 0.15), 0.3)
                                                     : std::min(std::max(config.duo_recovery_distance * 0.6, 0.2), 0.4);
        }
        // A quarter of the per-position stop amount times the count, but at least 0.75, as a
        // negative profit level. Five positions with a stop of 1.0 give -1.25; one position gives
        // -0.75.
        const double perte_declenchante =
            -std::max(static_cast<double>(count) * std::fabs(config.single_pos_sl_amount) * 0.25, 0.75);
        // Distance alone is enough to trigger. The loss level counts only when ticks, trend or M1
        // also run against the basket, so a loss without an opposing move does not hedge by
        // itself.
        const bool declenche = strategies::commun::seuils::atteint(strategies::commun::seuils::Mesure::prix, adverse, seuil) ||
                               ((contre || m1_contre) && strategies::commun::seuils::au_plus(strategies::commun::seuils::Mesure::montant, profit, perte_declenchante));
        if (!declenche) return std::nullopt;

        // The hedge follows the adverse move, so a buy basket is hedged only in the lowest 30% of
        // the range and a sell basket only in the highest 30%. The neutral 0.5 used while the low
        // is not set fails both tests.
        const bool dans_zone = panier_achat ? c.pos <= 0.3 : c.pos >= 0.7;
        if (!dans_zone) {
            journal_core().warn(
                "🛡️ [VETO ANTI-FAUX-HEDGE 30m] Balle #2 BLOQUÉE ! Zone neutre ({:.1f}%) ≠ {} attendu. Mouvement = bruit du marché, "
                "pas un vrai retournement. On garde le cap.",
                c.pos * 100.0, panier_achat ? "plancher (≤ 30%)" : "plafond (≥ 70%)");
            // No state has changed at this point, so the hedge is weighed afresh on the next tick
            // that gets here.
            return std::nullopt;
        }
        const std::string zone = panier_achat ? fmt::format("plancher ({:.1f}% ≤ 30%)", c.pos * 100.0)
                                              : fmt::format("plafond ({:.1f}% ≥ 70%)", c.pos * 100.0);
        journal_core().info(
            "🛡️ [KAVOR STEP DUO HEDGING DYNAMIQUE] Contre-attaque Balle #2 HEDGING (Count={}) ! Zone extrême validée : {} | Distance: "
            "{:.2f} pts [Seuil: {:.2f} pts] | PnL: {:+.2f}$ | M1: {}",
            count, zone, adverse, seuil, profit, c.texte_m1);
        // Set before the EA has confirmed anything: the cooldown restarts and the basket's one
        // second bullet is spent as soon as the order is returned. Only the hedge stamps hedge_ms;
        // the rescue leaves it alone.
        last_entry_ms = c.now;
        second_bullet_fired = true;
        hedge_ms = c.now;
        return ordre_entree(oppose(*basket_side), config.lot_size, count, c.req_id);
    }

    // A rebound needs both the last tick move and the trend back in the basket's favour; one of
    // them alone does not count.
    const bool rebond = panier_achat ? (s.tick_move > 0.0 && s.trend_up) : (s.tick_move < 0.0 && s.trend_down);
    const auto recul = [&](double seuil) { return strategies::commun::seuils::atteint(strategies::commun::seuils::Mesure::prix, adverse, seuil); };
    // The configured distance is required in both cases. At 0.8, a rebound allows the rescue from
    // 0.8 against the entry; without one it waits for 1.3.
    if (!(recul(config.duo_recovery_distance) && (rebond || recul(config.duo_recovery_distance + 0.5)))) return std::nullopt;
    journal_core().info("🎯 [KAVOR STEP DUO TENDANCE] Balle de sauvetage au creux du repli (Count={}) ! (Distance: {:.2f} pts, Rebond: {})",
                        count, adverse, rebond);
    // entry_price and basket_side stay as the first burst set them, so the basket keeps its
    // original reference.
    last_entry_ms = c.now;
    second_bullet_fired = true;
    return ordre_entree(*basket_side, config.lot_size, count, c.req_id);
}

// Runs the signal through the vetoes in order; the first that objects records its reason and ends
// the tick. Only a signal that passes them all reaches the end, where the basket's state is
// written together with the order. The caller must have checked that the signal has a side.
std::optional<StepOrder> StepEngine::vetos_et_rafale(const Contexte& c) {
    const ScalperStatus& st = c.status;
    const auto& s = c.signal;
    // The thresholds below scale with this range, and its 0.1 minimum stops a flat or unset range
    // from giving zero. With a range of 6 and an anti-peak setting of 0.8 or less: buffer 1.2,
    // noise 0.15, stretch 1.8, extreme distance 0.42.
    const double etendue = std::max(c.haut - c.bas, 0.1);
    const double pos = c.pos;
    const double tampon = clamp_buffer(0.2 * etendue, std::max(config.anti_peak_buffer_points, 0.8));
    const double bruit = std::min(std::max(etendue * 0.025, 0.1), 0.4);
    const double etirement = std::min(std::max(etendue * 0.3, 0.9), 3.0);
    const double extreme = std::min(std::max(tampon * 0.35, 0.2), 0.8);
    const double pente = s.ema21_slope;
    const bool garde_extremes = config.enable_anti_peak_valley && modes_.garde != GardeExtremes::desactivee;
    const std::uint64_t count = taille_rafale(config);
    const double depuis_coupure = static_cast<double>(c.now - last_loss_cut_ms) / 1000.0;
    // Timestamps are whole milliseconds, so at most 29,999 means strictly under 30 seconds, as the
    // veto message says.
    const bool coupure_recente = c.now - last_loss_cut_ms <= 29'999;

    // The checks read as a buy's; a sell reads prices, gaps and slopes negated (negation is exact),
    // runs into the range's floor and trends DOWN.
    const StepSide side = *s.side;
    const bool achat = side == StepSide::Buy;
    const auto sens = [achat](double x) { return achat ? x : -x; };
    const char* nom = texte_side(side);
    const Tendance tendance = achat ? Tendance::hausse : Tendance::baisse;
    const Tendance contre = achat ? Tendance::baisse : Tendance::hausse;
    // At or past the side's far end of the range (the top for a buy); the bounds are the figures
    // as written for each side, not mirrored through 1 - pos, so that a bound is hit exactly.
    const auto au_bout = [achat, pos](double achat_des, double vente_des) { return achat ? pos >= achat_des : pos <= vente_des; };
    const double prix = achat ? st.ask : st.bid;
    const double borne = achat ? c.haut : c.bas;  // the range's end the side runs into

    if (config.enable_h1_filter && c.h1 == contre) {
        // The hour may be overridden at the side's own end of the range: a buy at the floor, a sell at the top.
        const bool au_depart = achat ? pos <= 0.3 : pos >= 0.7;
        // The override lifts the H1 veto only; every later check still applies. It needs all
        // three: the favourable end of the range, a slope of at least 0.03 in the trade's
        // direction, and M1 agreeing. A flat M1 is not enough.
        if (au_depart && sens(pente) >= 0.03 && c.m1 == tendance) {
            journal_du_cote(journal_core(), spdlog::level::info, achat,
                "⚡ [H1 CONTOURNÉ - REBOND DE CREUX] Achat autorisé au plancher 30m (RangePct: {:.1f}%, Slope21: {:+.3f}) malgré H1 DOWN !",
                "⚡ [H1 CONTOURNÉ - REJET DE SOMMET] Vente autorisée au sommet 30m (RangePct: {:.1f}%, Slope21: {:+.3f}) malgré H1 UP !",
                pos * 100.0, pente);
        } else {
            veto(achat ? "🛡️ [VETO H1] Signal BUY bloqué : La bougie H1 MT5 est DOWN ! Évite d'acheter à contre-tendance de l'heure."
                       : "🛡️ [VETO H1] Signal SELL bloqué : La bougie H1 MT5 est UP ! Évite de vendre à contre-courant d'une heure haussière.");
            return std::nullopt;
        }
    }
    const double ecart = sens(s.ema8 - s.ema21);
    // The gap is signed in the trade's direction, so averages in the wrong order give a negative
    // value and fail here too, not just averages that lie too close together.
    if (ecart < bruit) {
        veto(fmt::format("🛡️ [VETO ANTI-BRUIT] Signal {} ignoré : Écart {} ({:+.2f} pt) < seuil dynamique ({:.2f} pt). Micro-bruit filtré !",
                         nom, achat ? "EMA8-EMA21" : "EMA21-EMA8", ecart, bruit));
        return std::nullopt;
    }
    // Only an opposing M1 blocks; a flat one passes.
    if (c.m1 == contre) {
        veto(fmt::format("🛡️ [VETO M1] Signal {} bloqué : La bougie/tendance M1 MT5 est {} ! {}", nom, c.texte_m1,
                         achat ? "Évite le faux rebond." : "Évite la fausse cassure."));
        return std::nullopt;
    }
    // Applies only to reversing after a loss: a buy soon after a cut sell, or a sell soon after a
    // cut buy. Re-entering on the side that was cut is not held back here.
    if (coupure_recente && last_loss_side == oppose(side)) {
        veto(texte_du_cote(achat,
                   "🛡️ [VETO ANTI-CHURN] Signal BUY bloqué : Un SELL a été coupé en perte il y a {:.1f}s (< 30s). Évite d'acheter "
                   "le sommet d'une mèche de correction.",
                   "🛡️ [VETO ANTI-CHURN] Signal SELL bloqué : Un BUY a été coupé en perte il y a {:.1f}s (< 30s). Évite de vendre "
                   "le point bas d'une mèche de correction.",
                   depuis_coupure));
        return std::nullopt;
    }
    // A bound of 0 means it is not set, and a distance measured to it would be meaningless, so the
    // guard is skipped.
    if (garde_extremes && borne > 0.0) {
        // The ask can stand above a high built from bids, which would make the distance negative;
        // it is held at 0 and so still counts as touching the end.
        const double distance = std::max(sens(borne - prix), 0.0);
        if (modes_.garde == GardeExtremes::stricte) {
            if (au_bout(0.75, 0.25) || distance <= tampon) {
                veto(texte_du_cote(achat,
                           "🛡️ [VETO ANTI-SOMMET INVIOLABLE] Achat bloqué (Mode STRICT) : Prix ({:.2f}) à {:.1f}% du range 30m "
                           "(plafond >= 75.0%) ou distance au sommet ({:.2f} pt <= seuil dyn {:.2f} pt). Interdiction absolue "
                           "d'acheter le plafond !",
                           "🛡️ [VETO ANTI-CREUX INVIOLABLE] Vente bloquée (Mode STRICT) : Prix ({:.2f}) à {:.1f}% du range 30m "
                           "(plancher <= 25.0%) ou distance au creux ({:.2f} pt <= seuil dyn {:.2f} pt). Interdiction absolue de "
                           "vendre le plancher !",
                           prix, pos * 100.0, distance, tampon));
                // Strict mode has no momentum exception, however steep the slope.
                return std::nullopt;
            }
        } else if (sens(pente) >= 0.04 && c.m1 == tendance && sens(prix - s.ema12) <= etirement * 0.9) {
            if (au_bout(0.92, 0.08) || distance <= extreme) {
                veto(texte_du_cote(achat,
                           "🛡️ [VETO ANTI-SOMMET INVIOLABLE] Achat bloqué : Prix ({:.2f}) à l'extrême sommet ({:.1f}% >= 92.0% ou "
                           "distance {:.2f} pt <= min {:.2f} pt). Climax de vague, repli attendu.",
                           "🛡️ [VETO ANTI-CREUX INVIOLABLE] Vente bloquée : Prix ({:.2f}) à l'extrême plancher ({:.1f}% <= 8.0% ou "
                           "distance {:.2f} pt <= min {:.2f} pt). Climax de baisse, rebond attendu.",
                           prix, pos * 100.0, distance, extreme));
                return std::nullopt;
            }
            journal_du_cote(journal_core(), spdlog::level::info, achat,
                "🚀 [KAVOR STEP BREAKOUT] Poursuite haussière validée (RangePct: {:.1f}%, Slope21: {:+.3f}, M1=UP). Plafond assoupli !",
                "🚀 [KAVOR STEP BREAKDOWN] Poursuite baissière validée (RangePct: {:.1f}%, Slope21: {:+.3f}, M1=DOWN). Plancher assoupli !",
                pos * 100.0, pente);
        } else if (au_bout(0.75, 0.25) || distance <= tampon) {
            veto(texte_du_cote(achat,
                       "🛡️ [VETO ANTI-SOMMET INVIOLABLE] Achat bloqué : Prix ({:.2f}) à {:.1f}% du range 30m (plafond >= 75.0%) "
                       "ou distance au sommet ({:.2f} pt <= seuil dyn {:.2f} pt). Interdiction d'acheter le plafond sans "
                       "impulsion certifiée !",
                       "🛡️ [VETO ANTI-CREUX INVIOLABLE] Vente bloquée : Prix ({:.2f}) à {:.1f}% du range 30m (plancher <= 25.0%) "
                       "ou distance au creux ({:.2f} pt <= seuil dyn {:.2f} pt). Interdiction de vendre le plancher sans "
                       "impulsion certifiée !",
                       prix, pos * 100.0, distance, tampon));
            return std::nullopt;
        }
    }
    // A slope of exactly zero passes. This check runs whether or not the range guard is enabled.
    if (sens(pente) < 0.0) {
        veto(texte_du_cote(achat,
                   "🛡️ [VETO PENTE EMA21] Signal BUY bloqué : Pente de l'EMA21 descendante ({:+.3f} < 0.0 pt/5 cycles) ! Fond "
                   "baissier, interdiction d'acheter face à la tendance.",
                   "🛡️ [VETO PENTE EMA21] Signal SELL bloqué : Pente de l'EMA21 ascendante ({:+.3f} > 0.0 pt/5 cycles) ! Fond "
                   "haussier, interdiction de vendre face à la tendance.",
                   pente));
        return std::nullopt;
    }
    const double etire = sens(prix - s.ema12);
    // One-sided: only a price that has run ahead in the trade's direction is refused, since one on
    // the other side of the average gives a negative value.
    if (etire > etirement) {
        veto(texte_du_cote(achat,
                   "🛡️ [VETO BOUGIE ÉTIRÉE] Achat bloqué : Prix sur-étiré (+{:.2f} pt au-dessus d'EMA21 > seuil dyn {:.2f} pt | "
                   "{:.1f}% du range 30m). Attente d'un repli sain.",
                   "🛡️ [VETO BOUGIE ÉTIRÉE] Vente bloquée : Prix sur-étiré (-{:.2f} pt sous EMA21 > seuil dyn {:.2f} pt | {:.1f}% du "
                   "range 30m). Attente d'un rebond sain.",
                   etire, etirement, pos * 100.0));
        return std::nullopt;
    }
    // Unlike the stretch test, this takes the absolute gap, so a price too far behind the average
    // is refused as well. The limit is a fixed 0.45 whatever the range: an ask of 100.60 against
    // an average of 100.10 is 0.50 away and blocked.
    const double recul = std::fabs(prix - s.ema8);
    if (strategies::commun::seuils::depasse(strategies::commun::seuils::Mesure::prix, recul, 0.45)) {
        veto(fmt::format("🛡️ [VETO PULLBACK EMA8] Signal {} bloqué : Écart EMA8 trop important ({:.2f} pt > 0.45 pt | Prix {}: "
                         "{:.2f}, EMA8: {:.2f}). Attente d'un repli sain.",
                         nom, recul, achat ? "Ask" : "Bid", prix, s.ema8));
        return std::nullopt;
    }
    journal_core().info("{} [KAVOR STEP RAFALE] Signal {} Validé ! (Count={}, M1={}, Streak={}, RangePct={:.1f}%, SeuilDyn={:.2f}pt, "
                        "Slope21={:+.3f}, EMA8: {:.2f}, EMA21: {:.2f}, {}30: {:.2f})",
                        achat ? "🟢" : "🔴", nom, count, c.texte_m1, s.streak, pos * 100.0, tampon, pente, s.ema4, s.ema12,
                        achat ? "High" : "Low", borne);
    // Written when the order is returned, not when it fills. The entry cooldown reads the first of
    // these, and seconde_balle relies on entry_price and basket_side, so they must describe the
    // same burst as the order.
    last_entry_ms = c.now;
    basket_open_ms = c.now;
    entry_price = prix;
    basket_side = side;
    return ordre_entree(side, config.lot_size, count, c.req_id);
}

}  // namespace strategies::kavor_step::core
