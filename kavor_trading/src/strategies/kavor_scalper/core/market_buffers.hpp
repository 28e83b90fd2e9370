#pragma once
// Candle histories of the scalper engine: M15 and M5 as the EA sent them at start-up, M1 seeded the
// same way and then grown from the statuses (mid price), plus the latest status.

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "bridge/enregistrements_scalper.hpp"

namespace strategies::kavor_scalper::core {

using ::bridge::scalper::Candle;
using ::bridge::scalper::ScalperStatus;

struct MarketBuffers {
    static constexpr std::size_t capacite_m1 = 1440;
    static constexpr std::size_t capacite_m5 = 100;
    static constexpr std::size_t capacite_m15 = 250;

    std::optional<ScalperStatus> last_status;
    std::deque<Candle> m1;  // oldest first
    std::deque<Candle> m5;
    std::deque<Candle> m15;
    bool loaded = false;

    // Replaces the three histories; a list longer than its ring keeps its newest candles.
    void load_histories(std::vector<Candle> m15_history, std::vector<Candle> m5_history,
                        std::vector<Candle> m1_history);

    // Folds the status's mid price into the M1 candle of its minute (only once M1 holds candles).
    void push_status(ScalperStatus status);
};

std::vector<double> closes(const std::deque<Candle>& bougies);
std::vector<double> highs(const std::deque<Candle>& bougies);
std::vector<double> lows(const std::deque<Candle>& bougies);

}  // namespace strategies::kavor_scalper::core
