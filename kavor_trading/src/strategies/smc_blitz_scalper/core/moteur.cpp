/*
 * Turns each status tick into at most one order, keeping candles, indicators and basket state
 * between ticks. inject_history arms the indicators from past candles; on_tick then builds the
 * running candle from bids and closes it through clore_bougie when the minute changes. After the
 * indicators, a pending close is handled first, then panier_ouvert manages a visible basket or
 * sans_panier looks for an entry. Both share the reference price, side, profit floor and the times
 * of the last order and close, which ouvrir_buy, ouvrir_sell and fermer update as soon as an order
 * is returned.
 */
#include "strategies/smc_blitz_scalper/core/moteur.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "commun/journal/journal.hpp"
#include "strategies/commun/seuils.hpp"

namespace strategies::smc_blitz_scalper::core {
namespace {

using ::bridge::blitz::Candle;
using namespace std::chrono_literals;
using strategies::commun::seuils::Mesure;
namespace seuils = strategies::commun::seuils;

// Limit applied when closes are pushed one by one; a first history is stored directly and does not
// pass through it.
constexpr std::size_t plafond_clotures_rsi = 300;
// Weight of a 50-period EMA, 2 / (50 + 1), about 0.039 per history candle.
constexpr double alpha_tendance_historique = 2.0 / 51.0;
// One twentieth of the history weight, about 0.002, because this step is applied on each tick and
// not just once a minute.
constexpr double alpha_tendance_tick = 0.05 * 2.0 / 51.0;

spdlog::logger& journal() {
    static const auto j = ::commun::journal::journal("kavor_trading::strategies::smc_blitz_scalper::core");
    return *j;
}

std::string_view texte_tendance(M1Trend t) {
    switch (t) {
        case M1Trend::Bullish: return "🟢 Haussière (Achats seuls)";
        case M1Trend::Bearish: return "🔴 Baissière (Ventes seules)";
        case M1Trend::Neutral: return "🟡 Neutre / Range";
    }
    return "🟡 Neutre / Range";
}

// Makes room before adding, one out for one in, so the oldest close leaves first.
void empiler_cloture(indicators::RsiState& rsi, double cloture) {
    if (rsi.closes.size() >= plafond_clotures_rsi) rsi.closes.pop_front();
    rsi.closes.push_back(cloture);
}

// Falls back to the number of tickets when the EA sends no total.
std::int64_t positions_de(const BlitzStatusPayload& s) {
    return s.positions_total ? static_cast<std::int64_t>(*s.positions_total) : static_cast<std::int64_t>(s.tickets.size());
}

}  // namespace

// A neutral trend opens both sides; a bullish one shuts only sells and a bearish one only buys.
Portes porte_tendance(bool filtre, M1Trend tendance) {
    if (!filtre) return {};
    return {tendance != M1Trend::Bearish, tendance != M1Trend::Bullish};
}

// The bands are inclusive and overlap from 46 to 54: an RSI of 50 allows both sides, 60 only buys,
// 40 only sells and 70 neither. A missing RSI is treated like a disabled filter.
Portes porte_rsi(bool filtre, std::optional<double> rsi) {
    if (!filtre || !rsi) return {};
    return {*rsi >= 46.0 && *rsi <= 64.0, *rsi >= 36.0 && *rsi <= 54.0};
}

// Period 8 gives a weight of 2 / 9, about 0.222; period 21 gives 2 / 22, about 0.091.
Ema Ema::de_periode(std::uint64_t periode) {
    return Ema{std::nullopt, periode, 2.0 / (static_cast<double>(periode) + 1.0)};
}

// The first value seeds the average as is. After that, with a weight of 2 / 9, a value of 100 fed
// 109 moves to 102.
void Ema::mettre_a_jour(double x) { value = value ? *value + alpha * (x - *value) : x; }

// Keeps the address of the clock, which must outlive the engine. The body reads config and not
// cfg, since cfg has been moved from.
BlitzEngine::BlitzEngine(SmcBlitzConfig cfg, const ::commun::temps::Horloge& horloge)
    : ema8(Ema::de_periode(8)), ema21(Ema::de_periode(21)), config(std::move(cfg)), horloge_(&horloge) {
    journal().info("🚀 [DUR IZORU CORE] Initialisation Moteur HFT Pur avec Quick-Exit & DCA Dynamique (Magic={})",
                   config.magic_number);
    structure.max_candles = config.max_history_len;
    // 60 s back, so that neither 3-second pause holds on the first tick.
    const auto maintenant = horloge_->maintenant_monotone();
    last_order_at = maintenant - 60s;
    last_close_at = maintenant - 60s;
    floor = BasketFloor::depuis_config(config);
    dca = dca_engine::DcaSettings{config.max_basket_size, true};
    anti_exhaustion = anti_trap::AntiExhaustionSettings{1.8, 1.2, 0.4, config.anti_exhaustion_enabled};
}

// Expects candles oldest first. It may be called again: candles already counted are filtered out,
// so a repeated history does not feed the indicators twice.
void BlitzEngine::inject_history(std::vector<Candle> bougies) {
    bool premiere = !derniere_minute_close_;
    if (!historique_injecte_ && !bougies_des_ticks_.empty()) {
        // The ticks closed candles before this first history: it is taken up to the first of them,
        // and the indicators start again from the history followed by those candles.
        const std::int64_t premiere_des_ticks = bougies_des_ticks_.front().timestamp;
        // If the ticks closed 12:03 and 12:04 and the history covers 12:00 to 12:04, the history
        // keeps 12:00 to 12:02 and the tick candles follow it.
        std::erase_if(bougies, [premiere_des_ticks](const Candle& b) { return b.timestamp >= premiere_des_ticks; });
        // With nothing older than the tick candles there is nothing to rebuild, so the indicators
        // stay as the ticks left them.
        if (!bougies.empty()) {
            bougies.insert(bougies.end(), bougies_des_ticks_.begin(), bougies_des_ticks_.end());
            atr = AtrState{};
            ema8 = Ema::de_periode(8);
            ema21 = Ema::de_periode(21);
            rsi = indicators::RsiState{};
            trend = TrendEma{};
            // The candle limit is a setting and not accumulated state, so it is carried across the
            // reset.
            const auto max_candles = structure.max_candles;
            structure = MarketStructure{};
            structure.max_candles = max_candles;
            // Without this reset the filter below would drop the whole rebuilt list as already
            // counted.
            derniere_minute_close_.reset();
            premiere = true;
        }
    }
    // Keeps only candles newer than the last closed minute and older than the running one, which
    // on_tick will close itself.
    std::erase_if(bougies, [this](const Candle& b) {
        if (derniere_minute_close_ && b.timestamp <= *derniere_minute_close_) return true;
        return current_candle && b.timestamp >= current_candle->timestamp;
    });
    // Marked as done only when candles remain, so an empty or fully filtered history leaves the
    // tick buffer ready for a later one.
    if (!bougies.empty()) {
        historique_injecte_ = true;
        bougies_des_ticks_.clear();
    }
    journal().info("📦 [DUR IZORU CORE] Injection de {} bougies M1 dans les matrices d'indicateurs...", bougies.size());

    if (!bougies.empty()) {
        std::size_t debut = 0;
        double avant = trend.value.value_or(0.0);
        // The first close seeds the trend and is then skipped, so it is not counted twice.
        if (!trend.value) {
            trend.value = bougies.front().close;
            debut = 1;
        }
        for (std::size_t i = debut; i < bougies.size(); ++i) {
            avant = *trend.value;
            trend.value = (1.0 - alpha_tendance_historique) * *trend.value + alpha_tendance_historique * bougies[i].close;
            trend.slope = *trend.value - avant;
        }
        const double derniere = bougies.back().close;
        // Slope and position of the last close must agree. A single first candle equals its own
        // average and so gives a neutral trend.
        if (trend.slope >= 0.0 && *trend.value < derniere) {
            trend.direction = M1Trend::Bullish;
        } else if (trend.slope <= 0.0 && derniere < *trend.value) {
            trend.direction = M1Trend::Bearish;
        } else {
            trend.direction = M1Trend::Neutral;
        }
    }

    // A first history replaces the stored closes; a later one is appended under the cap.
    if (premiere) {
        rsi.closes.clear();
        for (const Candle& b : bougies) rsi.closes.push_back(b.close);
    } else {
        for (const Candle& b : bougies) empiler_cloture(rsi, b.close);
    }
    // The RSI is computed once from the stored closes, with no live price, and is skipped when a
    // later history adds nothing.
    if (premiere || !bougies.empty()) indicators::rsi_blitz(rsi, false, 0.0);

    // Each candle is fed in order because the averages and true range depend on what came before.
    for (const Candle& b : bougies) {
        push_true_range(atr, b.high, b.low, b.close);
        ema8.mettre_a_jour(b.close);
        ema21.mettre_a_jour(b.close);
        push_closed_candle(structure, b);
        // The maximum keeps this limit from moving backwards, which the duplicate filter relies
        // on.
        derniere_minute_close_ = std::max(derniere_minute_close_.value_or(b.timestamp), b.timestamp);
    }

    // This label serves the log line below; the entries compare the averages again themselves.
    std::string micro = "↔ Neutre";
    if (ema8.value && ema21.value && *ema8.value > *ema21.value) micro = "↗ Haussier (EMA8 > EMA21)";
    else if (ema8.value && ema21.value && *ema21.value > *ema8.value) micro = "↘ Baissier (EMA8 < EMA21)";
    const VolatilitySnapshot snap = volatility_snapshot(atr);
    const std::string texte_dca =
        config.dca_enabled
            ? fmt::format("ACTIF (Max {} Ordres | Espacement Auto={:.2f} pts)", config.max_basket_size, snap.dca_step)
            : std::string("OFF");
    journal().info(
        "✅ [DUR IZORU CORE] Matrices armées : ATR(14)={:.3f} ({}) | Tendance M1={} | Micro-EMA={} | RSI={:.1f} | "
        "DCA Dynamique={}",
        snap.atr, texte_regime(snap.regime), texte_tendance(trend.direction), micro, rsi.last.value_or(50.0), texte_dca);
}

// Applies one finished candle to the indicators and structure, in step with inject_history except
// that the trend uses the slower tick weight.
void BlitzEngine::clore_bougie(const Candle& b) {
    if (!historique_injecte_) {
        // Kept until a history arrives, so inject_history can replay these candles after the older
        // ones. The oldest is dropped beyond the structure's candle limit.
        bougies_des_ticks_.push_back(b);
        if (bougies_des_ticks_.size() > structure.max_candles) bougies_des_ticks_.erase(bougies_des_ticks_.begin());
    }
    push_true_range(atr, b.high, b.low, b.close);
    ema8.mettre_a_jour(b.close);
    ema21.mettre_a_jour(b.close);
    empiler_cloture(rsi, b.close);
    indicators::rsi_blitz(rsi, false, 0.0);
    suivre_tendance_tick(b.close);
    push_closed_candle(structure, b);
    derniere_minute_close_ = std::max(derniere_minute_close_.value_or(b.timestamp), b.timestamp);
}

// The trend EMA moves slowly with the ticks, and only once the history has given it a value.
void BlitzEngine::suivre_tendance_tick(double x) {
    if (!trend.value) return;
    const double ancienne = *trend.value;
    trend.value = (1.0 - alpha_tendance_tick) * ancienne + alpha_tendance_tick * x;
    trend.slope = *trend.value - ancienne;
    // Here the direction follows the side of the price alone; the slope is stored but not
    // consulted.
    trend.direction = x > *trend.value ? M1Trend::Bullish : x < *trend.value ? M1Trend::Bearish : M1Trend::Neutral;
}

// Exactly 3 seconds counts as passed. The monotonic clock keeps wall-clock changes from stretching
// or cutting the pause.
bool BlitzEngine::pause_passee(::commun::temps::InstantMonotone depuis) const {
    return horloge_->maintenant_monotone() - depuis >= 3s;
}

// Prefers the running minute and falls back to the last closed one; empty before either exists.
std::optional<std::int64_t> BlitzEngine::minute_derniere_bougie() const {
    if (current_candle) return current_candle->timestamp;
    return derniere_minute_close_;
}

// Processes one status from start to finish. The indicators are updated before the pending-close
// test, so they keep following the market while orders are held back.
std::optional<BlitzOrder> BlitzEngine::on_tick(BlitzStatusPayload s, strategies::commun::ContexteTick contexte) {
    const double prix = s.bid;
    const std::int64_t positions = positions_de(s);

    const auto instant = horloge_->maintenant_monotone();
    // Sees the basket disappear, whoever closed it, and starts the re-entry pause from that
    // moment. This must run before last_positions is overwritten.
    if (last_positions != 0 && positions == 0) {
        last_close_at = instant;
        floor.reinitialiser();
    }
    last_positions = positions;
    // Takes the larger count, so entries sent but not yet shown by the EA are included and visible
    // positions are never undercounted.
    const std::int64_t comptees = std::max<std::int64_t>(contexte.comptees, positions);
    entrees_permises_ = contexte.entrees_permises;

    // Integer division cuts to the start of the minute: 125 s becomes 120.
    const std::int64_t minute = s.timestamp / 60 * 60;
    const Candle neuve{minute, prix, prix, prix, prix, std::nullopt};
    if (!current_candle) {
        current_candle = neuve;
    } else if (current_candle->timestamp == minute) {
        if (prix > current_candle->high) current_candle->high = prix;
        if (prix < current_candle->low) current_candle->low = prix;
        current_candle->close = prix;
    } else {
        const Candle close = *current_candle;
        // The old candle is closed before the new one replaces it. A minute without ticks produces
        // no candle.
        clore_bougie(close);
        current_candle = neuve;
    }

    // The averages also move on each tick, in addition to the step taken when a candle closes.
    ema8.mettre_a_jour(prix);
    ema21.mettre_a_jour(prix);
    indicators::rsi_blitz(rsi, true, prix);
    suivre_tendance_tick(prix);

    const VolatilitySnapshot snap = volatility_snapshot(atr);
    const double rsi_valeur = rsi.last.value_or(50.0);
    // The floor of 1.2 keeps the distances from collapsing in a quiet market or before the ATR is
    // known: the stop is at least 1.44 and the target 3.6. An ATR of 2 gives 2.4 and 6.
    const double atr_effectif = std::fmax(snap.atr, 1.2);
    const double stop = 1.2 * atr_effectif;
    const double cible = 2.5 * stop;

    const auto suivi_fermeture = fermeture_.suivre(positions == 0, instant);
    strategies::commun::signaler_fermeture(journal(), "[DUR IZORU CORE]", "CLOSE_ALL", suivi_fermeture, fermeture_,
                                           positions, instant);
    // While a close is awaited no other order leaves. A resend bypasses fermer, so the pause and
    // the floor are not restarted by it.
    switch (suivi_fermeture) {
        case strategies::commun::FermetureEnAttente::Suivi::en_attente: return std::nullopt;
        case strategies::commun::FermetureEnAttente::Suivi::a_renvoyer:
            return OrdreCloseAll{.renvoi = true};
        case strategies::commun::FermetureEnAttente::Suivi::aucune:
        case strategies::commun::FermetureEnAttente::Suivi::confirmee: break;
    }

    std::optional<BlitzOrder> ordre;
    if (positions != 0) {
        ordre = panier_ouvert(s, positions, comptees, snap, stop, cible);
    } else if (comptees == 0) {
        // No visible position but a counted one means an entry is still on its way; neither branch
        // runs, which prevents a second opening.
        ordre = sans_panier(s, snap, atr_effectif, rsi_valeur, stop, cible);
    }
    return ordre;
}

std::optional<BlitzOrder> BlitzEngine::panier_ouvert(const BlitzStatusPayload& s, std::int64_t positions,
                                                     std::int64_t comptees,
                                                     const VolatilitySnapshot& snap, double stop, double cible) {
    // An absent or unreadable type leaves the remembered side in place, so reinforcement can go on
    // in the known direction.
    if (s.position_type) {
        if (const auto cote = strategies::commun::lire_cote(*s.position_type)) side = cote;
    }
    // The EA's open price is taken for a single position or when no reference is known, such as a
    // basket found at start. With several positions the price of the last reinforcement is kept.
    if (s.open_price && *s.open_price > 0.0 && (reference_price <= 0.0 || positions == 1)) {
        reference_price = *s.open_price;
    }

    // One position must reach the full tolerance; a larger basket aims at 40% of it, held between
    // 0.12 and 0.20. A tolerance of 0.4 gives 0.16, while 1.0 gives 0.4, cut to 0.20.
    const double objectif =
        positions == 1 ? snap.exit_tolerance : std::fmin(std::fmax(0.4 * snap.exit_tolerance, 0.12), 0.2);
    if (seuils::atteint(Mesure::montant, s.profit, objectif)) {
        journal().info(
            "💎 [DUR IZORU QUICK-EXIT] Panier ({} ordres) en Profit (+{:.2f}$ >= Target +{:.2f}$) ! Encaissement Total "
            "CLOSE_ALL",
            positions, s.profit, objectif);
        return fermer();
    }

    // The hard stop comes before any reinforcement: a basket past its risk limit is cut, not grown.
    if (seuils::au_plus(Mesure::montant, s.profit, -floor.hard_stop)) {
        journal().warn(
            "🛑 [DUR IZORU RISQUE MAX] Seuil de risque atteint ({:.2f}$ <= -{:.2f}$) ! Coupure de sécurité CLOSE_ALL",
            s.profit, floor.hard_stop);
        return fermer();
    }

    // Reinforcements share the 3-second pause with first entries through last_order_at.
    if (config.dca_enabled && entrees_permises_ && pause_passee(last_order_at)) {
        // The cap counts the reinforcements the EA has not shown yet.
        const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(comptees, 0));
        if (side == strategies::commun::Cote::achat && dca_engine::adaptive_dca_buy(dca, reference_price, s.bid, n, snap)) {
            journal().info("🎯 [DUR IZORU DCA BUY] Creux validé (Régime {}) ! Ouverture Position {}/{} (Prix={:.3f})",
                           texte_regime(snap.regime), positions + 1, dca.max_basket_size, s.ask);
            // The reference moves to the new leg at once, so the next spacing is measured from it
            // and not from the first entry. A sell uses the bid for the same purpose.
            reference_price = s.ask;
            last_order_at = horloge_->maintenant_monotone();
            return OrdreBuy{config.lot_size, s.bid - stop, s.bid + cible, config.magic_number};
        }
        if (side == strategies::commun::Cote::vente && dca_engine::adaptive_dca_sell(dca, reference_price, s.bid, n, snap)) {
            journal().info("🎯 [DUR IZORU DCA SELL] Pic validé (Régime {}) ! Ouverture Position {}/{} (Prix={:.3f})",
                           texte_regime(snap.regime), positions + 1, dca.max_basket_size, s.bid);
            reference_price = s.bid;
            last_order_at = horloge_->maintenant_monotone();
            return OrdreSell{config.lot_size, s.bid + stop, s.bid - cible, config.magic_number};
        }
    }

