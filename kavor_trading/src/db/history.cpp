/*
 * Records closed trades in SQLite, keeps the same one from being recorded twice, and lists, sums
 * and deletes the rows. The operations on the table each open a connection through `ouvrir`, run
 * their statements and hand any failure back as text, so they share the file and no state in
 * memory. On a new file `init_db` has to come first, since the others expect its table. A basket
 * with a key goes through `save_trade_une_fois`, which looks for the key; a trade without one goes
 * through `save_trade`, which compares figures and time.
 */
#include "db/history.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commun/temps/format_utc.hpp"
#include "commun/texte/forme_debug.hpp"
#include "db/journal_sqlite.hpp"
#include "db/sqlite.hpp"
#include "db/totaux.hpp"

namespace kavor_trading::db {

namespace {

using sqlite::Connexion;
using sqlite::Instruction;
using sqlite::TypeColonne;

// How long SQLite waits for a lock held by another connection before a statement fails as busy. A
// caller can be held up that long, which is why recording is kept off threads that must not block.
constexpr int attente_verrou_ms = 5000;

// `cle_panier` is not listed because `init_db` adds it to fresh and old files alike. `IF NOT
// EXISTS` leaves an existing table untouched, so a column added to this text alone would not reach
// files already in use.
constexpr const char* sql_table = R"(CREATE TABLE IF NOT EXISTS trade_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    closed_at TEXT NOT NULL,
    symbol TEXT NOT NULL DEFAULT 'Unknown',
    strategy TEXT NOT NULL DEFAULT 'DaradIzir-UZI',
    direction TEXT NOT NULL DEFAULT 'BUY',
    nb_positions INTEGER NOT NULL DEFAULT 1,
    lot_size REAL NOT NULL DEFAULT 0.01,
    avg_entry REAL NOT NULL DEFAULT 0.0,
    avg_exit REAL NOT NULL DEFAULT 0.0,
    total_profit REAL NOT NULL DEFAULT 0.0,
    duration_secs INTEGER NOT NULL DEFAULT 0,
    is_emergency INTEGER NOT NULL DEFAULT 0
);)";

// A basket recorded through its pending-close note carries the note's key: a second row with that key
// is the same basket written again (a crash between its row and the note's removal). Rows without a key
// are never merged: two baskets can close with the same figures within seconds.
constexpr const char* sql_dedoublonnage = R"(DELETE FROM trade_history WHERE cle_panier IS NOT NULL AND id NOT IN (
    SELECT MIN(id) FROM trade_history WHERE cle_panier IS NOT NULL GROUP BY cle_panier
);)";

// `idx_doublon` serves the anti-duplicate probe, which would otherwise walk every row of a symbol.
constexpr const char* sql_index = R"(CREATE INDEX IF NOT EXISTS idx_closed_at ON trade_history(closed_at DESC);
CREATE INDEX IF NOT EXISTS idx_symbol ON trade_history(symbol);
CREATE INDEX IF NOT EXISTS idx_profit ON trade_history(total_profit);
CREATE INDEX IF NOT EXISTS idx_doublon ON trade_history(symbol, direction, total_profit);
CREATE INDEX IF NOT EXISTS idx_cle_panier ON trade_history(cle_panier) WHERE cle_panier IS NOT NULL;)";

// ?5 and ?6 bracket ?3 widely enough to hold every profit the ABS test accepts; they only let the
// probe use `idx_doublon` and never change its answer.
constexpr std::string_view sql_sonde = R"(SELECT id, closed_at FROM trade_history
    WHERE symbol = ?1 AND direction = ?2 AND ABS(total_profit - ?3) < 0.001 AND ABS(avg_entry - ?4) < 0.01
      AND total_profit BETWEEN ?5 AND ?6
    ORDER BY id DESC LIMIT 1)";

// Leaves `cle_panier` NULL, which keeps the row out of the removal of duplicates at start-up.
constexpr std::string_view sql_insertion = R"(INSERT INTO trade_history (closed_at, symbol, strategy, direction,
    nb_positions, lot_size, avg_entry, avg_exit, total_profit, duration_secs, is_emergency)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11))";

