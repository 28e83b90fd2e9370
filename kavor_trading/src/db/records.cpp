#include "db/records.hpp"

#include <cmath>

namespace kavor_trading::db {

namespace {

// A float that is not finite has no JSON number: it is written as null.
nlohmann::json nombre(double valeur) { return std::isfinite(valeur) ? nlohmann::json(valeur) : nlohmann::json(); }

}  // namespace

nlohmann::json TradeHistoryRow::to_json() const {
  return {
      {"id", id},
      {"closed_at", closed_at},
      {"symbol", symbol},
      {"strategy", strategy},
      {"direction", direction},
      {"nb_positions", nb_positions},
      {"lot_size", nombre(lot_size)},
      {"avg_entry", nombre(avg_entry)},
      {"avg_exit", nombre(avg_exit)},
      {"total_profit", nombre(total_profit)},
      {"duration_secs", duration_secs},
      {"is_emergency", is_emergency},
  };
}

nlohmann::json HistoryStats::to_json() const {
  return {
      {"total_trades", total_trades},
      {"winning_trades", winning_trades},
      {"losing_trades", losing_trades},
      {"total_profit", nombre(total_profit)},
      {"best_trade", nombre(best_trade)},
      {"worst_trade", nombre(worst_trade)},
      {"win_rate_pct", nombre(win_rate_pct)},
  };
}

}  // namespace kavor_trading::db