    // Reached only when the quick exit, the hard stop and the reinforcement above have all passed;
    // each outcome that closes goes through fermer.
    const FloorDecision decision = basket_profit_floor(floor, s.profit);
    if (const auto* tp = std::get_if<FloorTakeProfit>(&decision)) {
        journal().info("💎 [DUR IZORU TAKE PROFIT MAX] Objectif Ultime atteint (+{:.2f}$) ! Encaissement plein pot CLOSE_ALL",
                       tp->pnl);
        return fermer();
    }
    if (const auto* sortie = std::get_if<FloorExit>(&decision)) {
        journal().info(
            "🔒 [DUR IZORU STEP-TRAILING] {} (Pic={:.2f}$, Encaissé=+{:.2f}$) ! Clôture de profit sécurisée CLOSE_ALL",
            sortie->reason, sortie->peak, sortie->pnl);
        return fermer();
    }
    if (const auto* coupe = std::get_if<FloorHardStop>(&decision)) {
        journal().warn(
            "🛑 [DUR IZORU RISQUE MAX] Seuil de risque atteint ({:.2f}$ <= -{:.2f}$) ! Coupure de sécurité CLOSE_ALL",
            coupe->pnl, coupe->limit);
        return fermer();
    }
    return std::nullopt;
}

// Tries the entries in order: a retest of a gap, a structure break, then a pullback to the
// averages. The first match returns, so one tick opens at most one position.
std::optional<BlitzOrder> BlitzEngine::sans_panier(const BlitzStatusPayload& s, const VolatilitySnapshot&,
                                                   double atr_effectif, double rsi_valeur, double stop, double cible) {
    // Done before the pauses are tested, so no peak of an earlier basket survives into the next.
    floor.reinitialiser();
    if (!entrees_permises_ || !pause_passee(last_close_at)) return std::nullopt;
    if (!pause_passee(last_order_at)) return std::nullopt;

    const double prix = s.bid;
    const Portes tendance = porte_tendance(config.trend_filter_m1_enabled, trend.direction);
    // Receives the raw optional, so a missing RSI lifts the filter; the exhaustion tests below get
    // 50 instead.
    const Portes bande_rsi = porte_rsi(config.rsi_filter_enabled, rsi.last);

    // A missing average is replaced by the price, which makes its stretch zero. The entries still
    // require both real values through emas.
    const double v8 = ema8.value.value_or(prix);
    const double v21 = ema21.value.value_or(prix);
    // The filters look at the last ten candles at most.
    const std::size_t n = structure.candles.size();
    // With 25 candles the copy starts at index 15; with 4 it starts at 0, the minimum keeping the
    // subtraction from wrapping.
    const std::vector<Candle> recentes(structure.candles.begin() + static_cast<std::ptrdiff_t>(n - std::min<std::size_t>(n, 10)),
                                       structure.candles.end());
    const bool haut = anti_trap::anti_top_smc(anti_exhaustion, prix, v8, v21, atr_effectif, rsi_valeur, recentes).blocked;
    const bool bas = anti_trap::anti_bottom_smc(anti_exhaustion, prix, v8, v21, atr_effectif, rsi_valeur, recentes).blocked;
    const bool peut_acheter = tendance.buy && bande_rsi.buy && !haut;
    const bool peut_vendre = tendance.sell && bande_rsi.sell && !bas;
    const bool emas = ema8.value && ema21.value;

    for (const FairValueGap& g : structure.gaps) {
        // The gap is widened by 15% of its height on each side: 100 to 102 accepts prices from
        // 99.7 to 102.3.
        const double marge = 0.15 * std::fabs(g.upper - g.lower);
        if (!(g.lower - marge <= prix && prix <= g.upper + marge)) continue;
        if (g.bullish && emas && *ema8.value > *ema21.value && peut_acheter) {
            journal().info("🟢 [DUR IZORU SIGNAL] Mitigation FVG Bullish validée + Tendance M1 + RSI({:.1f}) ! Ordre BUY initial",
                           rsi_valeur);
            return ouvrir_buy(s, stop, cible);
        }
        if (!g.bullish && emas && *ema21.value > *ema8.value && peut_vendre) {
            journal().info("🔴 [DUR IZORU SIGNAL] Mitigation FVG Bearish validée + Tendance M1 + RSI({:.1f}) ! Ordre SELL initial",
                           rsi_valeur);
            return ouvrir_sell(s, stop, cible);
        }
        // Only the first gap containing the price is considered. If it gives no entry, the search
        // moves on to the break and pullback signals.
        break;
    }

    if (structure.last_break == BreakDirection::Bullish && emas && *ema8.value > *ema21.value && peut_acheter) {
        journal().info("⚡ [DUR IZORU BOS] Cassure de Structure Haussière (BOS Bullish) validée Tendance M1 ! Ordre BUY initial");
        // The break is consumed only when it opens a position, so it cannot open a second one; a
        // refused break stays available for later ticks.
        structure.last_break.reset();
        return ouvrir_buy(s, stop, cible);
    }
    if (structure.last_break == BreakDirection::Bearish && emas && *ema21.value > *ema8.value && peut_vendre) {
        journal().info("⚡ [DUR IZORU BOS] Cassure de Structure Baissière (BOS Bearish) validée Tendance M1 ! Ordre SELL initial");
        structure.last_break.reset();
        return ouvrir_sell(s, stop, cible);
    }

    if (emas) {
        const double e8 = *ema8.value, e21 = *ema21.value, ecart = e8 - e21;
        // The price must lie between just below EMA 21 and just above EMA 8. With an ATR of 2, EMA
        // 8 at 101 and EMA 21 at 100, that is 99.6 to 101.6. The 0.05 minimum gap rejects averages
        // that are nearly equal.
        if (prix <= e8 + 0.3 * atr_effectif && prix >= e21 - 0.2 * atr_effectif && ecart > 0.05 && peut_acheter) {
            journal().info("🚀 [DUR IZORU PULLBACK] Rebond Propre sur EMA 8 Validé (Prix={:.3f} proche EMA8={:.3f}) ! Ordre BUY initial",
                           prix, e8);
            return ouvrir_buy(s, stop, cible);
        }
        // Mirror of the buy zone: EMA 8 at 99 and EMA 21 at 100 with an ATR of 2 accept 98.4 to
        // 100.4.
        if (prix >= e8 - 0.3 * atr_effectif && prix <= e21 + 0.2 * atr_effectif && ecart < -0.05 && peut_vendre) {
            journal().info("🚀 [DUR IZORU PULLBACK] Rebond Propre sous EMA 8 Validé (Prix={:.3f} proche EMA8={:.3f}) ! Ordre SELL initial",
                           prix, e8);
            return ouvrir_sell(s, stop, cible);
        }
    }
    return std::nullopt;
}