// ?1 to ?11 must stay the same as in the statement without a key: `inserer` binds both with the
// same code and only adds ?12 here.
constexpr std::string_view sql_insertion_cle = R"(INSERT INTO trade_history (closed_at, symbol, strategy, direction,
    nb_positions, lot_size, avg_entry, avg_exit, total_profit, duration_secs, is_emergency, cle_panier)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12))";

// `convertir_ligne` reads these columns by position, from 0 for `id` to 11 for `is_emergency`, so
// the order here and the indexes there change together.
constexpr std::string_view sql_liste = R"(SELECT id, closed_at, symbol, strategy, direction, nb_positions,
    lot_size, avg_entry, avg_exit, total_profit, duration_secs, is_emergency
    FROM trade_history ORDER BY id DESC LIMIT ?1)";

std::expected<Connexion, std::string> ouvrir(const std::filesystem::path& chemin) {
  auto connexion = Connexion::ouvrir(chemin, attente_verrou_ms);
  if (!connexion) return connexion;
  if (auto wal = connexion->executer("PRAGMA journal_mode = WAL;"); !wal) return std::unexpected(wal.error());
  return connexion;
}

// The one text form for times in the table. Queries compare these texts as strings, which gives
// time order only because all are UTC with the same offset. Fractions of different length still
// sort properly, since '+' comes before '.' and the digits. Changing the form would break the
// period deletion and the day's sum on existing rows.
std::string forme_stockee(commun::temps::InstantUtc instant) {
  return commun::temps::formater_rfc3339(
      instant, {.fraction = commun::temps::Fraction::automatique, .decalage = commun::temps::Decalage::plus_zero});
}

// Runs a batch of binds, stopping at the first failure.
template <class... Liaisons>
std::expected<void, std::string> lier_tout(Liaisons&&... liaisons) {
  // The fold runs the calls from left to right. Once `resultat` holds an error it is only copied
  // onto itself, so the later binds are not called and the first error is the one returned.
  std::expected<void, std::string> resultat;
  ((resultat = resultat ? liaisons() : resultat), ...);
  return resultat;
}

// Adds one row on the caller's connection, inside the caller's transaction if there is one. It
// checks for no duplicate: both callers probe first. They then read the new id from the same
// connection, before any other insertion.
std::expected<void, std::string> inserer(Connexion& connexion, const ClosedTrade& trade, const std::string& closed_at,
                                         const std::string* cle = nullptr) {
  auto insertion = connexion.preparer(cle ? sql_insertion_cle : sql_insertion);
  if (!insertion) return std::unexpected(insertion.error());
  // The numbers are SQLite parameter positions, which start at 1, whereas result columns start at
  // 0. Without a key the last step succeeds without binding, because that statement has no ?12.
  const auto pret = lier_tout([&] { return insertion->lier(1, closed_at); },
                              [&] { return insertion->lier(2, trade.symbol); },
                              [&] { return insertion->lier(3, trade.strategy); },
                              [&] { return insertion->lier(4, trade.direction); },
                              [&] { return insertion->lier(5, static_cast<std::int64_t>(trade.nb_positions)); },
                              [&] { return insertion->lier(6, trade.lot_size); },
                              [&] { return insertion->lier(7, trade.avg_entry); },
                              [&] { return insertion->lier(8, trade.avg_exit); },
                              [&] { return insertion->lier(9, trade.total_profit); },
                              [&] { return insertion->lier(10, trade.duration_secs); },
                              [&] { return insertion->lier(11, std::int64_t{trade.is_emergency ? 1 : 0}); },
                              [&] { return cle ? insertion->lier(12, *cle) : std::expected<void, std::string>{}; });
  if (!pret) return std::unexpected(pret.error());
  if (auto fait = insertion->avancer(); !fait) return std::unexpected(fait.error());
  return {};
}

// The id is what `save_trade` returns in place of a new one; the time is kept for its log line.
struct ExistantTrouve {
  std::int64_t id;
  std::string closed_at;
};

