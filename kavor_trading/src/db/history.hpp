#pragma once
// The SQLite trade history (`kavor_history.db`, table `trade_history`): the module's public header.
//
// There is no long-lived connection: every operation takes the path that `resolve_db_path` gave its
// caller, opens its own connection (UTF-8 path, read-write and create, 5,000 ms busy time-out,
// write-ahead log), does its work and closes it. Any thread may call any operation at any time; SQLite's
// file locks serialise writers. Errors are French texts carrying SQLite's reason.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commun/temps/horloge.hpp"
#include "db/db_path.hpp"
#include "db/records.hpp"

namespace kavor_trading::db {

// Configures the file, creates the table or adds `avg_exit` and `cle_panier` to an older one, removes
// the rows that repeat a basket's key (logging how many), creates the indexes. Returns the first error among opening, the pragmas, the table and the indexes.
std::expected<void, std::string> init_db(const std::filesystem::path& chemin);

// Records the trade unless the same trade (symbol, direction, profit within 0.001, entry within 0.01)
// was recorded less than four seconds from now by `horloge`, in either direction; returns the new row's
// id or the existing row's.
std::expected<std::int64_t, std::string> save_trade(
    const std::filesystem::path& chemin, ClosedTrade trade,
    const commun::temps::Horloge& horloge = commun::temps::horloge_systeme());

// Body of the recording job the strategies post on the blocking pool and never wait for: runs
// `save_trade`, logs an ERROR with the trade's summary when it fails. Never throws. Posted as
//   commun::execution::poster_sur_pool(pool, [chemin, trade] { save_trade_job(chemin, trade); });
void save_trade_job(std::filesystem::path chemin, ClosedTrade trade,
                    const commun::temps::Horloge& horloge = commun::temps::horloge_systeme());

// The `closed_at` text an instant is stored as.
std::string closed_at_de(commun::temps::InstantUtc instant);

// Records the basket of key `cle` with the given `closed_at` unless a row carries that key (or, written
// before rows kept it, that `closed_at` with the same strategy, symbol and direction): the same basket
// recorded again (after a crash between the insertion and the caller's own bookkeeping) gives the
// existing row's id instead of a second row.
std::expected<std::int64_t, std::string> save_trade_une_fois(const std::filesystem::path& chemin,
                                                             const ClosedTrade& trade, const std::string& closed_at,
                                                             const std::string& cle);

// Sum of the profits recorded by `strategie` on the UTC day of `maintenant` (0.0 without a row).
std::expected<double, std::string> profit_du_jour(const std::filesystem::path& chemin, std::string_view strategie,
                                                  commun::temps::InstantUtc maintenant);

// Whether a row carries the basket key `cle`.
std::expected<bool, std::string> cle_enregistree(const std::filesystem::path& chemin, const std::string& cle);

// The newest rows, highest id first, at most `limite` (a negative limit lists them all). Rows whose
// values do not convert are skipped; any database failure is returned.
std::expected<std::vector<TradeHistoryRow>, std::string> get_recent_trades(const std::filesystem::path& chemin,
                                                                           std::int64_t limite);

// Totals over the whole table (all zeros on an empty one); any database failure is returned.
std::expected<HistoryStats, std::string> get_history_stats(const std::filesystem::path& chemin);

// Deletes what the filter selects and returns how many rows went. Scope absent or "all": every row,
// then the file is compacted. "winning" (profit >= 0), "losing" (< 0), "symbol", "single" (by id; a
// missing value deletes nothing), "period" (rows recorded within the last 5m, 15m, 1h, 24h, 7d or 30d;
// 24h when absent). Any other scope or period text deletes nothing and is an error.
std::expected<std::uint64_t, std::string> clear_history(
    const std::filesystem::path& chemin, const ClearHistoryFilter& filtre,
    const commun::temps::Horloge& horloge = commun::temps::horloge_systeme());

}  // namespace kavor_trading::db
