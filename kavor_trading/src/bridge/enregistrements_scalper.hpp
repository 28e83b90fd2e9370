#pragma once
// Records of the scalper EA files (`Kavor_scalper_status.json`, `Kavorscalper_startup.json`) and of
// the step EA status (`Kavor_step_status.json`, same record). Read in one pass from the strictly
// decoded text, in object or array form; errors carry the reader's message and " at line L column C".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace commun::json {
template <class T>
class Table;
}  // namespace commun::json

namespace bridge::scalper {

struct ScalperStatus {
    std::string symbol;
    double bid = 0.0;
    double ask = 0.0;
    double spread = 0.0;
    double balance = 0.0;
    double equity = 0.0;
    double free_margin = 0.0;
    std::int32_t positions_total = 0;
    double profit = 0.0;
    std::optional<std::int32_t> buy_count;
    std::optional<std::int32_t> sell_count;
    std::optional<double> buy_profit;
    std::optional<double> sell_profit;
    std::optional<std::string> m1_trend;
    std::optional<std::string> h1_trend;
    std::optional<double> m1_high_30;
    std::optional<double> m1_low_30;
    std::int64_t timestamp = 0;

    static std::expected<ScalperStatus, std::string> from_json(std::string_view texte);
    bool operator==(const ScalperStatus&) const = default;
    static const commun::json::Table<ScalperStatus>& table_json();
};

// The scalper's candle (the blitz EA has its own `Candle`).
struct Candle {
    std::int64_t time = 0;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    std::int64_t tick_volume = 0;
    bool operator==(const Candle&) const = default;
    static const commun::json::Table<Candle>& table_json();
};

struct ScalperStartupPayload {
    std::string symbol;
    std::vector<Candle> m15_history;
    std::vector<Candle> m5_history;
    std::vector<Candle> m1_history;

    static std::expected<ScalperStartupPayload, std::string> from_json(std::string_view texte);
    bool operator==(const ScalperStartupPayload&) const = default;
    static const commun::json::Table<ScalperStartupPayload>& table_json();
};

}  // namespace bridge::scalper