// The newest row that the probe takes for the same trade, recorded less than four seconds from now.
// A failing probe, or a `closed_at` that is not RFC 3339 text, lets the trade through.
std::optional<ExistantTrouve> chercher_doublon(Instruction& sonde, const commun::temps::Horloge& horloge) {
  // Two different outcomes end here: the step failed, or it succeeded and found no row. Both mean
  // that the trade gets recorded.
  auto ligne = sonde.avancer();
  if (!ligne || !*ligne) return std::nullopt;
  ExistantTrouve existant{sonde.entier(0), sonde.texte(1)};
  const auto instant = commun::temps::lire_rfc3339(existant.closed_at);
  if (!instant) return std::nullopt;
  // The cast drops the fraction towards zero, so a gap of 3.9 s counts as 3 and is a duplicate,
  // while 4.0 s is not. The negative side works the same way and covers a clock set back by a few
  // seconds between the two recordings.
  const auto ecart = std::chrono::duration_cast<std::chrono::seconds>(horloge.maintenant_utc() - *instant);
  if (ecart.count() < -3 || ecart.count() > 3) return std::nullopt;
  return existant;
}

// Expects the columns of `sql_liste` with a row just stepped to. The types are checked before any
// value is read, because SQLite columns may hold another type than declared and reading one would
// convert it silently, text such as "abc" becoming 0.
std::optional<TradeHistoryRow> convertir_ligne(const Instruction& ligne) {
  for (int colonne : {0, 5, 10, 11}) {
    if (ligne.type_colonne(colonne) != TypeColonne::entier) return std::nullopt;
  }
  for (int colonne : {1, 2, 3, 4}) {
    if (ligne.type_colonne(colonne) != TypeColonne::texte) return std::nullopt;
  }
  // Prices, lots and profits may be stored as whole numbers, so both numeric types pass here.
  for (int colonne : {6, 7, 8, 9}) {
    const auto type = ligne.type_colonne(colonne);
    if (type != TypeColonne::reel && type != TypeColonne::entier) return std::nullopt;
  }
  return TradeHistoryRow{
      .id = ligne.entier(0),
      .closed_at = ligne.texte(1),
      .symbol = ligne.texte(2),
      .strategy = ligne.texte(3),
      .direction = ligne.texte(4),
      .nb_positions = ligne.entier(5),
      .lot_size = ligne.reel(6),
      .avg_entry = ligne.reel(7),
      .avg_exit = ligne.reel(8),
      .total_profit = ligne.reel(9),
      .duration_secs = ligne.entier(10),
      .is_emergency = ligne.entier(11) != 0,
  };
}

// One period text that a deletion accepts, with the length of time it reaches back.
struct Periode {
  std::string_view texte;
  std::chrono::minutes fenetre;
};

// Lengths are fixed, not calendar ones: "7d" is 7 x 1440 = 10080 minutes and "30d" is 30 x 1440 =
// 43200, whatever the month. A new entry must also be added to the error text of
// `fenetre_periode`.
constexpr std::array<Periode, 6> periodes = {{
    {"5m", std::chrono::minutes(5)},
    {"15m", std::chrono::minutes(15)},
    {"1h", std::chrono::minutes(60)},
    {"24h", std::chrono::minutes(1440)},
    {"7d", std::chrono::minutes(10080)},
    {"30d", std::chrono::minutes(43200)},
}};

// An absent period means 24 hours, but an unknown one is an error rather than that default: a
// mistyped "5min" must not delete a day of trades. The match is exact, including case.
std::expected<std::chrono::minutes, std::string> fenetre_periode(const std::optional<std::string>& periode) {
  if (!periode) return std::chrono::minutes(1440);
  const auto trouvee = std::ranges::find(periodes, std::string_view(*periode), &Periode::texte);
  if (trouvee == periodes.end()) {
    return std::unexpected(fmt::format(
        "Période de suppression inconnue : {} (attendu : 5m, 15m, 1h, 24h, 7d ou 30d) ; rien n'a été supprimé",
        commun::texte::forme_debug(*periode)));
  }
  return trouvee->fenetre;
}

