/*
 * Checks how the history database comes into being: init_db creates, upgrades and cleans the file,
 * and resolve_db_path picks where it lives. The InitDb tests run init_db on an empty folder, on a
 * table that already has rows or an older shape, and on paths it must refuse, then read schema and
 * rows back with raw SQL. Since init_db runs at start-up on a file that may already be complete,
 * repeated runs must leave the same result. The ResolveDbPath tests pass the executable and
 * AppData folders as arguments; the last one goes through the process environment instead.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string_view>

#include "commun/fichiers/chemin_utf8.hpp"
#include "commun/texte/forme_debug.hpp"
#include "outils_db.hpp"

namespace kavor_trading::db::test {
namespace {

class InitDb : public BaseTest {};

// Compared in table order (cid), so a column that changes place fails the test just like a missing
// one.
const std::vector<std::string> colonnes = {"id", "closed_at", "symbol", "strategy", "direction", "nb_positions",
                                           "lot_size", "avg_entry", "avg_exit", "total_profit", "duration_secs",
                                           "is_emergency", "cle_panier"};

TEST_F(InitDb, FreshFileGetsTheTableTheIndexesAndTheWriteAheadLog) {
  // The capture has to stand before init_db runs, because the line it logs is checked below.
  CaptureJournal journal;
  initialiser();
  EXPECT_EQ(textes("SELECT name FROM pragma_table_info('trade_history') ORDER BY cid"), colonnes);
  // The name pattern leaves out the indexes SQLite creates on its own, whose names start with
  // sqlite_.
  EXPECT_EQ(textes("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name"),
            (std::vector<std::string>{"idx_cle_panier", "idx_closed_at", "idx_doublon", "idx_profit", "idx_symbol"}));
  // WAL mode is recorded in the database file itself, which is why a new connection can report it.
  EXPECT_EQ(textes("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_TRUE(journal.contient(info + "✅ Base de données SQLite initialisée (Mode WAL) → " +
                               ::commun::texte::forme_debug_chemin(base())));

  // The defaults of the columns, as an older writer that names few of them relies on.
  executer("INSERT INTO trade_history (closed_at) VALUES ('x')");
  // Joining the columns into one text checks seven defaults at once; a real zero turns into 0.0
  // and an integer zero into 0, so the column types show as well.
  EXPECT_EQ(textes("SELECT symbol || '|' || strategy || '|' || direction || '|' || nb_positions || '|' || lot_size "
                   "|| '|' || avg_exit || '|' || is_emergency FROM trade_history"),
            std::vector<std::string>{"Unknown|DaradIzir-UZI|BUY|1|0.01|0.0|0"});
}

TEST_F(InitDb, ASecondRunKeepsRowsAndSchema) {
  initialiser();
  ASSERT_TRUE(save_trade(base(), trade(1.0)));
  // Comparing the stored CREATE statements reveals a table or index that the second run altered,
  // added or dropped.
  const auto schema = textes("SELECT sql FROM sqlite_master ORDER BY name");
  initialiser();
  EXPECT_EQ(textes("SELECT sql FROM sqlite_master ORDER BY name"), schema);
  EXPECT_EQ(entier("SELECT COUNT(*) FROM trade_history"), 1);
}

// The table made here has neither avg_exit nor cle_panier. Rows already in it must survive the
// upgrade and read 0.0 as their exit, since their real exit was never stored.
TEST_F(InitDb, AFileFromBeforeAvgExitIsMigrated) {
  executer(R"(CREATE TABLE trade_history (
      id INTEGER PRIMARY KEY AUTOINCREMENT, closed_at TEXT NOT NULL, symbol TEXT NOT NULL DEFAULT 'Unknown',
      strategy TEXT NOT NULL DEFAULT 'DaradIzir-UZI', direction TEXT NOT NULL DEFAULT 'BUY',
      nb_positions INTEGER NOT NULL DEFAULT 1, lot_size REAL NOT NULL DEFAULT 0.01,
      avg_entry REAL NOT NULL DEFAULT 0.0, total_profit REAL NOT NULL DEFAULT 0.0,
      duration_secs INTEGER NOT NULL DEFAULT 0, is_emergency INTEGER NOT NULL DEFAULT 0);
    INSERT INTO trade_history (closed_at, symbol, total_profit) VALUES
      ('2024-01-02T10:00:00+00:00', 'EURUSD', 3.5), ('2024-01-02T11:00:00+00:00', 'GBPUSD', -1.0);)");
  initialiser();

  const auto lignes = get_recent_trades(base(), 10);
  ASSERT_TRUE(lignes) << lignes.error();
  ASSERT_EQ(lignes->size(), 2u);
  // The listing starts with the newest row, so GBPUSD, inserted second, is at index 0 and EURUSD
  // at index 1.
  EXPECT_EQ((*lignes)[0].symbol, "GBPUSD");
  EXPECT_EQ((*lignes)[0].avg_exit, 0.0);
  EXPECT_EQ((*lignes)[1].total_profit, 3.5);
  EXPECT_EQ((*lignes)[1].avg_exit, 0.0);
  // New trades store their exit in the added column.
  auto id = save_trade(base(), trade(2.0));
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(get_recent_trades(base(), 1)->at(0).avg_exit, 2651.25);
}

// Copies of one basket share its key; baskets with equal figures closed seconds apart are each real.
TEST_F(InitDb, StartUpRemovesOnlyRowsThatRepeatABasketsKey) {
  // This first run only prepares the table with its cle_panier column; the clean-up under test
  // happens in the run after the insert.
  initialiser();
  const std::string colonnes_sql =
      "INSERT INTO trade_history (closed_at, symbol, strategy, direction, nb_positions, lot_size, avg_entry, "
      "avg_exit, total_profit, duration_secs, is_emergency, cle_panier) VALUES ";
  // The insert itself must accept repeated keys, so idx_cle_panier cannot be a unique index:
  // removing copies is left to init_db.
  executer(colonnes_sql +
           // ids 1-3: one basket written three times -> only id 1 stays.
           "('2025-03-07T10:20:31.1+00:00', 'XAUUSD', 'S', 'BUY', 2, 0.1, 10, 11, 5, 60, 0, 'S|/a|1'),"
           "('2025-03-07T10:20:31.1+00:00', 'XAUUSD', 'S', 'BUY', 2, 0.1, 10, 11, 5, 60, 0, 'S|/a|1'),"
           "('2025-03-07T10:20:31.1+00:00', 'XAUUSD', 'S', 'BUY', 2, 0.1, 10, 11, 5, 60, 0, 'S|/a|1'),"
           // ids 4-5: two baskets with equal figures 1.4 s apart -> both stay.
           "('2025-03-07T11:20:31.1+00:00', 'XAUUSD', 'S', 'BUY', 1, 0.1, 10, 11, 5, 60, 0, 'S|/a|2'),"
           "('2025-03-07T11:20:32.5+00:00', 'XAUUSD', 'S', 'BUY', 1, 0.1, 10, 11, 5, 60, 0, 'S|/a|3'),"
           // ids 6-7: equal rows without a key (another writer, an older version) -> both stay.
           "('2025-03-07T12:00:01+00:00', 'XAUUSD', 'S', 'BUY', 2, 0.1, 10, 11, 5, 60, 0, NULL),"
           "('2025-03-07T12:00:01+00:00', 'XAUUSD', 'S', 'BUY', 2, 0.1, 10, 11, 5, 60, 0, NULL)");
  CaptureJournal journal;
  initialiser();
  // The ordered subquery fixes the order in which the ids are joined. Of seven rows, 2 and 3
  // repeat the key of row 1 and go, which is also the 2 in the log line.
  EXPECT_EQ(textes("SELECT GROUP_CONCAT(id) FROM (SELECT id FROM trade_history ORDER BY id)"),
            std::vector<std::string>{"1,4,5,6,7"});
  EXPECT_TRUE(journal.contient(info + "🧹 Dédoublonnage au démarrage : 2 ligne(s) en double supprimée(s)"));
  // One more run finds no repeated key and must leave the five rows alone.
  initialiser();
  EXPECT_EQ(entier("SELECT COUNT(*) FROM trade_history"), 5);
}

// SQLite cannot open a folder as a database, and the returned text has to name the opening as the
// step that failed.
TEST_F(InitDb, AFolderWhereTheFileShouldBeIsAnOpenError) {
  std::filesystem::create_directory(base());
  const auto fait = init_db(base());
  ASSERT_FALSE(fait);
  EXPECT_NE(fait.error().find("ouverture"), std::string::npos) << fait.error();
}

// A name that is not valid Unicode in the system's own form of paths: an ill-formed UTF-8 byte, or where
// paths are UTF-16 an unpaired surrogate.
std::filesystem::path nom_non_unicode() {
  using C = std::filesystem::path::value_type;
  // The name is built unit by unit in the path's native type, so no encoding conversion can reject
  // or replace the bad unit on the way.
  std::filesystem::path::string_type nom;
  for (const char c : std::string_view("mauvais")) nom.push_back(static_cast<C>(c));
  // The byte 0xFF occurs nowhere in valid UTF-8. 0xD800 is a high surrogate, and the dot that
  // follows is not a low one, so it stays unpaired.
  nom.push_back(sizeof(C) == 1 ? static_cast<C>(0xFF) : static_cast<C>(0xD800));
  for (const char c : std::string_view(".db")) nom.push_back(static_cast<C>(c));
  return nom;
}

TEST_F(InitDb, APathThatIsNotUtf8OrHoldsANulIsRefusedBeforeOpening) {
  // The explicit length 7 keeps the NUL and the .db after it; without it the string would end at
  // "nul" and be a valid name.
  for (const std::filesystem::path& nom : {nom_non_unicode(), std::filesystem::path(std::string("nul\0.db", 7))}) {
    const auto chemin = dossier_.racine() / nom;
    const auto fait = init_db(chemin);
    ASSERT_FALSE(fait);
    EXPECT_NE(fait.error().find("Chemin de base de données invalide"), std::string::npos) << fait.error();
    // The refusal has to come before the disk is touched: an open that went ahead could have left
    // a file behind.
    EXPECT_FALSE(std::filesystem::exists(chemin));
  }
}

class ResolveDbPath : public BaseTest {};

TEST_F(ResolveDbPath, PortableMarkerFileOrFolderKeepsTheFileBesideTheExecutable) {
  const auto exe = dossier_.racine() / "bin";
  std::filesystem::create_directories(exe);
  std::ofstream(exe / ".portable").close();
  EXPECT_EQ(resolve_db_path(exe, dossier_.roaming()), exe / "kavor_history.db");
  // The same name now stands for a folder: the presence of .portable decides, not its kind.
  std::filesystem::remove(exe / ".portable");
  std::filesystem::create_directory(exe / ".portable");
  EXPECT_EQ(resolve_db_path(exe, dossier_.roaming()), exe / "kavor_history.db");
  // The portable choice must not leave a KAVOR folder in AppData as a side effect.
  EXPECT_FALSE(std::filesystem::exists(dossier_.roaming() / "KAVOR"));
}

TEST_F(ResolveDbPath, AppDataGetsAKavorFolderAndWithoutItTheExecutableFolderIsUsed) {
  CaptureJournal journal;
  // This folder is never created here, so it holds no portable marker, and the fallback below
  // still returns a path inside it.
  const auto exe = dossier_.racine() / "bin";
  EXPECT_EQ(resolve_db_path(exe, dossier_.roaming()), dossier_.roaming() / "KAVOR" / "kavor_history.db");
  EXPECT_TRUE(std::filesystem::is_directory(dossier_.roaming() / "KAVOR"));
  EXPECT_TRUE(journal.contient(info + "🏠 Mode Normal → DB dans AppData : " +
                               ::commun::texte::forme_debug_chemin(dossier_.roaming() / "KAVOR")));

  // With no AppData the executable's folder is used and a warning is logged; when that folder is
  // unknown too, the path is relative to the current directory.
  EXPECT_EQ(resolve_db_path(exe, std::nullopt), exe / "kavor_history.db");
  EXPECT_TRUE(journal.contient(warn + "⚠️ AppData introuvable, fallback → DB dans le dossier de l'exe"));
  EXPECT_EQ(resolve_db_path(std::nullopt, std::nullopt), std::filesystem::path(".") / "kavor_history.db");
}

TEST_F(ResolveDbPath, AKavorFolderThatCannotBeMadeStillGivesItsPath) {
  // A plain file plays the part of AppData, so no KAVOR folder can be made under it.
  // resolve_db_path still returns the path, and the failure comes out later, as an error from
  // init_db.
  const auto fichier = dossier_.racine() / "fichier";
  std::ofstream(fichier).close();
  EXPECT_EQ(resolve_db_path(dossier_.racine(), fichier), fichier / "KAVOR" / "kavor_history.db");
  EXPECT_FALSE(init_db(fichier / "KAVOR" / "kavor_history.db"));
}

TEST_F(ResolveDbPath, TheProcessUsesItsOwnAppData) {
  // Must come before the call without arguments, which takes its folders from the process; the
  // expected path lies in the test's own roaming folder.
  dossier_.appliquer_environnement();
  EXPECT_EQ(resolve_db_path(), dossier_.roaming() / "KAVOR" / "kavor_history.db");
}

}  // namespace
}  // namespace kavor_trading::db::test
