#include "db/journal_sqlite.hpp"

#include <spdlog/spdlog.h>

namespace kavor_trading::db {

spdlog::logger& journal_sqlite() {
  static const auto logger = [] {
    auto existant = spdlog::get("kavor_trading::db::history::sqlite");
    return existant ? existant : spdlog::default_logger()->clone("kavor_trading::db::history::sqlite");
  }();
  return *logger;
}

}  // namespace kavor_trading::db

namespace kavor_trading::db {

std::string forme_debug(std::string_view texte) {
  std::string resultat = "\"";
  for (char c : texte) {
    if (c == '\\' || c == '"') resultat += '\\';
    resultat += c;
  }
  return resultat + "\"";
}

}  // namespace kavor_trading::db
