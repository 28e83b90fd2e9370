#pragma once
// Running totals of `trade_history`, so that the statistics never walk a million rows.
//
// The one row of `trade_history_totals` (count, wins, losses, profit sum with its Neumaier
// compensation) is kept by triggers on every insert, delete and profit update, whoever the writer is:
// the triggers live in the file. `init_db` recomputes it from the table at every start. A sum that
// became unknown (a profit that is not finite) is NULL, and the statistics then walk the index.

#include <expected>
#include <string>

#include "db/records.hpp"
#include "db/sqlite.hpp"

namespace kavor_trading::db {

// Creates the table and its triggers when missing and recomputes the row, in one transaction.
std::expected<void, std::string> installer_totaux(sqlite::Connexion& connexion);

// The statistics from the totals row, or from a walk of `idx_profit` when there is no usable row;
// best and worst trades come from the ends of the index. One read transaction.
std::expected<HistoryStats, std::string> lire_statistiques(sqlite::Connexion& connexion);

}  // namespace kavor_trading::db