// Deletes with the statement and its one bound value (if any); returns the changed-row count.
template <class Valeur>
std::expected<std::uint64_t, std::string> supprimer(Connexion& connexion, std::string_view sql,
                                                    const Valeur* valeur) {
  auto instruction = connexion.preparer(sql);
  if (!instruction) return std::unexpected(instruction.error());
  // With `nullptr_t` as `Valeur` the bind is not even compiled, so `valeur` is never dereferenced
  // and may be null. For other types it must point to a value.
  if constexpr (!std::is_same_v<Valeur, std::nullptr_t>) {
    if (auto lie = instruction->lier(1, *valeur); !lie) return std::unexpected(lie.error());
  }
  if (auto fait = instruction->avancer(); !fait) return std::unexpected(fait.error());
  // The count belongs to the last statement that changed rows on this connection, so it is read
  // before anything else runs there.
  return static_cast<std::uint64_t>(connexion.lignes_modifiees());
}

// Turns the filter into one DELETE. Scope texts are matched exactly, and one that matches nothing
// falls through to the error at the end, so that a misspelt scope cannot act as "all".
std::expected<std::uint64_t, std::string> supprimer_selon(Connexion& connexion, const ClearHistoryFilter& filtre,
                                                          const commun::temps::Horloge& horloge) {
  // The typed null pointer lets `supprimer` deduce that there is no value to bind; a bare
  // `nullptr` would not match its pointer parameter.
  constexpr std::nullptr_t* sans_valeur = nullptr;
  const std::string_view portee = filtre.scope ? std::string_view(*filtre.scope) : "all";
  if (portee == "all") {
    auto nombre = supprimer(connexion, "DELETE FROM trade_history", sans_valeur);
    if (nombre) {
      // Compaction only gives the space back; the rows are already gone.
      (void)connexion.executer("VACUUM");
    }
    return nombre;
  }
  // A profit of exactly 0 counts as winning, so "winning" and "losing" together cover the table
  // without overlap.
  if (portee == "winning") return supprimer(connexion, "DELETE FROM trade_history WHERE total_profit >= 0", sans_valeur);
  if (portee == "losing") return supprimer(connexion, "DELETE FROM trade_history WHERE total_profit < 0", sans_valeur);
  if (portee == "symbol") {
    // A missing symbol is answered with 0 rows instead of an error, and no statement runs; a
    // missing id below is treated alike.
    if (!filtre.symbol) return 0;
    return supprimer(connexion, "DELETE FROM trade_history WHERE symbol = ?1", &*filtre.symbol);
  }
  if (portee == "single") {
    if (!filtre.trade_id) return 0;
    return supprimer(connexion, "DELETE FROM trade_history WHERE id = ?1", &*filtre.trade_id);
  }
  if (portee == "period") {
    const auto fenetre = fenetre_periode(filtre.period);
    if (!fenetre) return std::unexpected(fenetre.error());
    // The period selects the recent rows, not the old ones: "1h" at 10:30 deletes what was
    // recorded from 09:30 on and keeps the rest. There is no upper bound, so rows dated later than
    // the clock go too.
    const std::string seuil = forme_stockee(horloge.maintenant_utc() - *fenetre);
    return supprimer(connexion, "DELETE FROM trade_history WHERE closed_at >= ?1", &seuil);
  }
  return std::unexpected(fmt::format(
      "Portée de suppression inconnue : {} (attendu : all, winning, losing, symbol, single ou period) ; "
      "rien n'a été supprimé",
      commun::texte::forme_debug(portee)));
}

}  // namespace

