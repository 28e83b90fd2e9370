/*
 * Describes the trade-history records to the JSON layer through static field tables, and turns the
 * filter of a deletion request into a ClearHistoryFilter. The to_json methods pass the whole
 * record to the shared JSON helper. from_request touches no database: it settles the absent filter
 * first, then the array length, then decodes, then checks the scope, and its caller acts on the
 * result.
 */
#include "db/records.hpp"

namespace kavor_trading::db {

namespace j = commun::json;

const j::Table<TradeHistoryRow>& TradeHistoryRow::table_json() {
  // Built once, on the first call, even when several threads arrive together; the reference
  // returned below stays valid until the program ends.
  static const j::Table<TradeHistoryRow> table("TradeHistoryRow", {
      j::champ("id", &TradeHistoryRow::id),
      j::champ("closed_at", &TradeHistoryRow::closed_at),
      j::champ("symbol", &TradeHistoryRow::symbol),
      j::champ("strategy", &TradeHistoryRow::strategy),
      j::champ("direction", &TradeHistoryRow::direction),
      j::champ("nb_positions", &TradeHistoryRow::nb_positions),
      j::champ("lot_size", &TradeHistoryRow::lot_size),
      j::champ("avg_entry", &TradeHistoryRow::avg_entry),
      j::champ("avg_exit", &TradeHistoryRow::avg_exit),
      j::champ("total_profit", &TradeHistoryRow::total_profit),
      j::champ("duration_secs", &TradeHistoryRow::duration_secs),
      j::champ("is_emergency", &TradeHistoryRow::is_emergency),
  });
  return table;
}

j::Valeur TradeHistoryRow::to_json() const { return j::en_valeur(*this); }

const j::Table<HistoryStats>& HistoryStats::table_json() {
  static const j::Table<HistoryStats> table("HistoryStats", {
      j::champ("total_trades", &HistoryStats::total_trades),
      j::champ("winning_trades", &HistoryStats::winning_trades),
      j::champ("losing_trades", &HistoryStats::losing_trades),
      j::champ("total_profit", &HistoryStats::total_profit),
      j::champ("best_trade", &HistoryStats::best_trade),
      j::champ("worst_trade", &HistoryStats::worst_trade),
      j::champ("win_rate_pct", &HistoryStats::win_rate_pct),
  });
  return table;
}

j::Valeur HistoryStats::to_json() const { return j::en_valeur(*this); }

const j::Table<ClearHistoryFilter>& ClearHistoryFilter::table_json() {
  // The number of entries here is also the shortest array from_request lets through, so a fifth
  // field would make four-element arrays fail.
  static const j::Table<ClearHistoryFilter> table("ClearHistoryFilter", {
      j::champ("scope", &ClearHistoryFilter::scope),
      j::champ("symbol", &ClearHistoryFilter::symbol),
      j::champ("period", &ClearHistoryFilter::period),
      j::champ("trade_id", &ClearHistoryFilter::trade_id),
  });
  return table;
}

std::expected<ClearHistoryFilter, std::string> ClearHistoryFilter::from_request(const j::Valeur* filtre) {
  if (filtre == nullptr) return ClearHistoryFilter{};
  // In the array form every one of the four places must be there, null standing for an absent value.
  if (filtre->is_array() && filtre->size() < table_json().champs().size()) {
    // An array of two elements stops here, before decoding, with a message built from the length
    // 2.
    return std::unexpected(j::message_longueur_invalide(filtre->size(), table_json().etiquette_tableau()));
  }
  auto lu = j::depuis_valeur<ClearHistoryFilter>(*filtre);
  // Only a request without a filter clears everything by default: a filter that forgot its scope
  // must not wipe the history.
  if (lu && !lu->scope) {
    // {"symbol": "X"} decodes without error but carries no scope, so it ends here instead of
    // passing for the empty filter.
    return std::unexpected(std::string("Filtre de suppression sans « scope » : rien n'a été supprimé"));
  }
  // A decoding error skips the scope test and leaves here unchanged.
  return lu;
}

}  // namespace kavor_trading::db