BlitzOrder BlitzEngine::ouvrir_buy(const BlitzStatusPayload& s, double stop, double cible) {
    reference_price = s.ask;
    side = strategies::commun::Cote::achat;
    last_order_at = horloge_->maintenant_monotone();
    floor.reinitialiser();
    return OrdreBuy{config.lot_size, s.bid - stop, s.bid + cible, config.magic_number};
}

// Uses the bid for both the reference and the levels, with the stop above and the target below:
// 102.4 and 94 for a bid of 100.
BlitzOrder BlitzEngine::ouvrir_sell(const BlitzStatusPayload& s, double stop, double cible) {
    reference_price = s.bid;
    side = strategies::commun::Cote::vente;
    last_order_at = horloge_->maintenant_monotone();
    floor.reinitialiser();
    return OrdreSell{config.lot_size, s.bid + stop, s.bid - cible, config.magic_number};
}

// Common way out for the basket exits. Noting the close makes the following ticks wait for its
// confirmation or resend it, and last_close_at starts the re-entry pause now; on_tick restarts
// that pause when the positions vanish.
BlitzOrder BlitzEngine::fermer() {
    fermeture_.noter(horloge_->maintenant_monotone());
    last_close_at = horloge_->maintenant_monotone();
    floor.reinitialiser();
    return OrdreCloseAll{};
}

}  // namespace strategies::smc_blitz_scalper::core
