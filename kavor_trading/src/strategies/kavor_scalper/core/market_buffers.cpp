/*
 * Keeps bounded candle series for the indicators, with the oldest candle at the front. A load
 * replaces all three series, after which each status extends or updates M1 alone. M5 and M15
 * therefore stay as loaded until the next load. The free functions copy one price field out of a
 * series into a contiguous vector, the form the indicators take as a span.
 */
#include "strategies/kavor_scalper/core/market_buffers.hpp"

namespace strategies::kavor_scalper::core {

namespace {

// Indicators must describe the market of now: a list longer than its ring keeps its newest candles.
void remplir(std::deque<Candle>& anneau, std::vector<Candle> liste, std::size_t capacite) {
    anneau.clear();
    // With 250 candles for a capacity of 100, copying starts at index 150, so the last 100 are
    // kept in order.
    const std::size_t debut = liste.size() > capacite ? liste.size() - capacite : 0;
    for (std::size_t i = debut; i < liste.size(); ++i) anneau.push_back(liste[i]);
}

template <class Champ>
std::vector<double> serie(const std::deque<Candle>& bougies, Champ champ) {
    std::vector<double> valeurs;
    valeurs.reserve(bougies.size());
    for (const auto& b : bougies) valeurs.push_back(b.*champ);
    return valeurs;
}

}  // namespace

void MarketBuffers::load_histories(std::vector<Candle> m15_history, std::vector<Candle> m5_history,
                                   std::vector<Candle> m1_history) {
    remplir(m15, std::move(m15_history), capacite_m15);
    remplir(m5, std::move(m5_history), capacite_m5);
    remplir(m1, std::move(m1_history), capacite_m1);
    loaded = true;
}

void MarketBuffers::push_status(ScalperStatus status) {
    const double milieu = (status.bid + status.ask) / 2.0;
    // Integer division floors to the start of the minute: a timestamp of 125 gives 120.
    const std::int64_t minute = status.timestamp / 60 * 60;
    if (!m1.empty()) {
        Candle& derniere = m1.back();
        if (minute == derniere.time) {
            if (milieu > derniere.high) derniere.high = milieu;
            if (milieu < derniere.low) derniere.low = milieu;
            derniere.close = milieu;
            derniere.tick_volume += 1;
        } else if (derniere.time < status.timestamp) {
            // The oldest candle leaves before the new one enters, so the size stays within
            // capacity. Minutes without a status are not filled in, so neighbouring candles may
            // lie more than a minute apart.
            if (m1.size() >= capacite_m1) m1.pop_front();
            m1.push_back(Candle{minute, milieu, milieu, milieu, milieu, 1});
        }
        // A status older than the newest candle leaves the candles alone.
    }
    last_status = std::move(status);
}

std::vector<double> closes(const std::deque<Candle>& bougies) { return serie(bougies, &Candle::close); }
std::vector<double> highs(const std::deque<Candle>& bougies) { return serie(bougies, &Candle::high); }
std::vector<double> lows(const std::deque<Candle>& bougies) { return serie(bougies, &Candle::low); }

}  // namespace strategies::kavor_scalper::core
