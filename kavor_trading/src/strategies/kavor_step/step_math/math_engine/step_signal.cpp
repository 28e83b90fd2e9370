/*
 * Folds one price into the state, then decides from the updated figures, so each price must be
 * passed once and in order. The range rules are tried first, and the momentum rules only when
 * those gave no side. A signal moves the anchor to its own price and clears the streak, so the
 * next momentum distance is measured from there; reancrer does the same from outside after a
 * close.
 */
#include "strategies/kavor_step/step_math/math_engine/step_signal.hpp"

#include <algorithm>
#include <cmath>

#include "commun/journal/journal.hpp"
#include "strategies/commun/seuils.hpp"

namespace strategies::kavor_step::step_math::math_engine {

namespace {

// Created at the first call and initialised once, even if several threads arrive together.
spdlog::logger& journal() {
    static const auto j = ::commun::journal::journal("kavor_trading::strategies::kavor_step::step_math::math_engine");
    return *j;
}

constexpr std::size_t nb_prix = 40;
constexpr std::size_t nb_ema21 = 6;
constexpr std::size_t fenetre_range = 20;
constexpr double mouvement_min = 0.01;  // a tick move within this is no direction

// The two weights add up to 1. For a period n, alpha is 2 / (n + 1): 0.4 for 4, 2/13 for 12.
struct Ema {
    double alpha;
    double complement;
};
constexpr Ema ema4{0.4, 0.6};
constexpr Ema ema12{2.0 / 13.0, 11.0 / 13.0};
constexpr Ema ema8{2.0 / 9.0, 7.0 / 9.0};
constexpr Ema ema21{2.0 / 22.0, 20.0 / 22.0};

double lisser(double ancien, double prix, Ema e) { return ancien * e.complement + prix * e.alpha; }

// Drops the oldest entries beyond `taille` (in place, no allocation).
void tronquer(std::vector<double>& liste, std::size_t taille) {
    if (liste.size() > taille) liste.erase(liste.begin(), liste.begin() + static_cast<std::ptrdiff_t>(liste.size() - taille));
}

}  // namespace

const char* texte_side(StepSide side) { return side == StepSide::Buy ? "BUY" : "SELL"; }

StepSignalState StepSignalState::nouveau(double min_anchor_distance) {
    StepSignalState s;
    // Lists are trimmed after the push, so they briefly hold 41 and 7 entries; both reservations
    // cover that without reallocating.
    s.prices.reserve(50);
    s.ema21_history.reserve(10);
    s.min_anchor_distance = min_anchor_distance;
    return s;
}

// EMAs and the price window are kept, so trend and range carry on across a close. Passing exactly
// 0.0 would make the next evaluation seed everything again.
void StepSignalState::reancrer(double prix) {
    anchor = prix;
    previous_price = prix;
    streak = 0;
}

StepSignal evaluate_step_signal(StepSignalState& s, double p) {
    // Seeding makes the first move zero and all EMAs equal, so neither trend holds and the first
    // price cannot fire.
    if (s.anchor == 0.0) {
        s.anchor = p;
        s.previous_price = p;
        s.ema4 = s.ema12 = s.ema8 = s.ema21 = p;
        s.ema21_history.clear();
        s.ema21_history.push_back(p);
    }

    StepSignal r;
    r.tick_move = p - s.previous_price;
    s.previous_price = p;

    s.prices.push_back(p);
    tronquer(s.prices, nb_prix);

    s.ema4 = lisser(s.ema4, p, ema4);
    s.ema12 = lisser(s.ema12, p, ema12);
    s.ema8 = lisser(s.ema8, p, ema8);
    s.ema21 = lisser(s.ema21, p, ema21);

    s.ema21_history.push_back(s.ema21);
    tronquer(s.ema21_history, nb_ema21);
    // Once the history is full, this is the change over five evaluations, since the front is the
    // oldest of six values.
    r.ema21_slope = s.ema21 - s.ema21_history.front();

    // A change of direction restarts the count: -3 followed by an up-move gives 1, while 2 gives
    // 3. A move inside the dead band leaves the streak as it was.
    if (r.tick_move > mouvement_min) {
        s.streak = std::max(s.streak, 0) + 1;
    } else if (r.tick_move < -mouvement_min) {
        s.streak = std::min(s.streak, 0) - 1;
    }

    // The window includes the current price, so p lies between the low and the high, and the
    // position computed below stays within 0 and 1.
    const auto debut = s.prices.size() > fenetre_range ? s.prices.end() - fenetre_range : s.prices.begin();
    const auto [min_it, max_it] = std::minmax_element(debut, s.prices.end());
    const double bas = *min_it;
    const double haut = *max_it;
    const double range = haut - bas;

    // The EMA gap asked for is 2% of the range, held between 0.08 and 0.3: a range of 2 gives
    // 0.08, 10 gives 0.2 and 20 gives 0.3. Being positive, it also keeps both trends from being
    // true together.
    const double ecart = std::min(0.3, std::max(0.08, range * 0.02));

    r.ema4 = s.ema4;
    r.ema12 = s.ema12;
    r.ema8 = s.ema8;
    r.ema21 = s.ema21;
    r.streak = s.streak;
    r.trend_up = s.ema8 - s.ema21 >= ecart;
    r.trend_down = s.ema21 - s.ema8 >= ecart;

    const double derive = p - s.anchor;
    const double distance = std::abs(derive);

    if (strategies::commun::seuils::atteint(strategies::commun::seuils::Mesure::prix, range, 0.4)) {
        // 0 is the low and 1 the high: with a low of 100 and a high of 110, a price of 103 gives
        // 0.3, inside the bottom zone for a BUY. The range test above must come before this
        // division, as equal prices give a range of 0.
        const double position = (p - bas) / range;
        if (r.tick_move > mouvement_min && r.trend_up && position <= 0.35 && s.streak >= 1) {
            journal().info("🟢 [STEP SIGNAL REBOND CREUX] BUY Validé ! Prix: {:.2f} | Creux: {:.2f} | EMA8: {:.2f} >= EMA21: {:.2f}",
                           p, bas, s.ema8, s.ema21);
            r.side = StepSide::Buy;
        } else if (r.trend_down && s.streak <= -1 && r.tick_move < -mouvement_min && position >= 0.65) {
            journal().info("🔴 [STEP SIGNAL REJET SOMMET] SELL Validé ! Prix: {:.2f} | Sommet: {:.2f} | EMA8: {:.2f} < EMA21: {:.2f}",
                           p, haut, s.ema8, s.ema21);
            r.side = StepSide::Sell;
        }
    }
    if (!r.side && strategies::commun::seuils::atteint(strategies::commun::seuils::Mesure::prix, distance, s.min_anchor_distance)) {
        // Here any move in the right direction counts, even inside the dead band, but the fast EMA
        // pair must agree with the slower one.
        if (r.trend_up && derive > 0.0 && r.tick_move > 0.0 && s.ema4 > s.ema12) {
            journal().info("🚀 [STEP SIGNAL CASSURE MOMENTUM] BUY Validé ! Prix: {:.2f} | Δ ancrage: {:+.2f} | EMA8: {:.2f} >= EMA21: {:.2f}",
                           p, derive, s.ema8, s.ema21);
            r.side = StepSide::Buy;
        } else if (r.trend_down && derive < 0.0 && r.tick_move < 0.0 && s.ema4 < s.ema12) {
            journal().info("🚀 [STEP SIGNAL CASSURE MOMENTUM] SELL Validé ! Prix: {:.2f} | Δ ancrage: {:+.2f} | EMA8: {:.2f} < EMA21: {:.2f}",
                           p, derive, s.ema8, s.ema21);
            r.side = StepSide::Sell;
        }
    }
    if (r.side) {
        r.fired = true;
        // r.streak was copied earlier, so the caller still sees the run that led to the signal.
        s.anchor = p;
        s.streak = 0;
    }
    return r;
}

}  // namespace strategies::kavor_step::step_math::math_engine
