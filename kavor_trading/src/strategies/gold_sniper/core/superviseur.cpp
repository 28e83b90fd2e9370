/*
 * Decides on each tick whether to open, keep or close a single position, using indicators that
 * accumulate in the supervisor. `start` sets the state and the warm-up seeds the averages from
 * history; then, for each status, `sync_positions` runs before `on_tick`, because it settles
 * whether a position is tracked, seen by the EA or due another close. `on_tick` updates the
 * indicators, then handles a pending close, an open position or a possible entry, in that order.
 * Closed results feed a daily sum that can block entries but not exits.
 */
#include "strategies/gold_sniper/core/superviseur.hpp"

#include <cmath>

#include "commun/journal/journal.hpp"
#include "commun/texte/nombres.hpp"
#include "strategies/commun/seuils.hpp"

namespace strategies::gold_sniper::core {

namespace {

using namespace std::chrono;
using strategies::commun::Cote;

spdlog::logger& journal() {
    static const auto j = ::commun::journal::journal("kavor_trading::strategies::gold_sniper::core");
    return *j;
}

std::int64_t unix_ms(::commun::temps::InstantUtc t) { return floor<milliseconds>(t).time_since_epoch().count(); }
std::int64_t unix_s(::commun::temps::InstantUtc t) { return floor<seconds>(t).time_since_epoch().count(); }
// The number changes at UTC midnight: 86399 s gives day 0, 86400 s gives day 1.
std::int64_t jour_utc(::commun::temps::InstantUtc t) { return floor<days>(t).time_since_epoch().count(); }

std::string_view raison_spread = "Le Spread est trop élevé (Météo dangereuse)";
std::string_view raison_atr = "L'ATR est trop élevé (Forte tempête / News)";
std::string_view raison_zscore = "Le Prix est dans une zone extrême (Z-Score bulle)";
std::string_view raison_impulsion = "En attente d'une impulsion (Tick Delta ou EMA9/21)";
std::string_view raison_neutre = "La Tendance Macro (EMA50) est Neutre";

// Running VWAP after adding one candle's typical price.
double ajouter_vwap(double& pv, double& volume, const SniperCandle& bougie) {
    const auto v = static_cast<double>(bougie.tick_volume);
    // High 12, low 9 and close 9 give a typical price of 10; with a volume of 5, `pv` grows by 50.
    // Both sums belong to the caller and keep running.
    pv += (bougie.high + bougie.low + bougie.close) / 3.0 * v;
    volume += v;
    // With no volume accumulated yet, the close stands in for the average and avoids a division by
    // zero.
    return volume != 0.0 ? pv / volume : bougie.close;
}

}  // namespace

void SniperBuffers::ajouter_tick(const SniperTick& tick) {
    ticks.push_back(tick);
    while (ticks.size() > ticks_max) ticks.pop_front();
}

// Profit exits are tested first, then the loss, then the age, so a position that is both too old
// and too far down is an `Ejection`, not a `Stagnation`. The give-back rule needs a peak worth
// protecting: at lot 0.01, a peak of 1.20 closes once the profit is back to 0.90.
SniperExitDecision sniper_exit_decision(std::uint64_t max_hold_ms, Cote direction,
                                        std::int64_t ouverte_depuis_ms, double delta_sum, double pnl, double peak_pnl,
                                        double lot) {
    // The EA's two-decimal profits against products of the lot: 0.75 x 1.2 is 0.8999999999999999.
    using strategies::commun::seuils::Mesure;
    using strategies::commun::seuils::atteint;
    using strategies::commun::seuils::au_plus;
    // Gate for the profit exits below. The fixed floor wins for small lots: lot 0.01 gives 0.15,
    // so 0.5 applies; lot 0.1 gives 1.5.
    if (atteint(Mesure::montant, pnl, std::max(15.0 * lot, 0.5))) {
        // The impulse has turned against the position. The deltas are -1, 0 or 1, so 1.5 is
        // reached at a net of two ticks.
        if (direction == Cote::vente && delta_sum >= 1.5) return SniperExitDecision::TakeProfit;
        if (direction == Cote::achat && delta_sum <= -1.5) return SniperExitDecision::TakeProfit;
        // A quarter of a real peak given back.
        if (au_plus(Mesure::montant, pnl, 0.75 * peak_pnl) && atteint(Mesure::montant, peak_pnl, std::max(20.0 * lot, 1.0)))
            return SniperExitDecision::TakeProfit;
        // Enough profit to leave without waiting for a reversal: 2.0 at lot 0.01, 4.0 at lot 0.1.
        if (atteint(Mesure::montant, pnl, std::max(40.0 * lot, 2.0))) return SniperExitDecision::TakeProfit;
    }
    // The maximum is taken before the sign, so the wider loss applies: -6 at lot 0.01, -10 at lot
    // 0.1.
    if (au_plus(Mesure::montant, pnl, -std::max(100.0 * lot, 6.0))) return SniperExitDecision::Ejection;
    if (std::max<std::int64_t>(ouverte_depuis_ms, 0) >= static_cast<std::int64_t>(max_hold_ms))
        return SniperExitDecision::Stagnation;
    return SniperExitDecision::Hold;
}

ModeDeTrading lire_mode_de_trading(std::string_view texte) {
    if (texte == "SoloTurbo") return ModeDeTrading::solo_turbo;
    if (texte == "Starter") return ModeDeTrading::starter;
    return ModeDeTrading::inconnu;
}

SniperSupervisor SniperSupervisor::start(GoldSniperConfig config, const ::commun::temps::Horloge& horloge) {
    journal().info("🤖 [SUPERVISEUR] Démarrage du système KAVOR HFT en mode: {}", config.trading_mode);
    SniperSupervisor s;
    s.max_daily_loss_limit = config.max_daily_loss_limit;
    s.mode = lire_mode_de_trading(config.trading_mode);
    // `config` is moved only after the log line, the limit and the mode have been read from it.
    s.config = std::move(config);
    s.buffers = SniperBuffers::nouveau();
    s.horloge = &horloge;
    s.jour_daily_pnl = jour_utc(horloge.maintenant_utc());
    return s;
}

std::int64_t SniperSupervisor::maintenant_ms() const { return unix_ms(horloge->maintenant_utc()); }

// No timer resets the day: `on_tick` and `enregistrer_resultat` call this before they use the sum.
// Any different day resets it, including an earlier one if the clock steps back.
void SniperSupervisor::suivre_jour() {
    const std::int64_t jour = jour_utc(horloge->maintenant_utc());
    if (jour == jour_daily_pnl) return;
    jour_daily_pnl = jour;
    daily_pnl = 0.0;
}

bool SniperSupervisor::disjoncteur_actif() const {
    // The sign of the limit does not matter: -200 and 200 both trip at a day's result of -200.
    const double limite = std::abs(max_daily_loss_limit);
    if (limite == 0.0 || std::isnan(limite)) return false;
    // Written as a negation so that a NaN result trips the breaker instead of passing it.
    return !(daily_pnl > -limite);
}

void SniperSupervisor::enregistrer_resultat(double resultat) {
    // The day is rolled first; otherwise a result arriving after midnight would join yesterday's
    // sum and be wiped with it.
    suivre_jour();
    daily_pnl += resultat;
}

void SniperSupervisor::prechauffer_indicateurs() {
    for (const SniperCandle& bougie : buffers.m5) {
        const double c = bougie.close;
        // The first close seeds the average. With alpha 2/51, an average of 2000 and a close of
        // 2051 give 2002. `on_tick` reads this value but does not move it.
        ema50 = ema50 ? c * ema50_alpha + (1.0 - ema50_alpha) * *ema50 : c;
        const double vwap = ajouter_vwap(vwap_pv, vwap_volume, bougie);
        price_count += 1.0;
        price_sum += c;
        price_sq_sum += c * c;
        const double moyenne = price_sum / price_count;
        // Mean of the squares minus the square of the mean: closes 1 and 3 give 5 - 4 = 1. For
        // flat prices, rounding can leave a tiny or negative value, which the threshold below
        // keeps out of the square root and the division.
        const double variance = price_sq_sum / price_count - moyenne * moyenne;
        zscore = variance > 1e-8 ? (c - vwap) / std::sqrt(variance) : 0.0;
    }
}

void SniperSupervisor::sync_positions(std::int64_t positions, double bid, std::optional<Cote> cote_ea,
                                      bool entree_en_vol) {
    const auto instant = horloge->maintenant_monotone();
    const auto suivi_fermeture = fermeture.suivre(positions == 0, instant);
    strategies::commun::signaler_fermeture(journal(), "[SUPERVISEUR]", "CLOSE_ALL", suivi_fermeture, fermeture,
                                           positions, instant);
    // While a close is pending, each branch returns, so the count of positions is not used to
    // adopt or clear anything.
    switch (suivi_fermeture) {
        case strategies::commun::FermetureEnAttente::Suivi::confirmee:
            journal().info("🏁 [SUPERVISEUR] Position clôturée sur MT5. Prêt pour la prochaine opportunité.");
            return;
        case strategies::commun::FermetureEnAttente::Suivi::a_renvoyer:
            // Only a flag is raised here, since this method cannot return an order.
            renvoi_du_ = true;
            return;
        case strategies::commun::FermetureEnAttente::Suivi::en_attente: return;
        case strategies::commun::FermetureEnAttente::Suivi::aucune: break;
    }
    if (positions != 0) {
        if (position) {
            // This lets `on_tick` manage the position, and from now on a count of zero means it
            // was closed.
            position->vue_par_ea = true;
            return;
        }
        // The EA's side when it says it; else this run's last entry; a buy for a position this run
        // did not open.
        const auto direction = cote_ea.value_or(derniere_direction.value_or(Cote::achat));
        // An adopted position starts its age and its peak now, as its real opening time is not
        // known here; `req_id` 0 marks it as adopted.
        position = TrackedPosition{direction, horloge->maintenant_monotone(), bid, 0.0, 0, true};
        return;
    }
    if (!position) return;
    // After an entry the EA may report no position for seconds (a slow timer, a trade server under load).
    if (!position->vue_par_ea && position->req_id != 0 && entree_en_vol) return;
    journal().info("🏁 [SUPERVISEUR] Position clôturée sur MT5. Prêt pour la prochaine opportunité.");
    position.reset();
}

std::optional<SniperOrder> SniperSupervisor::on_tick(double profit, strategies::commun::ContexteTick contexte) {
    const auto utc = horloge->maintenant_utc();
    const std::int64_t now_s = unix_s(utc);
    const std::int64_t now_ms = unix_ms(utc);
    // Must come before the breaker is read, or yesterday's loss would still block the first tick
    // of a new day.
    suivre_jour();
    const bool disjoncte = disjoncteur_actif();
    if (disjoncte && now_s - last_log_secs > 9) {
        journal().warn("🛑 [SUPERVISEUR] Disjoncteur Général Actif : Limite de perte journalière atteinte.");
        last_log_secs = now_s;
    }
    // Without a tick or an M1 candle no indicator moves, and a close due again stays flagged for a
    // later call.
    if (buffers.ticks.empty() || buffers.m1.empty()) return std::nullopt;

    const SniperTick& tick = buffers.ticks.back();
    const SniperCandle& bougie = buffers.m1.back();
    const double vwap = ajouter_vwap(vwap_pv, vwap_volume, bougie);

    const double price = tick.bid;
    price_count += 1.0;
    price_sum += price;
    price_sq_sum += price * price;
    const double moyenne = price_sum / price_count;
    const double variance = price_sq_sum / price_count - moyenne * moyenne;
    double z = 0.0;
    if (price_count != 0.0 && variance > 1e-8) z = (price - vwap) / std::sqrt(variance);
    zscore = z;

    double vrai_range = bougie.high - bougie.low;
    if (prev_close) {
        // The range also covers a gap from the previous close: high 2010, low 2005 and previous
        // close 2000 give 10, not 5.
        vrai_range = std::fmax(vrai_range, std::abs(bougie.high - *prev_close));
        vrai_range = std::fmax(vrai_range, std::abs(bougie.low - *prev_close));
    }
    const auto periode = static_cast<double>(atr_period);
    // Smoothed over 14 values, the first range being the seed: an average of 2 and a new range of
    // 16 give (16 + 26) / 14 = 3.
    atr = atr ? (vrai_range + (periode - 1.0) * *atr) / periode : vrai_range;
    prev_close = bougie.close;

    // Without a warmed-up average, the last M1 close serves as the trend reference.
    const double tendance = ema50 ? *ema50 : bougie.close;

    double d = 0.0;
    if (prev_price && price > *prev_price) d = 1.0;
    else if (prev_price && *prev_price > price) d = -1.0;
    // `delta_sum` is kept equal to the sum of the window by adding the newest delta and
    // subtracting the one that leaves. With 20 deltas of at most 1 in size, it stays between -20
    // and 20.
    tick_deltas.push_back(d);
    delta_sum += d;
    if (tick_deltas.size() > delta_window) {
        delta_sum -= tick_deltas.front();
        tick_deltas.pop_front();
    }
    prev_price = price;

    const double spread = tick.spread;
    const double lot = config.lot_size;

    // Our CLOSE_ALL is still being carried out: nothing else until the EA shows the position gone.
    if (fermeture.active()) {
        if (!renvoi_du_) return std::nullopt;
        // Cleared before sending, so one due date gives one repeated order.
        renvoi_du_ = false;
        return CloseAll{.renvoi = true};
    }

    if (position) {
        // Not yet reported by the EA: nothing to manage there.
        if (!position->vue_par_ea) return std::nullopt;
        // The EA reports the position: its floating profit is the truth, 0.00 included (an estimate
        // from prices would turn a position at breakeven into a loss of the spread).
        const double pnl = profit;
        // Raised before the decision, so the give-back rule sees the current tick's peak. It
        // starts at 0 and stays there for a position that has only lost.
        if (pnl > position->peak_pnl) position->peak_pnl = pnl;
        const auto depuis = duration_cast<milliseconds>(horloge->maintenant_monotone() - position->opened_at).count();
        const SniperExitDecision decision = sniper_exit_decision(max_hold_ms, position->direction, depuis, delta_sum,
                                                                 pnl, position->peak_pnl, lot);
        using ::commun::texte::fixe;
        switch (decision) {
            // The one outcome that sends nothing; the other three log their reason and fall
            // through to the common close below.
            case SniperExitDecision::Hold: return std::nullopt;
            case SniperExitDecision::TakeProfit:
                journal().info(
                    "🎯 [IA DYNAMIQUE] Take Profit Flash / Fin d'Impulsion ! (Gain Net Réel: {}$, Pic: {}$) -> Envoi "
                    "CLOSE_ALL",
                    fixe(pnl, 2), fixe(position->peak_pnl, 2));
                break;
            case SniperExitDecision::Ejection:
                journal().warn("🛑 [IA DYNAMIQUE] Éjection Sécurité / Rejet Violent ! (Perte Réelle: {}$) -> Envoi CLOSE_ALL",
                               fixe(pnl, 2));
                break;
            case SniperExitDecision::Stagnation:
                journal().info("⚡ [IA DYNAMIQUE] VelocityRadar (Stagnation 30s, PnL: {}$) -> Sortie propre CLOSE_ALL",
                               fixe(pnl, 2));
                break;
        }
        // The position is dropped and the close noted together: without the note, the next
        // `sync_positions` would adopt the position the EA still shows. The action time also
        // starts the delay before a new entry.
        position.reset();
        last_action_ms = now_ms;
        fermeture.noter(horloge->maintenant_monotone());
        return CloseAll{};
    }

    // The breaker only stops entries: open positions are still managed and closed above.
    if (disjoncte || !contexte.entrees_permises) return std::nullopt;
    // Eight seconds must pass after the last entry or close. The time starts at 0, so the first
    // entry does not wait.
    if (now_ms - last_action_ms < 8000) return std::nullopt;

    if (mode == ModeDeTrading::starter) return std::nullopt;
    if (mode == ModeDeTrading::inconnu) {
        journal().warn("Mode de trading inconnu : {}", config.trading_mode);
        return std::nullopt;
    }

    std::string_view raison;
    std::optional<Cote> signal;
    // Written as a negation so that a NaN score counts as extreme and blocks the entry.
    const bool z_extreme = !(std::abs(z) <= 2.0);
    // The first obstacle met gives the reason. `atr` is set by now, because the update above ran
    // on this same tick. An entry needs a net of three ticks in the direction of the trend.
    if (spread > max_spread) raison = raison_spread;
    else if (strategies::commun::seuils::depasse(strategies::commun::seuils::Mesure::prix, *atr, max_atr)) raison = raison_atr;
    else if (price > tendance) {
        if (z_extreme) raison = raison_zscore;
        else if (delta_sum >= 3.0) signal = Cote::achat;
        else raison = raison_impulsion;
    } else if (price < tendance) {
        if (z_extreme) raison = raison_zscore;
        else if (delta_sum <= -3.0) signal = Cote::vente;
        else raison = raison_impulsion;
    } else {
        raison = raison_neutre;
    }

    if (!signal) {
        // The same reason is logged again only after five seconds; a new reason is logged at once.
        if (raison == last_reason && now_s - last_log_secs <= 4) return std::nullopt;
        journal().debug("🛑 Tir refusé par le Cerveau Turbo : {}", raison);
        last_reason = std::string(raison);
        last_log_secs = now_s;
        return std::nullopt;
    }

    journal().info("🔥 SIGNAL D'ENTRÉE CONFIRMÉ PAR LE CERVEAU ({}) : {}", config.trading_mode,
                   strategies::commun::texte_cote(*signal));
    const bool achat = *signal == Cote::achat;
    // A buy opens at the ask, a sell at the bid.
    const double entree = achat ? tick.ask : price;
    last_action_ms = now_ms;
    const auto req_id = static_cast<std::uint64_t>(now_ms);
    // Tracked before the EA confirms it: with `vue_par_ea` false, `on_tick` leaves it alone until
    // `sync_positions` sees it, and the non-zero `req_id` lets it survive counts of zero while the
    // entry is on its way.
    position = TrackedPosition{*signal, horloge->maintenant_monotone(), entree, 0.0, req_id, false};
    derniere_direction = signal;
    if (achat) return Buy{lot, 0.0, req_id};
    return Sell{lot, 0.0, req_id};
}

}  // namespace strategies::gold_sniper::core
