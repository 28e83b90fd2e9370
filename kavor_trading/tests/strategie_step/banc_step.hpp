#pragma once
// Test bench of the step engine: a manual clock, an engine started on it, statuses built field by
// field, and a signal state prepared so that the next price yields chosen averages.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "../strategies_commun/en_vol_modele.hpp"
#include "bridge/enregistrements_scalper.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/temps/horloge.hpp"
#include "config/kavor_step_config.hpp"
#include "strategies/kavor_step/core/step_engine.hpp"

namespace banc_step {

using bridge::scalper::ScalperStatus;
using strategies::kavor_step::core::DecisionStep;
using strategies::kavor_step::core::LigneJournal;
using strategies::kavor_step::core::StepEngine;
using strategies::kavor_step::core::StepOrder;
using strategies::kavor_step::core::StepSide;
using strategies::kavor_step::core::StepSignalState;

inline constexpr std::int64_t depart_ms = 1'700'000'000'000;

inline ScalperStatus statut(std::int32_t positions = 0, double profit = 0.0, double bid = 100.0) {
    ScalperStatus s;
    s.symbol = "Step Index";
    s.bid = bid;
    s.ask = bid + 0.1;
    s.spread = 10.0;
    s.balance = 1000.0;
    s.equity = 1000.0 + profit;
    s.positions_total = positions;
    s.profit = profit;
    return s;
}

// The averages the next evaluation of `prix` must give (each held value is set so that one update
// lands on the target), the tick move, the slope of the EMA21 and the anchor.
struct SignalVoulu {
    double prix = 100.0;
    double tick = 0.0;
    double ema4 = 100.0;
    double ema12 = 100.0;
    double ema8 = 100.0;
    double ema21 = 100.0;
    double pente = 0.0;
    double ancre = 100.0;  // equal to the price: no momentum signal
};

inline void preparer(StepSignalState& s, const SignalVoulu& v) {
    const auto avant = [&](double cible, double alpha) { return (cible - v.prix * alpha) / (1.0 - alpha); };
    s.prices.clear();
    s.anchor = v.ancre;
    s.previous_price = v.prix - v.tick;
    s.ema4 = avant(v.ema4, 0.4);
    s.ema12 = avant(v.ema12, 2.0 / 13.0);
    s.ema8 = avant(v.ema8, 2.0 / 9.0);
    s.ema21 = avant(v.ema21, 2.0 / 22.0);
    // The same arithmetic as the update, so that a slope of 0.0 is exactly 0.0.
    const double ema21_calculee = s.ema21 * (20.0 / 22.0) + v.prix * (2.0 / 22.0);
    s.ema21_history = {ema21_calculee - v.pente};
    s.streak = 0;
}

// A momentum BUY at `bid` (ask 0.1 above) that every veto lets through in the middle of a 95..105
// range: EMA8 0.05 under the bid, EMA21 0.4 under, EMA12 0.2 under, slope +0.01, anchor 1.0 under.
inline SignalVoulu achat_net(double bid = 100.0) { return {bid, 0.05, bid, bid - 0.2, bid - 0.05, bid - 0.4, 0.01, bid - 1.0}; }
// The mirror SELL.
inline SignalVoulu vente_nette(double bid = 100.0) { return {bid, -0.05, bid - 0.05, bid + 0.2, bid + 0.05, bid + 0.4, -0.01, bid + 1.0}; }

inline ScalperStatus dans_range(ScalperStatus s, double haut = 105.0, double bas = 95.0) {
    s.m1_high_30 = haut;
    s.m1_low_30 = bas;
    return s;
}

struct Banc {
    explicit Banc(KavorStepConfig c = {})
        : horloge(commun::temps::InstantUtc{} + std::chrono::milliseconds(depart_ms)), moteur(std::move(c), horloge) {
        moteur.start();
    }

    // Each tick as the run gives it: the positions the caps count and whether entries are allowed.
    std::optional<StepOrder> tick(const ScalperStatus& s) { return prendre(moteur.on_tick(s, {.entrees_permises = entrees_permises})); }
    // `comptees`: the positions the loop counts; none: the bench's own count, as the loop keeps it with
    // an EA that takes every command before the next status.
    std::optional<StepOrder> tick(const ScalperStatus& s, const SignalVoulu& v,
                                  std::optional<std::int64_t> comptees = std::nullopt) {
        preparer(moteur.signal_state, v);
        if (comptees) return prendre(moteur.on_tick(s, {*comptees, entrees_permises}));
        auto ordre = prendre(moteur.on_tick(s, {en_vol.lire(s.positions_total, horloge.maintenant_monotone()), entrees_permises}));
        if (ordre) {
            std::int64_t positions = 0;
            if (const auto* achat = ordre->si<StepOrder::Buy>()) positions = static_cast<std::int64_t>(achat->count);
            if (const auto* vente = ordre->si<StepOrder::Sell>()) positions = static_cast<std::int64_t>(vente->count);
            en_vol.ordre(ordre->est<StepOrder::CloseAll>(), s.positions_total, positions, horloge.maintenant_monotone());
        }
        return ordre;
    }
    // The order; the journal lines are kept, oldest first, as the run writes them.
    std::optional<StepOrder> prendre(DecisionStep decision) {
        lignes.insert(lignes.end(), decision.lignes_journal.begin(), decision.lignes_journal.end());
        return decision.ordre;
    }
    std::vector<LigneJournal> lignes;
    // False while the run holds entries (stale data).
    bool entrees_permises = true;
    essai_en_vol::EnVolModele en_vol;
    void avancer_ms(std::int64_t ms) { horloge.avancer(std::chrono::milliseconds(ms)); }
    std::int64_t maintenant() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(horloge.maintenant_utc().time_since_epoch()).count();
    }
    // A basket this engine opened: side, entry price, open time now.
    void panier_ouvert(StepSide side, double entree) {
        moteur.basket_side = side;
        moteur.entry_price = entree;
        moteur.basket_open_ms = maintenant();
    }

    commun::journal::CaptureJournal capture;
    commun::temps::HorlogeManuelle horloge;
    StepEngine moteur;
};

inline bool est_close_all(const std::optional<StepOrder>& o) { return o && o->est<StepOrder::CloseAll>(); }

}  // namespace banc_step
