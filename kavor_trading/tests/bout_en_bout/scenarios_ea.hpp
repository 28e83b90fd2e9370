#pragma once
// What several end-to-end tests ask of the EA simulator: the commands it took, the most positions it
// held over a while, and the candles that make the blitz and the gold sniper enter.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "banc_essai/simulateur_ea/simulateur_ea.hpp"

namespace bout_en_bout {

// Commands with this action the EA took.
inline std::size_t combien(const banc_essai::SimulateurEa& ea, std::string_view action) {
    std::size_t n = 0;
    for (const auto& c : ea.commandes_recues()) n += c.action == action;
    return n;
}

// Openings the EA took.
inline std::size_t entrees(const banc_essai::SimulateurEa& ea) { return combien(ea, "BUY") + combien(ea, "SELL"); }

// The most positions the EA held, sampled every 10 ms for `duree`.
inline std::size_t positions_max(const banc_essai::SimulateurEa& ea, std::chrono::milliseconds duree) {
    std::size_t max = 0;
    const auto fin = std::chrono::steady_clock::now() + duree;
    while (std::chrono::steady_clock::now() < fin) {
        max = std::max(max, ea.positions().size());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return max;
}

// Sixty one-minute candles ending before `fin`, rising by 0.06 a minute through a zigzag of +0.33 and
// −0.27 (RSI about 55, EMA 8 above EMA 21), wicks of 0.1; the last one red: the blitz buys the pullback.
// Its close is returned.
inline std::vector<banc_essai::BougieSimulee> montee_calme(std::chrono::system_clock::time_point fin,
                                                           double& derniere_cloture) {
    std::vector<banc_essai::BougieSimulee> v;
    const std::int64_t derniere = std::chrono::floor<std::chrono::minutes>(fin).time_since_epoch().count() * 60 - 60;
    double cloture = 100.0;
    for (int i = 0; i < 60; ++i) {
        const double ouverture = cloture;
        cloture = ouverture + (i % 2 == 0 ? 0.33 : -0.27);
        v.push_back({derniere - 60 * (59 - i), ouverture, std::max(ouverture, cloture) + 0.1,
                     std::min(ouverture, cloture) - 0.1, cloture, 20});
    }
    derniere_cloture = cloture;
    return v;
}

// 300 one-minute candles whose closes swing between 1999 and 2001 (the gold sniper's M5 trend settles
// near 2000), the newest closing at 2000; they end on a quarter hour, so they make 60 M5 and 20 M15
// candles.
inline std::vector<banc_essai::BougieSimulee> bougies_oscillantes() {
    const std::int64_t maintenant =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count();
    const std::int64_t fin = maintenant / 900 * 900;
    std::vector<banc_essai::BougieSimulee> bougies;
    for (std::int64_t i = 0; i < 300; ++i) {
        const double c = i == 299 ? 2000.0 : (i % 2 ? 2001.0 : 1999.0);
        bougies.push_back({fin - 60 * (300 - i), c, c + 0.5, c - 0.5, c, 10});
    }
    return bougies;
}

}  // namespace bout_en_bout
