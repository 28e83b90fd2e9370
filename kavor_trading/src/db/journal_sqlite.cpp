#include "db/journal_sqlite.hpp"

#include "commun/journal/journal.hpp"

namespace kavor_trading::db {

spdlog::logger& journal_sqlite() {
  static const auto logger = commun::journal::journal("kavor_trading::db::history::sqlite");
  return *logger;
}

std::string forme_debug(std::string_view texte) {
  std::string resultat = "\"";
  for (char c : texte) {
    if (c == '\\' || c == '"') resultat += '\\';
    resultat += c;
  }
  return resultat + "\"";
}

}  // namespace kavor_trading::db
