#pragma once
// Fixtures of the scalper tests: candle histories and statuses on a manual clock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "bridge/enregistrements_scalper.hpp"
#include "commun/temps/horloge.hpp"

namespace strategies::kavor_scalper::essai {

using ::bridge::scalper::Candle;
using ::bridge::scalper::ScalperStatus;

// 2025-03-07 12:00:00 UTC.
inline ::commun::temps::InstantUtc midi() {
    using namespace std::chrono;
    return ::commun::temps::InstantUtc(sys_days(year(2025) / March / 7) + hours(12));
}

inline std::int64_t secondes(const ::commun::temps::Horloge& horloge) {
    return std::chrono::duration_cast<std::chrono::seconds>(horloge.maintenant_utc().time_since_epoch()).count();
}

inline std::int64_t millisecondes(const ::commun::temps::Horloge& horloge) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(horloge.maintenant_utc().time_since_epoch()).count();
}

// `n` closed one-minute candles, the newest opening one minute before `maintenant` (Unix seconds),
// close i = fonction(i), high and low half a range around it.
inline std::vector<Candle> bougies(std::size_t n, std::int64_t maintenant, const std::function<double(std::size_t)>& cloture,
                                   double etendue) {
    std::vector<Candle> v;
    const std::int64_t minute = maintenant / 60 * 60;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = cloture(i);
        v.push_back({minute - static_cast<std::int64_t>(n - i) * 60, c, c + etendue / 2, c - etendue / 2, c, 10});
    }
    return v;
}

inline std::function<double(std::size_t)> pente(double depart, double pas) {
    return [=](std::size_t i) { return depart + pas * static_cast<double>(i); };
}

// Zigzag around a slow fall: keeps the RSI near 50.
inline std::function<double(std::size_t)> zigzag(double depart, double pas, double amplitude) {
    return [=](std::size_t i) { return depart + pas * static_cast<double>(i) + (i % 2 ? amplitude : -amplitude); };
}

inline ScalperStatus statut(std::int64_t horodatage, std::int32_t positions, double profit, double bid, double ask) {
    ScalperStatus s;
    s.symbol = "XAUUSD";
    s.timestamp = horodatage;
    s.positions_total = positions;
    s.profit = profit;
    s.bid = bid;
    s.ask = ask;
    s.spread = 10.0;
    s.balance = 1000.0;
    s.equity = 1000.0 + profit;
    return s;
}

}  // namespace strategies::kavor_scalper::essai
