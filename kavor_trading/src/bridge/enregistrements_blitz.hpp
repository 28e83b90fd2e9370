#pragma once
// Records of the blitz EA files (`smc_blitz_status.json`, `smc_blitz_history.json`). Read in one pass
// from the strictly decoded text, in object or array form; errors carry the reader's message and
// " at line L column C".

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

namespace bridge::blitz {

struct BlitzStatusPayload {
    std::string symbol;
    double bid = 0.0;
    double ask = 0.0;
    double spread = 0.0;
    double balance = 0.0;
    std::optional<double> equity;
    std::optional<double> free_margin;
    std::optional<std::int32_t> positions_total;
    std::optional<std::string> position_type;
    std::optional<double> open_price;
    double profit = 0.0;
    std::int64_t timestamp = 0;
    std::vector<std::uint64_t> tickets;  // empty when the key is missing; duplicates and order kept

    static std::expected<BlitzStatusPayload, std::string> from_json(std::string_view texte);
    bool operator==(const BlitzStatusPayload&) const = default;
    static const commun::json::Table<BlitzStatusPayload>& table_json();
};

// The blitz candle: `timestamp`, also accepted under the key `time`.
struct Candle {
    std::int64_t timestamp = 0;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    std::optional<std::int64_t> tick_volume;
    bool operator==(const Candle&) const = default;
    static const commun::json::Table<Candle>& table_json();
};

struct BlitzHistoryPayload {
    std::string symbol;
    std::vector<Candle> m1_history;

    static std::expected<BlitzHistoryPayload, std::string> from_json(std::string_view texte);
    bool operator==(const BlitzHistoryPayload&) const = default;
    static const commun::json::Table<BlitzHistoryPayload>& table_json();
};

}  // namespace bridge::blitz
