#pragma once
// Fixtures of the trade-history tests: a fresh folder, raw SQL on the file, captured log lines.

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "banc_essai/dossier_temporaire/dossier_temporaire.hpp"
#include "commun/temps/format_utc.hpp"
#include "commun/temps/horloge.hpp"
#include "db/history.hpp"
#include "db/journal_sqlite.hpp"
#include "db/sqlite.hpp"

namespace kavor_trading::db::test {

// Lines logged by the module while the capture lives (message text only).
class CaptureJournal {
 public:
  CaptureJournal() : puits_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
    puits_->set_pattern("%l %v");
    journal_sqlite().sinks().push_back(puits_);
  }
  ~CaptureJournal() {
    auto& puits = journal_sqlite().sinks();
    std::erase(puits, puits_);
  }
  std::vector<std::string> lignes() const { return puits_->last_formatted(); }
  // The first line that holds `extrait`, or "" when none does.
  std::string chercher(const std::string& extrait) const {
    for (auto& ligne : lignes()) {
      if (ligne.find(extrait) != std::string::npos) return ligne;
    }
    return {};
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> puits_;
};

inline commun::temps::InstantUtc instant(const char* rfc3339) { return *commun::temps::lire_rfc3339(rfc3339); }

class BaseTest : public ::testing::Test {
 protected:
  std::filesystem::path base() const { return dossier_.racine() / "kavor_history.db"; }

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

inline ClosedTrade trade(double profit, std::string symbol = "XAUUSD") {
  return ClosedTrade{.symbol = std::move(symbol), .strategy = "KavorScalper", .direction = "BUY", .nb_positions = 2,
                     .lot_size = 0.05, .avg_entry = 2650.5, .avg_exit = 2651.25, .total_profit = profit,
                     .duration_secs = 125, .is_emergency = false};
}

}  // namespace kavor_trading::db::test
