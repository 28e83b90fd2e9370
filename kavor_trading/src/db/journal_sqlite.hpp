#pragma once
// The logger of the trade-history module (target kavor_trading::db::history::sqlite).

#include <spdlog/logger.h>

#include <string>
#include <string_view>

namespace kavor_trading::db {

spdlog::logger& journal_sqlite();

// Text between double quotes, a backslash before every backslash and double quote.
std::string forme_debug(std::string_view texte);

}  // namespace kavor_trading::db
