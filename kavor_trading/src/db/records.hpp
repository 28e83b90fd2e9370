#pragma once
// Records of the trade history: what a strategy hands over, what a stored row gives back, the totals,
// and the deletion filter, with the JSON forms the pipe sends.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "commun/json/json.hpp"

namespace kavor_trading::db {

// One closed trade or basket to record; its `closed_at` is the moment it is written.
struct ClosedTrade {
  std::string symbol;
  std::string strategy;
  std::string direction;
  std::uint64_t nb_positions = 0;
  double lot_size = 0.0;
  double avg_entry = 0.0;
  double avg_exit = 0.0;
  double total_profit = 0.0;
  std::int64_t duration_secs = 0;
  bool is_emergency = false;
};

// One row of `trade_history`, fields in column order.
struct TradeHistoryRow {
  std::int64_t id = 0;
  std::string closed_at;
  std::string symbol;
  std::string strategy;
  std::string direction;
  std::int64_t nb_positions = 0;
  double lot_size = 0.0;
  double avg_entry = 0.0;
  double avg_exit = 0.0;
  double total_profit = 0.0;
  std::int64_t duration_secs = 0;
  bool is_emergency = false;

  commun::json::Valeur to_json() const;
  static const commun::json::Table<TradeHistoryRow>& table_json();
};

// Totals over the whole table; the empty value is all zeros.
struct HistoryStats {
  std::int64_t total_trades = 0;
  std::int64_t winning_trades = 0;
  std::int64_t losing_trades = 0;
  double total_profit = 0.0;
  double best_trade = 0.0;
  double worst_trade = 0.0;
  double win_rate_pct = 0.0;

  commun::json::Valeur to_json() const;
  static const commun::json::Table<HistoryStats>& table_json();
};

// Which rows `clear_history` removes. The empty value (every field absent) clears everything.
struct ClearHistoryFilter {
  std::optional<std::string> scope;
  std::optional<std::string> symbol;
  std::optional<std::string> period;
  std::optional<std::int64_t> trade_id;

  // Decodes the request's "filter" value: an object (keys read, others ignored; null leaves a field
  // absent) or an array of exactly four elements in field order. `filtre` null means the request had
  // no "filter" key and gives the empty filter. Any other value, and a filter without a scope, is
  // refused with a text for the reply, so that the caller deletes nothing.
  static std::expected<ClearHistoryFilter, std::string> from_request(const commun::json::Valeur* filtre);
  static const commun::json::Table<ClearHistoryFilter>& table_json();
};

}  // namespace kavor_trading::db
