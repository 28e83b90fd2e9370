/*
 * Fetches the module's logger once, on first use, and hands out that instance thereafter.
 */
#include "db/journal_sqlite.hpp"

#include "commun/journal/journal.hpp"

namespace kavor_trading::db {

spdlog::logger& journal_sqlite() {
  static const auto logger = commun::journal::journal("kavor_trading::db::history::sqlite");
  return *logger;
}

}  // namespace kavor_trading::db