// The order of the steps matters: the table comes before the added columns, the columns before the
// removal of duplicates and the partial index that name `cle_panier`, and the totals last, over
// the rows that remain. It can run again on a prepared file.
std::expected<void, std::string> init_db(const std::filesystem::path& chemin) {
  auto connexion = ouvrir(chemin);
  if (!connexion) return std::unexpected(connexion.error());
  // A negative `cache_size` is an amount in KiB, not a number of pages: about 4 MB here.
  for (const char* pragma : {"PRAGMA synchronous = NORMAL;", "PRAGMA foreign_keys = ON;", "PRAGMA cache_size = -4000;"}) {
    if (auto fait = connexion->executer(pragma); !fait) return fait;
  }
  if (auto fait = connexion->executer(sql_table); !fait) return fait;

  // Files written before `avg_exit` existed gain it; on every other file this fails, as expected.
  (void)connexion->executer("ALTER TABLE trade_history ADD COLUMN avg_exit REAL NOT NULL DEFAULT 0.0;");
  // The basket's key, on every file (fresh ones too, so that all have one schema); rows of other writers
  // and of older versions have none. On a file that has it this fails, as expected.
  (void)connexion->executer("ALTER TABLE trade_history ADD COLUMN cle_panier TEXT;");

  // Keeps the lowest id of each key, the row written first. A failure is only logged, because the
  // history stays usable with the repeated rows still in it.
  if (auto fait = connexion->executer(sql_dedoublonnage); fait) {
    journal_sqlite().info("🧹 Dédoublonnage au démarrage : {} ligne(s) en double supprimée(s)",
                          connexion->lignes_modifiees());
  } else {
    journal_sqlite().warn("⚠️ Dédoublonnage au démarrage impossible : {}", fait.error());
  }

  if (auto fait = connexion->executer(sql_index); !fait) return fait;
  if (auto fait = installer_totaux(*connexion); !fait) {
    // The statistics then walk the index, as they do on a file without totals.
    journal_sqlite().warn("⚠️ Totaux de l'historique non recalculés : {}", fait.error());
  }
  journal_sqlite().info("✅ Base de données SQLite initialisée (Mode WAL) → {}", commun::texte::forme_debug_chemin(chemin));
  return {};
}

// Without a key, two records are taken for one trade by their figures and the short time between
// them. A duplicate is a success for the caller, who gets the existing id and cannot tell it from
// a new one.
std::expected<std::int64_t, std::string> save_trade(const std::filesystem::path& chemin, ClosedTrade trade,
                                                    const commun::temps::Horloge& horloge) {
  auto connexion = ouvrir(chemin);
  if (!connexion) return std::unexpected(connexion.error());

  auto sonde = connexion->preparer(sql_sonde);
  if (!sonde) return std::unexpected(sonde.error());
  // For a profit of 250 the margin is 1.00000025, so the probe looks between about 249 and 251,
  // well around the 0.001 tolerance. The relative part keeps the bracket open for huge amounts,
  // where adding 1.0 alone could be lost to rounding.
  const double marge = 1.0 + std::fabs(trade.total_profit) * 1e-9;
  const auto liee = lier_tout([&] { return sonde->lier(1, trade.symbol); },
                              [&] { return sonde->lier(2, trade.direction); },
                              [&] { return sonde->lier(3, trade.total_profit); },
                              [&] { return sonde->lier(4, trade.avg_entry); },
                              [&] { return sonde->lier(5, trade.total_profit - marge); },
                              [&] { return sonde->lier(6, trade.total_profit + marge); });
  // A failed bind only skips the probe and the trade is still inserted: a possible double row is
  // preferred to a lost trade.
  if (liee) {
    if (auto existant = chercher_doublon(*sonde, horloge)) {
      journal_sqlite().warn("🛡️ [SQLITE ANTI-DOUBLON] Doublon intercepté et ignoré pour {} ({:+.2f}$) à {} (Existant: ID #{})",
                            trade.symbol, trade.total_profit, existant->closed_at, existant->id);
      return existant->id;
    }
  }

  // The time stored is that of the recording, not one carried by the trade, and it is what the
  // next probe measures its gap from.
  const std::string closed_at = forme_stockee(horloge.maintenant_utc());
  if (auto fait = inserer(*connexion, trade, closed_at); !fait) return std::unexpected(fait.error());

  const std::int64_t id = connexion->dernier_id_insere();
  journal_sqlite().info("💾 Trade sauvegardé en DB | ID: {} | Profit: ${:.2f} | Positions: {}", id,
                        trade.total_profit, trade.nb_positions);
  return id;
}

