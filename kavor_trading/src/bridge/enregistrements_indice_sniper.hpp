#pragma once
// Records of the smart-grid EA files (status `kavorstatus.json`, history `kavorhistory.json`) and of
// the gold-sniper start-up history (`Kavorsniper_startup.json`). Each `from_json` takes the whole
// decoded text and reads it in one pass, in object or array form; errors carry the reader's message
// and " at line L column C".

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace commun::json {
template <class T>
class Table;
}  // namespace commun::json

namespace bridge {

// Smart-grid live status; every key has a default.
struct Mt5Tick {
    std::string symbol;
    double bid = 0.0;
    double ask = 0.0;
    double spread = 0.0;
    double profit = 0.0;
    double balance = 0.0;
    double equity = 0.0;
    std::uint32_t positions = 0;
    double last_position_price = 0.0;
    std::optional<double> last_closed_profit;
    std::optional<std::int64_t> last_closed_time;
    std::int64_t timestamp = 0;
    bool connected = false;
    std::map<std::uint64_t, double> tickets;  // ticket -> profit of that position

    static std::expected<Mt5Tick, std::string> from_json(std::string_view texte);
    bool operator==(const Mt5Tick&) const = default;
    static const commun::json::Table<Mt5Tick>& table_json();
};

struct RawCandle {
    std::int64_t t = 0;
    double o = 0.0;
    double h = 0.0;
    double l = 0.0;
    double c = 0.0;
    double v = 0.0;
    bool operator==(const RawCandle&) const = default;
    static const commun::json::Table<RawCandle>& table_json();
};

// Smart-grid candle history; every key required.
struct HistoryFile {
    std::string symbol;
    std::string period;
    std::uint64_t count = 0;  // announced by the EA, not compared with candles.size()
    std::vector<RawCandle> candles;

    static std::expected<HistoryFile, std::string> from_json(std::string_view texte);
    bool operator==(const HistoryFile&) const = default;
    static const commun::json::Table<HistoryFile>& table_json();
};

struct CandleData {
    std::int64_t time = 0;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    std::uint64_t tick_volume = 0;
    bool operator==(const CandleData&) const = default;
    static const commun::json::Table<CandleData>& table_json();
};

// Gold-sniper start-up history; every key required.
struct StartupPayload {
    std::string symbol;
    std::vector<CandleData> m15_history;
    std::vector<CandleData> m5_history;
    std::vector<CandleData> m1_history;

    static std::expected<StartupPayload, std::string> from_json(std::string_view texte);
    bool operator==(const StartupPayload&) const = default;
    static const commun::json::Table<StartupPayload>& table_json();
};

}  // namespace bridge
