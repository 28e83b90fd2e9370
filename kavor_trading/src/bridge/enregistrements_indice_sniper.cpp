/*
 * Describes the smart-grid status and history and the gold-sniper start-up history to the JSON
 * reader. The two history records hold different candle types, `RawCandle` and `CandleData`, whose
 * own tables describe the list elements. Each table is a function-local static, built once on
 * first use even when several threads arrive together.
 */
#include "bridge/enregistrements_indice_sniper.hpp"

#include "commun/json/enregistrement.hpp"

namespace bridge {
namespace j = commun::json;

const j::Table<Mt5Tick>& Mt5Tick::table_json() {
    // Almost every entry gives its fallback as a third argument, so `{}` reads as zeros, an empty
    // symbol and `connected` false. The two `last_closed_*` members have none because they are
    // optional: no value stays distinct from a reported 0.
    static const j::Table<Mt5Tick> table("Mt5Tick", {
        j::champ("symbol", &Mt5Tick::symbol, std::string()),
        j::champ("bid", &Mt5Tick::bid, 0.0),
        j::champ("ask", &Mt5Tick::ask, 0.0),
        j::champ("spread", &Mt5Tick::spread, 0.0),
        j::champ("profit", &Mt5Tick::profit, 0.0),
        j::champ("balance", &Mt5Tick::balance, 0.0),
        j::champ("equity", &Mt5Tick::equity, 0.0),
        j::champ("positions", &Mt5Tick::positions, std::uint32_t{0}),
        j::champ("last_position_price", &Mt5Tick::last_position_price, 0.0),
        j::champ("last_closed_profit", &Mt5Tick::last_closed_profit),
        j::champ("last_closed_time", &Mt5Tick::last_closed_time),
        j::champ("timestamp", &Mt5Tick::timestamp, std::int64_t{0}),
        j::champ("connected", &Mt5Tick::connected, false),
        j::champ("tickets", &Mt5Tick::tickets, std::map<std::uint64_t, double>{}),
    });
    return table;
}

const j::Table<RawCandle>& RawCandle::table_json() {
    // These short keys are not aliases of the `CandleData` names, so the two candle forms are not
    // interchangeable. `v` is also a double, where `tick_volume` is an unsigned integer.
    static const j::Table<RawCandle> table("RawCandle", {
        j::champ("t", &RawCandle::t),
        j::champ("o", &RawCandle::o),
        j::champ("h", &RawCandle::h),
        j::champ("l", &RawCandle::l),
        j::champ("c", &RawCandle::c),
        j::champ("v", &RawCandle::v),
    });
    return table;
}

const j::Table<HistoryFile>& HistoryFile::table_json() {
    static const j::Table<HistoryFile> table("HistoryFile", {
        j::champ("symbol", &HistoryFile::symbol),
        j::champ("period", &HistoryFile::period),
        j::champ("count", &HistoryFile::count),
        j::champ("candles", &HistoryFile::candles),
    });
    return table;
}

const j::Table<CandleData>& CandleData::table_json() {
    static const j::Table<CandleData> table("CandleData", {
        j::champ("time", &CandleData::time),
        j::champ("open", &CandleData::open),
        j::champ("high", &CandleData::high),
        j::champ("low", &CandleData::low),
        j::champ("close", &CandleData::close),
        j::champ("tick_volume", &CandleData::tick_volume),
    });
    return table;
}

const j::Table<StartupPayload>& StartupPayload::table_json() {
    // The three lists share one candle type with no period member, so only the key tells an M15
    // candle from an M1 candle.
    static const j::Table<StartupPayload> table("StartupPayload", {
        j::champ("symbol", &StartupPayload::symbol),
        j::champ("m15_history", &StartupPayload::m15_history),
        j::champ("m5_history", &StartupPayload::m5_history),
        j::champ("m1_history", &StartupPayload::m1_history),
    });
    return table;
}

// The tolerance for missing keys comes from the table alone; this call is the same as for the
// strict records below.
std::expected<Mt5Tick, std::string> Mt5Tick::from_json(std::string_view texte) { return j::lire_texte<Mt5Tick>(texte); }

std::expected<HistoryFile, std::string> HistoryFile::from_json(std::string_view texte) {
    return j::lire_texte<HistoryFile>(texte);
}

std::expected<StartupPayload, std::string> StartupPayload::from_json(std::string_view texte) {
    return j::lire_texte<StartupPayload>(texte);
}

}  // namespace bridge