void save_trade_job(std::filesystem::path chemin, ClosedTrade trade, const commun::temps::Horloge& horloge) {
  // The trade is lost if it is not written: its summary in the log is all that is left of it.
  const auto resume = [&trade] {
    return fmt::format(
        "{} {} | Stratégie: {} | Positions: {} | Lot: {} | Entrée: {} | Sortie: {} | Profit: {:+.2f}$ | "
        "Durée: {}s | Urgence: {}",
        trade.symbol, trade.direction, trade.strategy, trade.nb_positions, trade.lot_size, trade.avg_entry,
        trade.avg_exit, trade.total_profit, trade.duration_secs, trade.is_emergency ? "oui" : "non");
  };
  std::string raison;
  // Exceptions, such as a failed allocation, end up in `raison` like returned errors, so that both
  // give the same log line.
  try {
    auto resultat = save_trade(chemin, trade, horloge);
    if (resultat) return;
    raison = std::move(resultat.error());
  } catch (const std::exception& e) {
    raison = e.what();
  } catch (...) {
    raison = "exception inconnue";
  }
  try {
    journal_sqlite().error("❌ Trade NON sauvegardé en DB ({}) | {}", raison, resume());
  } catch (...) {
    // Nothing else can be done from a job nobody waits for.
  }
}

// Lets a caller fix the time of a record before writing it, in the form that the queries here
// compare.
std::string closed_at_de(commun::temps::InstantUtc instant) { return forme_stockee(instant); }

// Can be repeated after a crash or an error with the same key and `closed_at`: either the row is
// there and its id comes back, or it is inserted now. Unlike `save_trade`, a failing probe stops
// the recording, because the caller can try again.
std::expected<std::int64_t, std::string> save_trade_une_fois(const std::filesystem::path& chemin,
                                                             const ClosedTrade& trade, const std::string& closed_at,
                                                             const std::string& cle) {
  auto connexion = ouvrir(chemin);
  if (!connexion) return std::unexpected(connexion.error());
  // A file that `init_db` could not prepare at this start (another program held it) may lack the key.
  (void)connexion->executer("ALTER TABLE trade_history ADD COLUMN cle_panier TEXT;");
  // The probe and the insertion in one write transaction: two recorders of one basket cannot both miss it.
  if (auto debut = connexion->executer("BEGIN IMMEDIATE;"); !debut) return std::unexpected(debut.error());
  // Ends the open transaction on every error path after BEGIN, a failed COMMIT included. The error
  // text is passed by value, so the rollback cannot replace it with its own message.
  auto abandon = [&connexion](std::string erreur) -> std::expected<std::int64_t, std::string> {
    (void)connexion->executer("ROLLBACK;");
    return std::unexpected(std::move(erreur));
  };
  // The second branch accepts only rows without a key. A row with the same time, strategy, symbol
  // and direction but another key is therefore a different basket and does not stop the insertion.
  // If several rows match, the lowest id wins.
  auto sonde = connexion->preparer(
      "SELECT id FROM trade_history WHERE cle_panier = ?5 "
      "UNION ALL SELECT id FROM trade_history WHERE closed_at = ?1 AND strategy = ?2 AND symbol = ?3 AND direction = ?4 "
      "AND cle_panier IS NULL "
      "ORDER BY id LIMIT 1");
  if (!sonde) return abandon(sonde.error());
  const auto liee = lier_tout([&] { return sonde->lier(1, closed_at); }, [&] { return sonde->lier(2, trade.strategy); },
                              [&] { return sonde->lier(3, trade.symbol); },
                              [&] { return sonde->lier(4, trade.direction); },
                              [&] { return sonde->lier(5, cle); });
  if (!liee) return abandon(liee.error());
  auto ligne = sonde->avancer();
  if (!ligne) return abandon(ligne.error());
  if (*ligne) {
    // The id is read before the reset, which discards the current row. The reset ends the SELECT,
    // which has stopped on a row, so that it is no longer running when the transaction is closed.
    const std::int64_t id = sonde->entier(0);
    sonde->reinitialiser();
    (void)connexion->executer("ROLLBACK;");
    journal_sqlite().info("🛡️ Panier déjà enregistré (ID #{}) : pas de second enregistrement", id);
    return id;
  }
  sonde->reinitialiser();
  if (auto fait = inserer(*connexion, trade, closed_at, &cle); !fait) return abandon(fait.error());
  // Read before COMMIT but returned only after it succeeds, so the caller never receives the id of
  // a row that was rolled back.
  const std::int64_t id = connexion->dernier_id_insere();
  if (auto fin = connexion->executer("COMMIT;"); !fin) return abandon(fin.error());
  journal_sqlite().info("💾 Trade sauvegardé en DB | ID: {} | Profit: ${:.2f} | Positions: {}", id,
                        trade.total_profit, trade.nb_positions);
  return id;
}

