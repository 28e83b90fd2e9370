/*
 * Describes the scalper's live status and start-up candle history to the JSON reader, then reads
 * whole texts through those descriptions. The start-up table refers to `Candle` by member type, so
 * a change to the candle table affects all three histories at once. Tables are built on first use
 * and shared from then on.
 */
#include "bridge/enregistrements_scalper.hpp"

#include "commun/json/enregistrement.hpp"

namespace bridge::scalper {
namespace j = commun::json;

const j::Table<ScalperStatus>& ScalperStatus::table_json() {
    // The `= 0.0` and `= 0` initialisers in the struct are not fallbacks for the reader; only a
    // third argument to `champ` is, and none is given here. Optional members such as `buy_count`
    // can stay without a value, which keeps "not reported" apart from a count of 0.
    static const j::Table<ScalperStatus> table("ScalperStatus", {
        j::champ("symbol", &ScalperStatus::symbol),
        j::champ("bid", &ScalperStatus::bid),
        j::champ("ask", &ScalperStatus::ask),
        j::champ("spread", &ScalperStatus::spread),
        j::champ("balance", &ScalperStatus::balance),
        j::champ("equity", &ScalperStatus::equity),
        j::champ("free_margin", &ScalperStatus::free_margin),
        j::champ("positions_total", &ScalperStatus::positions_total),
        j::champ("profit", &ScalperStatus::profit),
        j::champ("buy_count", &ScalperStatus::buy_count),
        j::champ("sell_count", &ScalperStatus::sell_count),
        j::champ("buy_profit", &ScalperStatus::buy_profit),
        j::champ("sell_profit", &ScalperStatus::sell_profit),
        j::champ("m1_trend", &ScalperStatus::m1_trend),
        j::champ("h1_trend", &ScalperStatus::h1_trend),
        j::champ("m1_high_30", &ScalperStatus::m1_high_30),
        j::champ("m1_low_30", &ScalperStatus::m1_low_30),
        j::champ("timestamp", &ScalperStatus::timestamp),
    });
    return table;
}

const j::Table<Candle>& Candle::table_json() {
    // Unlike the blitz candle, this one has a single key for its time and a plain, non-optional
    // `tick_volume`.
    static const j::Table<Candle> table("Candle", {
        j::champ("time", &Candle::time),
        j::champ("open", &Candle::open),
        j::champ("high", &Candle::high),
        j::champ("low", &Candle::low),
        j::champ("close", &Candle::close),
        j::champ("tick_volume", &Candle::tick_volume),
    });
    return table;
}

const j::Table<ScalperStartupPayload>& ScalperStartupPayload::table_json() {
    static const j::Table<ScalperStartupPayload> table("ScalperStartupPayload", {
        j::champ("symbol", &ScalperStartupPayload::symbol),
        j::champ("m15_history", &ScalperStartupPayload::m15_history),
        j::champ("m5_history", &ScalperStartupPayload::m5_history),
        j::champ("m1_history", &ScalperStartupPayload::m1_history),
    });
    return table;
}

// The step EA's status takes this path too, so a key changed in the table changes what both EAs
// must write.
std::expected<ScalperStatus, std::string> ScalperStatus::from_json(std::string_view texte) {
    return j::lire_texte<ScalperStatus>(texte);
}

std::expected<ScalperStartupPayload, std::string> ScalperStartupPayload::from_json(std::string_view texte) {
    return j::lire_texte<ScalperStartupPayload>(texte);
}

}  // namespace bridge::scalper
