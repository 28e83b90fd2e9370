// Baskets whose close went out, kept beside the history until recorded: recorded once whatever the
// crash point, and the day's result of one strategy read back from the rows.

#include <gtest/gtest.h>

#include <fstream>

#include "db/clotures_en_attente.hpp"
#include "outils_db.hpp"

namespace kavor_trading::db::test {
namespace {

class Clotures : public BaseTest {
 protected:
  void SetUp() override { initialiser(); }
  std::filesystem::path fichier() const { return chemin_clotures(base()); }

  ClotureEnAttente entree(std::string cle, double profit) const {
    return ClotureEnAttente{.cle = std::move(cle), .strategie_ea = "KavorScalper", .dossier = "/x/KavorScalper/A",
                            .trade = trade(profit), .debut_ms = 1'000, .envoi_ms = 4'000, .closed_at = std::nullopt};
  }
  std::int64_t lignes() const { return entier("SELECT COUNT(*) FROM trade_history"); }
};

TEST_F(Clotures, LivesBesideTheHistory) {
  EXPECT_EQ(fichier(), base().parent_path() / "kavor_clotures_en_attente.json");
}

// The record goes through three steps (decided in the file, row written, entry removed); a crash
// after any of them, then the same steps again from what the file holds, leaves exactly one row.
TEST_F(Clotures, RecordedOnceWhereverTheEngineDied) {
  for (int coupure = 0; coupure < 3; ++coupure) {
    SCOPED_TRACE(coupure);
    executer("DELETE FROM trade_history");
    const std::string cle = "KavorScalper|/x|" + std::to_string(coupure);
    ASSERT_TRUE(noter_cloture(fichier(), entree(cle, -2.5)));
    auto decidee = decider_cloture(fichier(), cle, trade(-3.25), "2025-03-07T14:05:09.5+00:00");
    ASSERT_TRUE(decidee && *decidee);
    if (coupure >= 1) {
      ASSERT_TRUE(save_trade_une_fois(base(), (*decidee)->trade, *(*decidee)->closed_at, cle));
    }
    if (coupure >= 2) {
      ASSERT_TRUE(retirer_cloture(fichier(), cle));
    }

    // The restart: whatever is still decided in the file is written again.
    auto restantes = lire_clotures(fichier());
    ASSERT_TRUE(restantes) << restantes.error();
    for (const auto& e : *restantes) {
      ASSERT_TRUE(inscrire_cloture(base(), fichier(), e));
    }
    EXPECT_EQ(lignes(), 1);
    EXPECT_EQ(textes("SELECT total_profit FROM trade_history").front(), "-3.25");
    EXPECT_TRUE(lire_clotures(fichier())->empty());
  }
}

// The loop's writes keep the note they replace aside (its rename then frees nothing); what runs on the
// pool afterwards, the sync or the record, removes it, so that none piles up beside the history.
TEST_F(Clotures, TheNoteSetAsideByTheLoopGoesWithTheSyncOrTheRecord) {
  const auto a_cote = fichier().parent_path() / ".kavor_clotures_en_attente.json.prec";
  ASSERT_TRUE(noter_cloture(fichier(), entree("a", 1.0)));
  ASSERT_TRUE(noter_cloture(fichier(), entree("b", 2.0)));
  EXPECT_TRUE(std::filesystem::exists(a_cote));
  ASSERT_TRUE(synchroniser_clotures(fichier()));
  EXPECT_FALSE(std::filesystem::exists(a_cote));

  auto decidee = decider_cloture(fichier(), "a", trade(1.5), "2025-03-07T14:05:09.5+00:00");
  ASSERT_TRUE(decidee && *decidee);
  EXPECT_TRUE(std::filesystem::exists(a_cote));
  ASSERT_TRUE(inscrire_cloture(base(), fichier(), **decidee));
  EXPECT_FALSE(std::filesystem::exists(a_cote));
  auto restantes = lire_clotures(fichier());
  ASSERT_TRUE(restantes);
  ASSERT_EQ(restantes->size(), 1u);
  EXPECT_EQ(restantes->front().cle, "b");
  EXPECT_EQ(lignes(), 1);
}

TEST_F(Clotures, ADecidedEntryKeepsItsRecordAndOthersAreReplaced) {
  ASSERT_TRUE(noter_cloture(fichier(), entree("a", 1.0)));
  ASSERT_TRUE(noter_cloture(fichier(), entree("b", 2.0)));
  ASSERT_TRUE(noter_cloture(fichier(), entree("a", 1.5)));  // newer figures of the same basket
  ASSERT_TRUE(decider_cloture(fichier(), "b", trade(2.25), "2025-03-07T14:00:00+00:00"));
  ASSERT_TRUE(noter_cloture(fichier(), entree("b", 9.0)));
  auto redecidee = decider_cloture(fichier(), "b", trade(7.0), "2025-03-07T15:00:00+00:00");
  ASSERT_TRUE(redecidee && *redecidee);
  EXPECT_EQ((*redecidee)->closed_at, "2025-03-07T14:00:00+00:00");
  EXPECT_DOUBLE_EQ((*redecidee)->trade.total_profit, 2.25);

  const auto toutes = lire_clotures(fichier());
  ASSERT_TRUE(toutes);
  ASSERT_EQ(toutes->size(), 2u);
  EXPECT_DOUBLE_EQ((*toutes)[0].trade.total_profit, 1.5);
  EXPECT_EQ((*toutes)[0].debut_ms, 1'000);
  EXPECT_FALSE((*toutes)[0].closed_at);
  EXPECT_FALSE(*trouver_cloture(fichier(), "c"));
  auto inconnue = decider_cloture(fichier(), "c", trade(1.0), "2025-03-07T14:00:00+00:00");
  ASSERT_TRUE(inconnue);
  EXPECT_FALSE(*inconnue);
}

// One basket is one key: two baskets with the same figures closed in the same second are two rows; the
// same key written again (or, from before keys were kept, the same close time) is the first row.
TEST_F(Clotures, OnlyTheSameBasketIsWrittenOnce) {
  const auto un = save_trade_une_fois(base(), trade(1.0), "2025-03-07T14:00:00.1+00:00", "k1");
  ASSERT_TRUE(un);
  ASSERT_TRUE(save_trade_une_fois(base(), trade(1.0), "2025-03-07T14:00:00.2+00:00", "k2"));
  ClosedTrade autre = trade(1.0);
  autre.direction = "SELL";
  ASSERT_TRUE(save_trade_une_fois(base(), autre, "2025-03-07T14:00:00.1+00:00", "k3"));
  EXPECT_EQ(lignes(), 3);
  EXPECT_EQ(save_trade_une_fois(base(), trade(1.0), "2025-03-07T14:09:00+00:00", "k1"), un);
  // The same close time is another basket unless the row has no key (written before keys were kept).
  ASSERT_TRUE(save_trade_une_fois(base(), trade(1.0), "2025-03-07T14:00:00.2+00:00", "k4"));
  EXPECT_EQ(lignes(), 4);
  executer("UPDATE trade_history SET cle_panier = NULL WHERE id = 1");
  EXPECT_EQ(save_trade_une_fois(base(), trade(1.0), "2025-03-07T14:00:00.1+00:00", "k5"), un);
  EXPECT_EQ(lignes(), 4);
}

TEST_F(Clotures, AnUnreadableFileIsSetAsideNotOverwritten) {
  std::ofstream(fichier()) << "{\"paniers\":[{\"cle\":";
  const auto lue = lire_clotures(fichier());
  ASSERT_FALSE(lue);
  EXPECT_NE(lue.error().find("illisible"), std::string::npos) << lue.error();
  std::filesystem::path a_part = fichier();
  a_part += ".illisible";
  EXPECT_TRUE(std::filesystem::exists(a_part));
  ASSERT_TRUE(noter_cloture(fichier(), entree("a", 1.0)));
  EXPECT_EQ(lire_clotures(fichier())->size(), 1u);
}

TEST_F(Clotures, TheDaysResultOfOneStrategy) {
  commun::temps::HorlogeManuelle veille{instant("2025-03-06T23:59:59.9Z")};
  commun::temps::HorlogeManuelle matin{instant("2025-03-07T00:00:00Z")};
  commun::temps::HorlogeManuelle soir{instant("2025-03-07T23:59:59.999Z")};
  ClosedTrade gold = trade(0.0);
  gold.strategy = "Doze Vedodi Zev";
  for (auto [horloge, profit] : {std::pair{&veille, -50.0}, std::pair{&matin, 2.10}, std::pair{&soir, -7.90}}) {
    gold.total_profit = profit;
    gold.avg_entry += 1.0;  // not the same trade for the anti-duplicate probe
    ASSERT_TRUE(save_trade(base(), gold, *horloge));
  }
  ASSERT_TRUE(save_trade(base(), trade(100.0), matin));  // another strategy
  const auto jour = profit_du_jour(base(), "Doze Vedodi Zev", instant("2025-03-07T12:00:00Z"));
  ASSERT_TRUE(jour) << jour.error();
  EXPECT_NEAR(*jour, -5.80, 1e-9);
  EXPECT_DOUBLE_EQ(*profit_du_jour(base(), "Doze Vedodi Zev", instant("2025-03-08T00:00:01Z")), 0.0);
}

}  // namespace
}  // namespace kavor_trading::db::test
