#include <cstddef>

#include "commun/texte/unicode.hpp"
#include "data/indicators.hpp"
#include "strategies/smart_grid/core/core.hpp"

namespace strategies::smart_grid::core {

namespace {

// Mean of the first `periode` closes, then ema = ema * (1 - k) + close * k for every later one.
std::optional<double> ema(std::span<const double> closes, std::size_t periode, double k) {
    if (closes.size() < periode) return std::nullopt;
    double somme = 0.0;
    for (std::size_t i = 0; i < periode; ++i) somme += closes[i];
    double valeur = somme / static_cast<double>(periode);
    for (std::size_t i = periode; i < closes.size(); ++i) valeur = valeur * (1.0 - k) + closes[i] * k;
    return valeur;
}

struct Pics {
    bool chute = false;
    bool hausse = false;
};

// Move of the last close against the close three places before it, in percent.
Pics pics(std::span<const double> closes, double seuil_pct) {
    Pics p;
    if (closes.size() < 4) return p;
    const double reference = closes[closes.size() - 4];
    const double dernier = closes.back();
    if (!(reference > 0.0)) return p;
    p.chute = (reference - dernier) / reference * 100.0 >= seuil_pct;
    p.hausse = (dernier - reference) / reference * 100.0 >= seuil_pct;
    return p;
}

}  // namespace

GridSignal grid_entry_signal(std::span<const double> closes, double rsi_entry_threshold, double spike_drop_pct,
                             ModeGrille mode, std::string_view symbol) {
    GridSignal signal;
    signal.rsi = kavor_trading::data::compute_rsi(closes, 14);
    signal.ema50 = ema(closes, 50, 2.0 / 51.0);

    if (mode == ModeGrille::mitraillette) {
        const auto ema8 = ema(closes, 8, 2.0 / 9.0);
        const auto ema21 = ema(closes, 21, 1.0 / 11.0);
        if (ema8 && ema21) {
            if (*ema8 > *ema21) signal.side = OrderSide::Buy;
            else if (*ema8 < *ema21) signal.side = OrderSide::Sell;
        }
    } else {
        const double t = rsi_entry_threshold;
        const Pics p = pics(closes, spike_drop_pct);
        if (signal.rsi && *signal.rsi < t) signal.side = OrderSide::Buy;
        else if (p.chute) signal.side = OrderSide::Buy;
        else if (signal.rsi && *signal.rsi > 100.0 - t) signal.side = OrderSide::Sell;
        else if (p.hausse) signal.side = OrderSide::Sell;
    }

    // A crash index falls in spikes (never sell its bottom); a boom index rises in spikes.
    const std::string minuscule = ::commun::texte::minuscules(symbol);
    if (minuscule.find("crash") != std::string::npos && signal.side == OrderSide::Sell) signal.side.reset();
    if (minuscule.find("boom") != std::string::npos && signal.side == OrderSide::Buy) signal.side.reset();
    return signal;
}

}  // namespace strategies::smart_grid::core
