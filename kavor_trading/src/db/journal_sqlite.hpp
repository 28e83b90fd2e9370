#pragma once
// The logger of the trade-history module (target kavor_trading::db::history::sqlite).

#include <spdlog/logger.h>

namespace kavor_trading::db {

spdlog::logger& journal_sqlite();

}  // namespace kavor_trading::db