// Rows are chosen by their day as text, so the day changes at midnight UTC, not at local midnight.
// Profits of +30 and -50 that day give -20.
std::expected<double, std::string> profit_du_jour(const std::filesystem::path& chemin, std::string_view strategie,
                                                  commun::temps::InstantUtc maintenant) {
  auto connexion = ouvrir(chemin);
  if (!connexion) return std::unexpected(connexion.error());
  auto requete = connexion->preparer(
      "SELECT COALESCE(SUM(total_profit), 0.0) FROM trade_history WHERE strategy = ?1 AND SUBSTR(closed_at, 1, 10) = ?2");
  if (!requete) return std::unexpected(requete.error());
  // The first ten characters of the stored form are the date, the same cut that SUBSTR makes on
  // `closed_at`.
  const std::string jour = forme_stockee(maintenant).substr(0, 10);
  const auto liee = lier_tout([&] { return requete->lier(1, strategie); }, [&] { return requete->lier(2, jour); });
  if (!liee) return std::unexpected(liee.error());
  auto ligne = requete->avancer();
  if (!ligne) return std::unexpected(ligne.error());
  if (!*ligne) return 0.0;
  return requete->reel(0);
}

// The answer is whether the step found a row, so an error stays distinct from "not recorded".
std::expected<bool, std::string> cle_enregistree(const std::filesystem::path& chemin, const std::string& cle) {
  auto connexion = ouvrir(chemin);
  if (!connexion) return std::unexpected(connexion.error());
  auto requete = connexion->preparer("SELECT 1 FROM trade_history WHERE cle_panier = ?1 LIMIT 1");
  if (!requete) return std::unexpected(requete.error());
  if (auto lie = requete->lier(1, cle); !lie) return std::unexpected(lie.error());
  auto ligne = requete->avancer();
  if (!ligne) return std::unexpected(ligne.error());
  return *ligne;
}

// The limit applies to the rows read, before conversion: with a limit of 50 and two rows that do
// not convert, 48 come back.
std::expected<std::vector<TradeHistoryRow>, std::string> get_recent_trades(const std::filesystem::path& chemin,
                                                                           std::int64_t limite) {
  auto connexion = ouvrir(chemin);
  if (!connexion) return std::unexpected(connexion.error());
  auto requete = connexion->preparer(sql_liste);
  if (!requete) return std::unexpected(requete.error());
  if (auto lie = requete->lier(1, limite); !lie) return std::unexpected(lie.error());

  std::vector<TradeHistoryRow> lignes;
  for (;;) {
    auto ligne = requete->avancer();
    // An error midway discards the rows already gathered, so a partial list is not mistaken for
    // the whole.
    if (!ligne) return std::unexpected(ligne.error());
    if (!*ligne) break;
    if (auto convertie = convertir_ligne(*requete)) lignes.push_back(std::move(*convertie));
  }
  return lignes;
}

std::expected<HistoryStats, std::string> get_history_stats(const std::filesystem::path& chemin) {
  auto connexion = ouvrir(chemin);
  if (!connexion) return std::unexpected(connexion.error());
  return lire_statistiques(*connexion);
}

// The deletion is logged only when it succeeds, even with 0 rows, under "all" when the filter
// gives no scope.
std::expected<std::uint64_t, std::string> clear_history(const std::filesystem::path& chemin,
                                                        const ClearHistoryFilter& filtre,
                                                        const commun::temps::Horloge& horloge) {
  auto connexion = ouvrir(chemin);
  if (!connexion) return std::unexpected(connexion.error());
  auto nombre = supprimer_selon(*connexion, filtre, horloge);
  if (!nombre) return nombre;
  journal_sqlite().info("🗑️ Suppression sélective ({}) exécutée : {} trade(s) supprimé(s).",
                        filtre.scope.value_or("all"), *nombre);
  return nombre;
}

}  // namespace kavor_trading::db
