/*
 * Maps the blitz EA's status and history texts onto typed records. `from_json` names only the
 * record type, and the keys and fallbacks come from that type's `table_json`. Reading a history
 * text also uses the `Candle` table, for the elements of `m1_history`.
 */
#include "bridge/enregistrements_blitz.hpp"

#include "commun/json/enregistrement.hpp"

namespace bridge::blitz {
namespace j = commun::json;

const j::Table<BlitzStatusPayload>& BlitzStatusPayload::table_json() {
    // Built on the first call and shared afterwards, so callers may keep the reference. Entry
    // order is the order of the array form: swapping two entries would swap their values there.
    // Only `tickets` carries an explicit fallback.
    static const j::Table<BlitzStatusPayload> table("BlitzStatusPayload", {
        j::champ("symbol", &BlitzStatusPayload::symbol),
        j::champ("bid", &BlitzStatusPayload::bid),
        j::champ("ask", &BlitzStatusPayload::ask),
        j::champ("spread", &BlitzStatusPayload::spread),
        j::champ("balance", &BlitzStatusPayload::balance),
        j::champ("equity", &BlitzStatusPayload::equity),
        j::champ("free_margin", &BlitzStatusPayload::free_margin),
        j::champ("positions_total", &BlitzStatusPayload::positions_total),
        j::champ("position_type", &BlitzStatusPayload::position_type),
        j::champ("open_price", &BlitzStatusPayload::open_price),
        j::champ("profit", &BlitzStatusPayload::profit),
        j::champ("timestamp", &BlitzStatusPayload::timestamp),
        j::champ("tickets", &BlitzStatusPayload::tickets, std::vector<std::uint64_t>{}),
    });
    return table;
}

const j::Table<Candle>& Candle::table_json() {
    // The alias lets `"time": 1700000000` fill `timestamp` just as the main key does.
    static const j::Table<Candle> table("Candle", {
        j::champ("timestamp", &Candle::timestamp).alias("time"),
        j::champ("open", &Candle::open),
        j::champ("high", &Candle::high),
        j::champ("low", &Candle::low),
        j::champ("close", &Candle::close),
        j::champ("tick_volume", &Candle::tick_volume),
    });
    return table;
}

const j::Table<BlitzHistoryPayload>& BlitzHistoryPayload::table_json() {
    static const j::Table<BlitzHistoryPayload> table("BlitzHistoryPayload", {
        j::champ("symbol", &BlitzHistoryPayload::symbol),
        j::champ("m1_history", &BlitzHistoryPayload::m1_history),
    });
    return table;
}

// Callers must test the `expected` before using the record, since a refused text yields only the
// error string.
std::expected<BlitzStatusPayload, std::string> BlitzStatusPayload::from_json(std::string_view texte) {
    return j::lire_texte<BlitzStatusPayload>(texte);
}

std::expected<BlitzHistoryPayload, std::string> BlitzHistoryPayload::from_json(std::string_view texte) {
    return j::lire_texte<BlitzHistoryPayload>(texte);
}

}  // namespace bridge::blitz
