/*
 * Gives a database test its own temporary folder with a history file in it, and small helpers that
 * look at that file through a second SQLite connection. A test class derives from BaseTest,
 * creates the schema with initialiser(), runs the functions under test on base(), then reads the
 * outcome back with entier() or textes(). The raw SQL helpers open a connection per call, so the
 * file alone carries state from one step to the next.
 */
#pragma once
// Fixtures of the trade-history tests: a fresh folder, raw SQL on the file, captured log lines.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/journal/capture_journal.hpp"
#include "commun/temps/format_utc.hpp"
#include "commun/temps/horloge.hpp"
#include "db/history.hpp"
#include "db/sqlite.hpp"

namespace kavor_trading::db::test {

using commun::journal::CaptureJournal;

// Start of the module's lines at each level, as the console writes them.
inline const std::string info = " INFO kavor_trading::db::history::sqlite: ";
inline const std::string warn = " WARN kavor_trading::db::history::sqlite: ";
// The level is padded to five characters: INFO and WARN begin with a space, ERROR does not, and
// searches in the journal must match that.
inline const std::string error = "ERROR kavor_trading::db::history::sqlite: ";

// The first captured line that holds `extrait`, or "" when none does.
inline std::string ligne_contenant(const CaptureJournal& journal, const std::string& extrait) {
  for (auto& ligne : journal.lignes()) {
    if (ligne.find(extrait) != std::string::npos) return ligne;
  }
  return {};
}

// Precondition: the text is well-formed RFC 3339, because the parse result is dereferenced without
// a check.
inline commun::temps::InstantUtc instant(const char* rfc3339) { return *commun::temps::lire_rfc3339(rfc3339); }

class BaseTest : public ::testing::Test {
 protected:
  std::filesystem::path base() const { return dossier_.racine() / "kavor_history.db"; }

  // A failed ASSERT returns from this helper only: the test is marked as failed but its next lines
  // still run.
  void executer(const std::string& sql) const {
    auto connexion = sqlite::Connexion::ouvrir(base(), 5000);
    ASSERT_TRUE(connexion) << connexion.error();
    auto fait = connexion->executer(sql.c_str());
    ASSERT_TRUE(fait) << fait.error() << "\n" << sql;
  }

  // One integer from a query (count, ...).
  std::int64_t entier(const std::string& sql) const {
    auto connexion = sqlite::Connexion::ouvrir(base(), 5000);
    auto requete = connexion->preparer(sql);
    EXPECT_TRUE(requete) << requete.error();
    if (!requete) return -1;
    auto ligne = requete->avancer();
    EXPECT_TRUE(ligne && *ligne) << sql;
    return requete->entier(0);
  }

  std::vector<std::string> textes(const std::string& sql) const {
    auto connexion = sqlite::Connexion::ouvrir(base(), 5000);
    auto requete = connexion->preparer(sql);
    EXPECT_TRUE(requete) << requete.error();
    std::vector<std::string> resultat;
    // The condition covers a query that could not be prepared; after that the break ends the loop,
    // at the last row or at a step error.
    while (requete) {
      auto ligne = requete->avancer();
      if (!ligne || !*ligne) break;
      resultat.push_back(requete->texte(0));
    }
    return resultat;
  }

  void initialiser() const {
    auto fait = init_db(base());
    ASSERT_TRUE(fait) << fait.error();
  }

  banc_essai::DossierTemporaire dossier_;
};

// Two trades built with the same profit and symbol are identical, so save_trade takes the second
// for a repeat when they are stored less than 4 s apart.
inline ClosedTrade trade(double profit, std::string symbol = "XAUUSD") {
  return ClosedTrade{.symbol = std::move(symbol), .strategy = "KavorScalper", .direction = "BUY", .nb_positions = 2,
                     .lot_size = 0.05, .avg_entry = 2650.5, .avg_exit = 2651.25, .total_profit = profit,
                     .duration_secs = 125, .is_emergency = false};
}

}  // namespace kavor_trading::db::test
